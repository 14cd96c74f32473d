/*
 * Tests how the image parameters are gathered from a model's properties and then handed out as a
 * JSON object or as the metadata of an image. A test prepares the scripted model by connecting it,
 * caching values or scripting reads, calls updateParameters inside a properties transaction, and
 * checks the result after that transaction has ended. The central distinction is between a member
 * that is absent, one that holds a fallback because its property gave an error, and one with a
 * real value. Refresh counters show which properties were really read from the device.
 */
#include "core/properties/modeltesthelpers.h"

#include "devices/coreimageparameterskor_impl.h"
#include "devices/devicekorcommon.h"
#include "devices/propertyidlist.h"
#include "dizeze/coreimage.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Compiles every member of the template for the test model, including those that no test calls. It
// stands before the unnamed namespace because an explicit instantiation must be in a namespace
// that encloses the template's own.
template class core::CoreImageParametersKor<testsupport::TestModel>;

namespace ZAST_UNITY_ID {

using namespace modeltest;
using Ids = core::PropertyIdList;
using Parameters = core::CoreImageParametersKor<TestModel>;
using SerialNumber = std::array<unsigned int, 3>;

// A JSON object keeps its insertion order, so comparing this list checks the order of the keys as
// well as their presence.
std::vector<std::string> keys(const boost::json::object& json) {
    std::vector<std::string> names;
    for (const auto& entry : json) {
        names.emplace_back(entry.key());
    }
    return names;
}

// The complete key set in output order. Tests with absent members expect a shorter list instead.
const std::vector<std::string> ALL_KEYS{"size_in_pixels",
                                        "timestamp",
                                        "sensor_gain",
                                        "sensor_type_as_string",
                                        "sensor_serial_number",
                                        "framerate",
                                        "flip_image_horizontally",
                                        "flip_image_vertically",
                                        "gfid_dac",
                                        "gsk_dac",
                                        "voff1_dac",
                                        "sensor_integration",
                                        "sensor_interframe",
                                        "sensor_interline",
                                        "temperature_fpa",
                                        "temperature_shutter",
                                        "temperature_fpga",
                                        "firmware_version",
                                        "core_serial_number",
                                        "core_article_number"};

// The type has to be named by the caller, since no argument gives it away.
template <typename T>
core::ValueResult<T> readError() {
    return core::ValueResult<T>::createError("Read error!", "No response");
}

// Adds two things to the model fixture: putting values straight into the cache, and counting how
// often a property was read.
class ImageParameters : public ModelTest {
protected:
    // The cached value of a property, as a read would leave it.
    template <typename T>
    void cache(const core::Properties::PropertiesTransaction& transaction, PropertyId propertyId,
               const core::ValueResult<T>& result) {
        // Writes to the value store without going through the property's adapter, so the refresh
        // count stays at zero and any later count comes from the code under test.
        transaction.getValuesTransaction().setValue<T>(propertyId, core::OptionalResult<T>(result));
    }

    // T must be the property's own value type, as the adapter is looked up by it.
    template <typename T>
    int refreshes(PropertyId propertyId) const {
        return model->getScriptedAdapter<T>(propertyId)->getRefreshCount();
    }

    // Every property of the table loaded with a value.
    void cacheAll(const core::Properties::PropertiesTransaction& transaction) {
        // Nearly all values differ from one another and from the fallbacks, so two swapped members
        // or a forgotten one would show up in the comparisons.
        cache<core::Sensor::Item>(transaction, Ids::SENSOR_TYPE_CURRENT, core::Sensor::Item::KOR640);
        cache<core::SensorCint::Item>(transaction, Ids::CURRENT_C_INT, core::SensorCint::Item::CINT_2_5_GAIN_2_60);
        cache<SerialNumber>(transaction, Ids::BOLOMETER_SERIAL_NUMBER, SerialNumber{21, 3, 456});
        cache<core::Framerate::Item>(transaction, Ids::FRAMERATE_CURRENT, core::Framerate::Item::FPS_30);
        cache<bool>(transaction, Ids::FLIP_IMAGE_HORIZONTALLY_CURRENT, true);
        cache<bool>(transaction, Ids::FLIP_IMAGE_VERTICALLY_CURRENT, false);
        cache<unsigned int>(transaction, Ids::CURRENT_GFID_DAC, 1100U);
        cache<unsigned int>(transaction, Ids::CURRENT_GSK_DAC, 2200U);
        cache<unsigned int>(transaction, Ids::CURRENT_VOFF_DAC, 3300U);
        cache<unsigned int>(transaction, Ids::CURRENT_T_INT, 44U);
        cache<double>(transaction, Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS, 31.5);
        cache<double>(transaction, Ids::SHUTTER_TEMPERATURE, 29.25);
        cache<double>(transaction, Ids::FPGA_BOARD_TEMPERATURE, 45.0);
        cache<core::Version>(transaction, Ids::MAIN_FIRMWARE_VERSION, core::Version(1, 10, 3));
        cache<std::string>(transaction, Ids::SERIAL_NUMBER_CURRENT, std::string("21-03-456"));
        // A default article number reads KOR640-N-P-H25-9; the two changes below make it
        // KOR640-R-P-H25-30, the text expected later in the JSON and in the image.
        auto articleNumber = core::ArticleNumber();
        articleNumber.coreType = core::Core::Item::RADIOMETRIC;
        articleNumber.framerate = core::Framerate::Item::FPS_30;
        cache<core::ArticleNumber>(transaction, Ids::ARTICLE_NUMBER_CURRENT, articleNumber);
    }
};

// There is no connect() here, so the model has no device type and none of the listed properties
// can be read.
TEST_F(ImageParameters, WithoutADeviceTypeEveryMemberTakesItsFallbackAndEachPropertyIsLogged) {
    setPropertiesLogLevel(logging::severityLevel::WARNING);
    Parameters parameters;
    {
        const auto transaction = model->createPropertiesTransaction();
        parameters.updateParameters(transaction);
    }
    // The comparison includes the order, so these lines also fix the sequence in which properties
    // are visited. CURRENT_C_INT has no line although the gain depends on it.
    const std::vector<std::string> expectedLines{
        "WARNING] property not readable:SENSOR_TYPE_CURRENT",
        "WARNING] property not readable:BOLOMETER_SERIAL_NUMBER",
        "WARNING] property not readable:FRAMERATE_CURRENT",
        "WARNING] property not readable:FLIP_IMAGE_HORIZONTALLY_CURRENT",
        "WARNING] property not readable:FLIP_IMAGE_VERTICALLY_CURRENT",
        "WARNING] property not readable:CURRENT_GFID_DAC",
        "WARNING] property not readable:CURRENT_GSK_DAC",
        "WARNING] property not readable:CURRENT_VOFF_DAC",
        "WARNING] property not readable:CURRENT_T_INT",
        "WARNING] property not readable:BOLOMETER_TEMPERATURE_IN_CELSIUS",
        "WARNING] property not readable:SHUTTER_TEMPERATURE",
        "WARNING] property not readable:FPGA_BOARD_TEMPERATURE",
        "WARNING] property not readable:MAIN_FIRMWARE_VERSION",
        "WARNING] property not readable:SERIAL_NUMBER_CURRENT",
        "WARNING] property not readable:ARTICLE_NUMBER_CURRENT",
    };
    EXPECT_EQ(log.takeChannelLines(logging::CORE_PROPERTIES_CHANNEL_NAME), expectedLines);

    EXPECT_EQ(parameters.getSizeInPixels(), core::Size{});
    // All keys are present below, yet the set is not complete while the size is still empty. In
    // ErrorsGiveTheFallbacks, with a connected device, fallbacks do count as complete.
    EXPECT_FALSE(parameters.isComplete());
    const auto json = parameters.toJsonObject();
    EXPECT_EQ(keys(json), ALL_KEYS);
    EXPECT_EQ(json.at("size_in_pixels"), (boost::json::object{{"width", 0}, {"height", 0}}));
    // NaN is unequal to itself, so an equality check could never pass.
    EXPECT_TRUE(std::isnan(json.at("sensor_gain").as_double()));
    EXPECT_EQ(json.at("sensor_type_as_string"), "");
    EXPECT_EQ(json.at("sensor_serial_number"), (boost::json::array{0, 0, 0}));
    EXPECT_TRUE(std::isnan(json.at("framerate").as_double()));
    EXPECT_EQ(json.at("flip_image_horizontally"), false);
    EXPECT_EQ(json.at("flip_image_vertically"), false);
    for (const char* key : {"gfid_dac", "gsk_dac", "voff1_dac", "sensor_integration", "sensor_interframe",
                            "sensor_interline"}) {
        // as_uint64 also checks how the number is stored: it throws for a signed value, whereas
        // comparing JSON numbers with == looks only at their value.
        EXPECT_EQ(json.at(key).as_uint64(), 0u) << key;
    }
    for (const char* key : {"temperature_fpa", "temperature_shutter", "temperature_fpga"}) {
        EXPECT_TRUE(std::isnan(json.at(key).as_double())) << key;
    }
    EXPECT_EQ(json.at("firmware_version"), boost::json::array());
    EXPECT_EQ(json.at("core_serial_number"), "");
    EXPECT_EQ(json.at("core_article_number"), "");
}

TEST_F(ImageParameters, LoadedValuesBecomeTheMembersWithoutAnyRead) {
    connect();
    Parameters parameters;
    {
        const auto transaction = model->createPropertiesTransaction();
        // Caching and updating share one transaction, so the update sees exactly the values placed
        // here.
        cacheAll(transaction);
        parameters.updateParameters(transaction);
    }
    // A count of zero shows that a cached value is taken as it is, even though the device is
    // connected and could be read.
    for (const auto& propertyId : {Ids::FLIP_IMAGE_HORIZONTALLY_CURRENT, Ids::FLIP_IMAGE_VERTICALLY_CURRENT}) {
        EXPECT_EQ(refreshes<bool>(propertyId), 0);
    }
    EXPECT_EQ(refreshes<unsigned int>(Ids::CURRENT_T_INT), 0);
    EXPECT_EQ(refreshes<std::string>(Ids::SERIAL_NUMBER_CURRENT), 0);
    EXPECT_EQ(parameters.getSizeInPixels(), TestModel::FRAME_SIZE);
    EXPECT_TRUE(parameters.isComplete());

    const auto json = parameters.toJsonObject();
    EXPECT_EQ(keys(json), ALL_KEYS);
    // Rebuilt in order: erasing moves the last entry into the gap.
    boost::json::object withoutTimestamp;
    for (const auto& entry : json) {
        if (entry.key() != "timestamp") {
            withoutTimestamp.emplace(entry.key(), entry.value());
        }
    }
    // The gain is derived from the cached item CINT_2_5_GAIN_2_60 and the framerate from FPS_30.
    // The interframe and interline values are fixed zeros with no property behind them.
    const boost::json::object expected{
        {"size_in_pixels", {{"width", 640}, {"height", 480}}},
        {"sensor_gain", 2.6},
        {"sensor_type_as_string", "KOR640"},
        {"sensor_serial_number", {21, 3, 456}},
        {"framerate", 30.0},
        {"flip_image_horizontally", true},
        {"flip_image_vertically", false},
        {"gfid_dac", 1100},
        {"gsk_dac", 2200},
        {"voff1_dac", 3300},
        {"sensor_integration", 44},
        {"sensor_interframe", 0},
        {"sensor_interline", 0},
        {"temperature_fpa", 31.5},
        {"temperature_shutter", 29.25},
        {"temperature_fpga", 45.0},
        {"firmware_version", {1, 10, 3}},
        {"core_serial_number", "21-03-456"},
        {"core_article_number", "KOR640-R-P-H25-30"},
    };
    // Comparing objects with == ignores the order of their keys, so the serialised texts are
    // compared instead.
    EXPECT_EQ(boost::json::serialize(withoutTimestamp), boost::json::serialize(expected));

    // Local time of the update, to the microsecond.
    const std::string timestamp(json.at("timestamp").as_string());
    // The fraction is optional in the pattern because it is left out when the microseconds happen
    // to be zero.
    EXPECT_TRUE(std::regex_match(timestamp, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)"))) << timestamp;
    const auto taken = boost::posix_time::from_iso_extended_string(timestamp);
    // Must be local time like the timestamp itself; against UTC the limits below would be off by
    // the zone's offset.
    const auto now = boost::posix_time::microsec_clock::local_time();
    EXPECT_LE(taken, now);
    EXPECT_GT(taken, now - boost::posix_time::minutes(1));
}

// Nothing is cached here. Some properties are then read on demand, while others count only if a
// value is already there.
TEST_F(ImageParameters, AReadablePropertyWithoutValueIsReadOnceWhileTheCachedOnesAreNot) {
    connect();
    // The only on-demand property given a value in this test, so it is the only one of them that
    // reaches the JSON.
    model->getScriptedAdapter<unsigned int>(Ids::CURRENT_GFID_DAC)
        ->setRepeatedRead(core::ValueResult<unsigned int>(7U));
    // Scripted, but only cached values count for these.
    model->getScriptedAdapter<core::Framerate::Item>(Ids::FRAMERATE_CURRENT)
        ->setRepeatedRead(core::ValueResult<core::Framerate::Item>(core::Framerate::Item::FPS_60));
    model->getScriptedAdapter<core::SensorCint::Item>(Ids::CURRENT_C_INT)
        ->setRepeatedRead(core::ValueResult<core::SensorCint::Item>(core::SensorCint::Item::CINT_1_0_GAIN_6_00));
    Parameters parameters;
    {
        const auto transaction = model->createPropertiesTransaction();
        parameters.updateParameters(transaction);
    }
    // These are read exactly once even where the read brings no value; an unsuccessful read is not
    // repeated within the update.
    EXPECT_EQ(refreshes<SerialNumber>(Ids::BOLOMETER_SERIAL_NUMBER), 1);
    EXPECT_EQ(refreshes<bool>(Ids::FLIP_IMAGE_VERTICALLY_CURRENT), 1);
    EXPECT_EQ(refreshes<unsigned int>(Ids::CURRENT_GFID_DAC), 1);
    EXPECT_EQ(refreshes<double>(Ids::FPGA_BOARD_TEMPERATURE), 1);
    EXPECT_EQ(refreshes<std::string>(Ids::SERIAL_NUMBER_CURRENT), 1);
    // The framerate and the gain's property would have delivered a value if asked, so zero reads
    // here means they were left alone on purpose.
    EXPECT_EQ(refreshes<core::Framerate::Item>(Ids::FRAMERATE_CURRENT), 0);
    EXPECT_EQ(refreshes<core::SensorCint::Item>(Ids::CURRENT_C_INT), 0);
    EXPECT_EQ(refreshes<core::Version>(Ids::MAIN_FIRMWARE_VERSION), 0);
    EXPECT_EQ(refreshes<core::ArticleNumber>(Ids::ARTICLE_NUMBER_CURRENT), 0);

    // One read value is not enough: the other needed members are still absent.
    EXPECT_FALSE(parameters.isComplete());
    const auto json = parameters.toJsonObject();
    // Only the read value, the gain, the size, the time, the type text and the two fixed zeros are there.
    EXPECT_EQ(keys(json), (std::vector<std::string>{"size_in_pixels", "timestamp", "sensor_gain",
                                                    "sensor_type_as_string", "gfid_dac", "sensor_interframe",
                                                    "sensor_interline"}));
    EXPECT_EQ(json.at("gfid_dac").as_uint64(), 7u);
    // The gain key is written even without a cached item, with NaN as its value, while the
    // framerate key is missing altogether.
    EXPECT_TRUE(std::isnan(json.at("sensor_gain").as_double()));
}

// An error normally turns into a fallback. When the connection is lost during the read, the member
// stays absent instead, so a broken link is not mistaken for a measured zero.
TEST_F(ImageParameters, AReadThatLosesTheLinkGivesNoFallbackAndNothingMoreIsRead) {
    connect();
    const auto gfid = model->getScriptedAdapter<unsigned int>(Ids::CURRENT_GFID_DAC);
    gfid->scriptRead(core::OptionalResult<unsigned int>(readError<unsigned int>()));
    // The hook runs as part of the refresh, so the link is already down when the update looks at
    // the error from this read.
    gfid->setRefreshHook([this](const core::PropertyValues::Transaction&) { model->connectionLost = true; });
    Parameters parameters;
    {
        const auto transaction = model->createPropertiesTransaction();
        parameters.updateParameters(transaction);
    }
    EXPECT_EQ(refreshes<unsigned int>(Ids::CURRENT_GFID_DAC), 1);
    // GSK comes right after GFID in the update order, and the serial number comes near its end.
    // Neither is tried once the link is gone.
    EXPECT_EQ(refreshes<unsigned int>(Ids::CURRENT_GSK_DAC), 0);
    EXPECT_EQ(refreshes<std::string>(Ids::SERIAL_NUMBER_CURRENT), 0);
    EXPECT_FALSE(parameters.isComplete());
    EXPECT_FALSE(parameters.toJsonObject().contains("gfid_dac"));
}

// Starts from a full cache and replaces single entries with errors, so each fallback can be seen
// next to members that keep their values.
TEST_F(ImageParameters, ErrorsGiveTheFallbacks) {
    connect();
    Parameters parameters;
    {
        const auto transaction = model->createPropertiesTransaction();
        cacheAll(transaction);
        cache(transaction, Ids::CURRENT_C_INT, readError<core::SensorCint::Item>());
        cache(transaction, Ids::FRAMERATE_CURRENT, readError<core::Framerate::Item>());
        cache(transaction, Ids::MAIN_FIRMWARE_VERSION, readError<core::Version>());
        cache(transaction, Ids::SHUTTER_TEMPERATURE, readError<double>());
        cache(transaction, Ids::CURRENT_GSK_DAC, readError<unsigned int>());
        cache(transaction, Ids::SERIAL_NUMBER_CURRENT, readError<std::string>());
        // A member of the article number that holds an error has no text.
        auto articleNumber = core::ArticleNumber();
        // The article number itself is cached as a good result; only its focus is an error. Its
        // text form therefore fails, and the member becomes an empty text.
        articleNumber.focus = core::ValueResult<core::Focus::Item>::createError("Invalid focus");
        cache(transaction, Ids::ARTICLE_NUMBER_CURRENT, core::ValueResult<core::ArticleNumber>(articleNumber));
        parameters.updateParameters(transaction);
    }
    // A cached error counts as an answer, so the property is not read again.
    EXPECT_EQ(refreshes<double>(Ids::SHUTTER_TEMPERATURE), 0);
    // Fallbacks taken from errors fill their members, so the set is complete although several
    // values are unknown.
    EXPECT_TRUE(parameters.isComplete());
    const auto json = parameters.toJsonObject();
    EXPECT_EQ(keys(json), ALL_KEYS);
    EXPECT_TRUE(std::isnan(json.at("sensor_gain").as_double()));
    EXPECT_TRUE(std::isnan(json.at("framerate").as_double()));
    EXPECT_EQ(json.at("firmware_version"), boost::json::array());
    EXPECT_TRUE(std::isnan(json.at("temperature_shutter").as_double()));
    EXPECT_EQ(json.at("gsk_dac").as_uint64(), 0u);
    EXPECT_EQ(json.at("core_serial_number"), "");
    EXPECT_EQ(json.at("core_article_number"), "");
    // An entry that was not replaced keeps its cached value beside the fallbacks.
    EXPECT_EQ(json.at("gfid_dac").as_uint64(), 1100u);
}

TEST_F(ImageParameters, TheArticleNumberIsNotNeededForCompleteness) {
    connect();
    Parameters parameters;
    {
        const auto transaction = model->createPropertiesTransaction();
        cacheAll(transaction);
        // The empty result overwrites the cached article number with no value at all, which
        // differs from an error: an error would give an empty text under the key, while here the
        // key is missing.
        transaction.getValuesTransaction().setValue<core::ArticleNumber>(Ids::ARTICLE_NUMBER_CURRENT, {});
        parameters.updateParameters(transaction);
    }
    EXPECT_TRUE(parameters.isComplete());
    EXPECT_FALSE(parameters.toJsonObject().contains("core_article_number"));
}

// Calls the formatting function directly with fixed times, since an update takes the current time
// and would hardly ever hit a fraction of exactly zero.
TEST(ImageParametersTimestamp, TheFractionIsWrittenOnlyWhenItIsNotZero) {
    using namespace boost::posix_time;
    const ptime noon(boost::gregorian::date(2024, 2, 29), hours(12) + minutes(3) + seconds(4));
    EXPECT_EQ(core::detail::imageTimestampText(noon), "2024-02-29T12:03:04");
    // The fraction is padded to six digits: 7 microseconds become .000007 and 250 milliseconds
    // become .250000.
    EXPECT_EQ(core::detail::imageTimestampText(noon + microseconds(7)), "2024-02-29T12:03:04.000007");
    EXPECT_EQ(core::detail::imageTimestampText(noon + milliseconds(250)), "2024-02-29T12:03:04.250000");
}

} // namespace

namespace ZAST_UNITY_ID {

// Same unit and epoch as the image's timestamp, so the two can be compared directly.
std::uint64_t nowInMilliseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::system_clock::now().time_since_epoch())
                                          .count());
}

// The transaction is closed before the image is made: the parameters keep their own values and
// need no access to the model by then.
TEST_F(ImageParameters, AnImageFromAFrameCarriesTheSamplesAndEveryMember) {
    connect();
    Parameters parameters;
    {
        const auto transaction = model->createPropertiesTransaction();
        cacheAll(transaction);
        parameters.updateParameters(transaction);
    }
    std::vector<std::uint16_t> frame(640 * 480);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // The cast wraps at 65536, so sample 21846 becomes 2. Sample 1000, checked below, is still
        // under that limit and gives 3000.
        frame[i] = static_cast<std::uint16_t>(i * 3);
    }
    // Taking the time before and after the call brackets the image's timestamp without assuming
    // how long the call takes.
    const auto before = nowInMilliseconds();
    const std::shared_ptr<dizeze::CoreImage> image = parameters.createImageFromFrame(frame);
    const auto after = nowInMilliseconds();
    ASSERT_NE(image, nullptr);
    // Changing the source afterwards shows that the image owns a copy of the samples.
    frame[0] = 999;
    EXPECT_EQ(image->data[0], 0);
    EXPECT_EQ(image->data.size(), 640u * 480u);
    EXPECT_EQ(image->data[1000], 3000);
    EXPECT_EQ(image->width, 640u);
    EXPECT_EQ(image->height, 480u);
    EXPECT_EQ(image->coreWidth, 640u);
    EXPECT_EQ(image->coreHeight, 480u);
    EXPECT_GE(image->timestamp, before);
    EXPECT_LE(image->timestamp, after);

    EXPECT_DOUBLE_EQ(image->sensorGain, 2.6);
    EXPECT_EQ(image->sensorName, "KOR640");
    EXPECT_EQ(image->sensorSerialNumber, (std::array<std::uint32_t, 3>{21, 3, 456}));
    EXPECT_EQ(image->sensorFrameRate, 30.0);
    EXPECT_TRUE(image->sensorHorizontalFlip);
    EXPECT_FALSE(image->sensorVerticalFlip);
    EXPECT_EQ(image->sensorGfid, 1100u);
    EXPECT_EQ(image->sensorGsk, 2200u);
    EXPECT_EQ(image->sensorVoff1, 3300u);
    // None of the cached properties feeds this field, so it stays zero beside the filled voff1.
    EXPECT_EQ(image->sensorVoff2, 0u);
    EXPECT_EQ(image->sensorIntegration, 44u);
    EXPECT_EQ(image->sensorInterframe, 0u);
    EXPECT_EQ(image->sensorInterline, 0u);
    EXPECT_EQ(image->fpaTemperature, 31.5);
    EXPECT_EQ(image->shutterTemperature, 29.25);
    EXPECT_EQ(image->fpgaTemperature, 45.0);
    EXPECT_EQ(image->firmwareVersion, (std::vector<std::uint32_t>{1, 10, 3}));
    // Not taken from a property: it is also true for an image made from parameters that were never
    // updated.
    EXPECT_TRUE(image->sensorTSensitivity);
    EXPECT_EQ(image->coreSerialNumber, "21-03-456");
    EXPECT_EQ(image->coreArticleNumber, "KOR640-R-P-H25-30");
    EXPECT_TRUE(image->valid);
    // These fields are not filled from the parameters, and the palette below stays the default
    // one.
    EXPECT_TRUE(image->sensorSerial.empty());
    EXPECT_TRUE(image->filePath.empty());
    EXPECT_EQ(image->palette, dizeze::Palette());
    EXPECT_EQ(image->palette.getYCbCr(), dizeze::Palette().getYCbCr());

    // A later image: a fresh time, the same metadata.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Two samples are enough here. The width still equals the first image's, because it comes from
    // the parameters and not from the length of the frame.
    const auto later = parameters.createImageFromFrame({1, 2});
    EXPECT_GT(later->timestamp, image->timestamp);
    EXPECT_EQ(later->data, (std::vector<std::uint16_t>{1, 2}));
    EXPECT_EQ(later->sensorName, image->sensorName);
    EXPECT_EQ(later->sensorSerialNumber, image->sensorSerialNumber);
    EXPECT_EQ(later->firmwareVersion, image->firmwareVersion);
    EXPECT_EQ(later->coreArticleNumber, image->coreArticleNumber);
    EXPECT_EQ(later->fpgaTemperature, image->fpgaTemperature);
    EXPECT_EQ(later->width, image->width);
}

// The parameters are never updated, so every member is absent. An image has no way to leave a
// field out, so measurements become NaN, counters and sizes zero, flags false, and texts and lists
// empty.
TEST_F(ImageParameters, AbsentMembersGiveNeutralValuesInTheImage) {
    const Parameters parameters;
    const auto image = parameters.createImageFromFrame({});
    EXPECT_EQ(image->width, 0u);
    EXPECT_EQ(image->height, 0u);
    EXPECT_TRUE(std::isnan(image->sensorGain));
    EXPECT_TRUE(std::isnan(image->sensorFrameRate));
    EXPECT_TRUE(std::isnan(image->fpaTemperature));
    EXPECT_TRUE(std::isnan(image->shutterTemperature));
    EXPECT_TRUE(std::isnan(image->fpgaTemperature));
    EXPECT_EQ(image->sensorGfid, 0u);
    EXPECT_EQ(image->sensorGsk, 0u);
    EXPECT_EQ(image->sensorVoff1, 0u);
    EXPECT_EQ(image->sensorIntegration, 0u);
    EXPECT_EQ(image->sensorInterframe, 0u);
    EXPECT_EQ(image->sensorInterline, 0u);
    EXPECT_FALSE(image->sensorHorizontalFlip);
    EXPECT_FALSE(image->sensorVerticalFlip);
    EXPECT_EQ(image->sensorSerialNumber, (std::array<std::uint32_t, 3>{0, 0, 0}));
    EXPECT_TRUE(image->sensorName.empty());
    EXPECT_TRUE(image->firmwareVersion.empty());
    EXPECT_TRUE(image->coreSerialNumber.empty());
    EXPECT_TRUE(image->coreArticleNumber.empty());
    EXPECT_TRUE(image->sensorTSensitivity);
    // An image is marked valid even without any metadata, so this flag says nothing about whether
    // the parameters were complete.
    EXPECT_TRUE(image->valid);
}

} // namespace
