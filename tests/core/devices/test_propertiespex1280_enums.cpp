/*
 * Checks how PropertiesPex1280 codes enum items into register words and how its properties limit
 * one another. The register tests build a reader and a writer for one enum and run them on a
 * FakeDeviceInterface, whose word must be set before the reader is called and whose counters must
 * be reset before a write is counted. The rule tests hand empty, failed and good operands straight
 * to the static validators. The last tests build a whole model on the fake device and ask a
 * transaction what may be read or written.
 */
#include "connection/resultdeviceinfo.h"
#include "devices/propertiespex1280.h"
#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "devices/registeraccess_impl.h"
#include "devices/videoformatadapterkor.h"
#include "properties/propertyvalueenum.h"
#include "support/fakedeviceinterface.h"
#include "support/testhub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ZAST_UNITY_ID {

using core::DevicesPex1280;
using core::PropertiesPex1280;
using core::RankedValidationResult;
using core::connection::AddressRange;
using testsupport::FakeDeviceInterface;
using L = core::PropertyIdList;
using Status = core::PropertyAdapterBase::Status;
using Rank = RankedValidationResult::ErrorRank;

// First and last byte of one 32-bit word; the tests set and inspect it through WORD.first.
constexpr AddressRange WORD{0x100, 0x103};

// Walks ALL_ITEMS in its own order, so of several rows with the same device value the earliest is
// returned. That is the item the reader must give too.
template <typename E>
typename E::Item firstItemOf(std::int32_t deviceValue) {
    for (const auto& [item, row] : E::ALL_ITEMS) {
        if (row.deviceValue == deviceValue) {
            return item;
        }
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a default item is
    // returned and the caller can go on.
    ADD_FAILURE() << "no row of " << deviceValue;
    return {};
}

// Every row through reader and writer; the higher bits are the camera's and stay.
template <typename E>
void checkEnumRegister(const char* name, unsigned width) {
    // The same lines below run for each enum, so the name is attached to their failure messages.
    SCOPED_TRACE(name);
    using Item = typename E::Item;
    // Width 3 gives mask 7. The width has to stay below 32, because the shift is undefined from
    // there on.
    const std::uint32_t mask = (1U << width) - 1U;
    // The mask here comes from the caller's number, so it has to agree with the width that the
    // model's code takes from the enum.
    EXPECT_EQ(core::EnumFieldWidthPex1280<E>::value, width);
    const auto reader = PropertiesPex1280::createEnumReader<E>(WORD);
    const auto writer = PropertiesPex1280::createEnumWriter<E>(WORD);
    for (const auto& [item, row] : E::ALL_ITEMS) {
        FakeDeviceInterface device;
        const auto deviceValue = static_cast<std::uint32_t>(row.deviceValue);
        // Mixed bits around the field show whether the reader masks them off. With width 4 and
        // device value 6 the word is 0xA5A5A5A6, and just the 6 may be decoded.
        device.setWord<std::uint32_t>(WORD.first, (0xA5A5A5A5U & ~mask) | deviceValue);
        // Compared with the first item of that device value and not with the row's own item, since
        // rows sharing a value cannot be told apart when read.
        EXPECT_EQ(reader(&device), core::ValueResult<Item>(firstItemOf<E>(row.deviceValue))) << row.identifier;
        // Starting from all ones, the writer has to clear field bits as well as set them: width 2
        // and device value 1 must leave 0xFFFFFFFD.
        device.setWord<std::uint32_t>(WORD.first, 0xFFFFFFFFU);
        // The reader has already used the device, so the counters start again for the writer
        // alone.
        device.resetCounts();
        ASSERT_TRUE(writer(&device, item).isOk()) << row.identifier;
        EXPECT_EQ(device.getWord<std::uint32_t>(WORD.first), (0xFFFFFFFFU & ~mask) | deviceValue) << row.identifier;
        // A write is one read to fetch the other bits and one write of the merged word. The test's
        // own getWord is not counted.
        EXPECT_EQ(device.getReadCount(), 1);
        EXPECT_EQ(device.getWriteCount(), 1);
    }
    // Finds the smallest field value without a row, checks how the reader refuses it and stops
    // there. If the rows use up all values of the field, the loop ends without checking anything.
    for (std::uint32_t field = 0; field <= mask; ++field) {
        const bool known = std::any_of(E::ALL_ITEMS.begin(), E::ALL_ITEMS.end(), [&](const auto& entry) {
            return static_cast<std::uint32_t>(entry.second.deviceValue) == field;
        });
        if (known) {
            continue;
        }
        FakeDeviceInterface device;
        // The shift is done before the or: width 2 and field 3 give 0xFFFFFFC3. The bits set
        // further up must not get into the message.
        device.setWord<std::uint32_t>(WORD.first, 0xFFFFFFF0U << width | field);
        const auto unknown = reader(&device);
        EXPECT_EQ(unknown.getGeneralErrorMessage(), "Unknown enum value!");
        // The detail is the masked field in decimal, not the whole word.
        EXPECT_EQ(unknown.getDetailErrorMessage(), std::to_string(field));
        // The register read itself succeeded, so the error carries no device information.
        EXPECT_EQ(unknown.getSpecificInfo(), nullptr);
        break;
    }
}

// The widths are written out here on purpose of comparison with the enum's own trait; changing a
// field's width means changing its number in this list too.
TEST(Pex1280EnumRegisters, EveryMemberKeepsItsLowFieldAndTheOtherBits) {
    checkEnumRegister<core::PluginPex1280>("plug-in", 4);
    checkEnumRegister<core::ImageGeneratorPex1280>("image generator", 3);
    checkEnumRegister<core::Framerate>("frame rate", 2);
    checkEnumRegister<core::VideoFormat>("video format", 2);
    checkEnumRegister<core::ShutterUpdateModePex1280>("shutter update mode", 2);
    checkEnumRegister<core::InternalShutterState>("internal shutter", 1);
    checkEnumRegister<core::BaudratePex1280>("baud rate", 2);
    checkEnumRegister<core::SensorCintPex1280>("integration capacitance", 3);
    checkEnumRegister<core::BolometerConfigurationSelectPex1280>("bolometer configuration", 1);
    checkEnumRegister<core::ImageEqualizationTypePex1280>("equalization", 1);
}

// Uses fixed words and written-out results, where the test above computes its expectations from
// the same tables as the code under test.
TEST(Pex1280EnumRegisters, FieldsOfThePartsExamples) {
    struct Case {
        const char* what;
        std::uint32_t stored;
        std::string read;
    };
    // Turns either outcome into one text, so values and errors can be compared in the same way:
    // the item's number on success, both messages joined by a space on failure.
    const auto readAs = [](auto reader, std::uint32_t word) {
        FakeDeviceInterface device;
        device.setWord<std::uint32_t>(WORD.first, word);
        const auto result = reader(&device);
        return result.isOk() ? std::to_string(static_cast<int>(result.getValue()))
                             : result.getGeneralErrorMessage() + " " + result.getDetailErrorMessage();
    };
    const auto plugin = PropertiesPex1280::createEnumReader<core::PluginPex1280>(WORD);
    const auto framerate = PropertiesPex1280::createEnumReader<core::Framerate>(WORD);
    const auto baudrate = PropertiesPex1280::createEnumReader<core::BaudratePex1280>(WORD);
    // The low four bits of 0x1E are 0xE, which is USB; bit 4 is outside the field and is ignored.
    EXPECT_EQ(readAs(plugin, 0x1E), std::to_string(static_cast<int>(core::Plugin::Item::USB)));
    EXPECT_EQ(readAs(plugin, 0xFFFFFFF4), "Unknown enum value! 4");
    EXPECT_EQ(readAs(framerate, 0x3), "Unknown enum value! 3");
    // Two bits are decoded: 0x5 leaves 1, which is B_921600, and 0x6 in the next check leaves 2,
    // which has no row.
    EXPECT_EQ(readAs(baudrate, 0x5), std::to_string(static_cast<int>(core::Baudrate::Item::B_921600)));
    EXPECT_EQ(readAs(baudrate, 0x6), "Unknown enum value! 2");

    const auto shutter = PropertiesPex1280::createEnumWriter<core::InternalShutterState>(WORD);
    // CLOSED sets bit 0 and nothing else, whether the other bits are nearly all set or nearly all
    // clear.
    for (const auto& [before, after] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0xFFFFFFFE, 0xFFFFFFFF},
                                                                                           {0x10, 0x11}}) {
        FakeDeviceInterface device;
        device.setWord<std::uint32_t>(WORD.first, before);
        ASSERT_TRUE(shutter(&device, core::InternalShutterState::Item::CLOSED).isOk());
        EXPECT_EQ(device.getWord<std::uint32_t>(WORD.first), after);
    }
}

// Shows the order of the writer's steps: an item that the camera's enum lacks is refused before
// the device is touched, and a valid one is read before it is written, so a failed read ends the
// write.
TEST(Pex1280EnumRegisters, RefusalsAndFailedReads) {
    FakeDeviceInterface device;
    device.setWord<std::uint32_t>(WORD.first, 0x1);
    const auto refused =
        PropertiesPex1280::createEnumWriter<core::PluginPex1280>(WORD)(&device, core::Plugin::Item::QDJ);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Value is not valid for this device!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "value: 2");
    EXPECT_EQ(refused.getSpecificInfo(), nullptr);
    EXPECT_EQ(device.getReadCount() + device.getWriteCount(), 0);

    // The second argument is the code that the failed read carries, found again below through
    // getDeviceInfoCode.
    device.failReadsAt(WORD.first, 3);
    const auto unread = PropertiesPex1280::createEnumReader<core::PluginPex1280>(WORD)(&device);
    EXPECT_EQ(unread.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(core::connection::getDeviceInfoCode(unread.getSpecificInfo()), 3U);
    const auto unwritten =
        PropertiesPex1280::createEnumWriter<core::PluginPex1280>(WORD)(&device, core::Plugin::Item::HDMI);
    // The writer passes the read's error on unchanged. Without the old word it cannot keep the
    // other bits, so nothing is written.
    EXPECT_EQ(unwritten, core::VoidResult::createFromError(unread));
    EXPECT_EQ(device.getWriteCount(), 0);
}

// B and C share device value 5 as neighbours, while A and D share 7 with other rows between them,
// so both kinds of repetition are covered.
struct RepeatedValues {
    enum class Item : std::int32_t { A = 0, B = 1, C = 2, D = 3 };
    static const std::map<Item, core::EnumValueDeviceDescription> ALL_ITEMS;
};
// Of the two texts in a row, the first is the one that ends up in the tables' texts.
const std::map<RepeatedValues::Item, core::EnumValueDeviceDescription> RepeatedValues::ALL_ITEMS{
    {Item::A, {"a", "A", 7}}, {Item::B, {"b", "B", 5}}, {Item::C, {"c", "C", 5}}, {Item::D, {"d", "D", 7}}};

// Decoding has one entry per device value and encoding one per item. C is therefore written as 5
// but reads back as B.
TEST(Pex1280EnumRegisters, ARepeatedDeviceValueDecodesToTheFirstItem) {
    const auto tables = core::registeraccess::buildEnumTables<RepeatedValues>();
    using I = RepeatedValues::Item;
    EXPECT_EQ(tables.decode, (std::map<std::int32_t, I>{{5, I::B}, {7, I::A}}));
    EXPECT_EQ(tables.encode, (std::map<I, std::int32_t>{{I::A, 7}, {I::B, 5}, {I::C, 5}, {I::D, 7}}));
    EXPECT_EQ(tables.texts.at(I::C), "c");
    EXPECT_EQ(tables.texts.size(), 4U);
}

// The rows fix the order of the checks: a missing video format is reported first, then a missing
// plug-in, then a failed format, then a failed plug-in. The combination is judged when both values
// are there.
TEST(Pex1280Rules, PluginAndVideoFormat) {
    using P = core::Plugin::Item;
    using V = core::VideoFormat::Item;
    using OP = core::OptionalResult<P>;
    using OV = core::OptionalResult<V>;
    struct Case {
        OP plugin;
        OV format;
        // Empty when the rule accepts the pair.
        std::optional<Rank> rank;
        std::string general;
        std::string detail;
    };
    const OP usb = core::ValueResult<P>(P::USB);
    const OP hdmi = core::ValueResult<P>(P::HDMI);
    // A failed read counts as an answer that arrived, unlike the empty OP(), so it leads to an
    // error and not to "Data not ready!".
    const OP failedPlugin = OP::createError("Read error!", "p", nullptr);
    const OV failedFormat = OV::createError("Read error!", "v", nullptr);
    const auto format = [](V v) { return OV(core::ValueResult<V>(v)); };
    // USB goes with PRE_IGC and POST_COLORING but not with POST_IGC, and HDMI is refused with
    // PRE_IGC. The details show USB as 6, not as its register code 0xE.
    const std::vector<Case> cases{
        {OP(), OV(), Rank::DATA_NOT_READY, "Data not ready!", "unknown video format"},
        {usb, OV(), Rank::DATA_NOT_READY, "Data not ready!", "unknown video format"},
        {OP(), failedFormat, Rank::DATA_NOT_READY, "Data not ready!", "unknown firmware type"},
        {failedPlugin, failedFormat, Rank::ERROR, "Invalid video format!", ""},
        {failedPlugin, format(V::PRE_IGC), Rank::ERROR, "Invalid firmware type!", ""},
        {usb, format(V::PRE_IGC), std::nullopt, "", ""},
        {usb, format(V::POST_COLORING), std::nullopt, "", ""},
        {usb, format(V::POST_IGC), Rank::ERROR, "Invalid video format!", "video format: 1 firmware type: 6"},
        {hdmi, format(V::PRE_IGC), Rank::ERROR, "Invalid video format!", "video format: 0 firmware type: 1"},
    };
    // The rows have no names, so a failure shows the index counted from 0; index 7 is USB with
    // POST_IGC.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto result = PropertiesPex1280::validatePluginVideoFormat(c.plugin, c.format);
        EXPECT_EQ(result.getErrorRank(), c.rank) << i;
        EXPECT_EQ(result.getResult().getGeneralErrorMessage(), c.general) << i;
        EXPECT_EQ(result.getResult().getDetailErrorMessage(), c.detail) << i;
    }
}

// A missing maximum is reported first, then a missing frame rate, then a failed maximum. Unlike
// the plug-in rule, a failed frame rate is accepted once the maximum is known.
TEST(Pex1280Rules, FramerateAgainstItsMaximum) {
    using F = core::Framerate::Item;
    using O = core::OptionalResult<F>;
    const auto rate = [](F f) { return O(core::ValueResult<F>(f)); };
    const O failed = O::createError("Read error!", "x", nullptr);
    struct Case {
        O framerate;
        O maximum;
        std::optional<Rank> rank;
        std::string general;
        std::string detail;
    };
    // The limit is inclusive: FPS_30 passes against a maximum of FPS_30, and FPS_60 does not.
    const std::vector<Case> cases{
        {O(), O(), Rank::DATA_NOT_READY, "Data not ready!", "unknown max framerate"},
        {rate(F::FPS_30), O(), Rank::DATA_NOT_READY, "Data not ready!", "unknown max framerate"},
        {O(), failed, Rank::DATA_NOT_READY, "Data not ready!", "unknown framerate"},
        {failed, failed, Rank::ERROR, "Invalid max framerate!", ""},
        {rate(F::FPS_60), failed, Rank::ERROR, "Invalid max framerate!", ""},
        {failed, rate(F::FPS_30), std::nullopt, "", ""},
        {rate(F::FPS_60), rate(F::FPS_30), Rank::ERROR, "Invalid framerate!",
         "Framerate exceeds the article-number maximum."},
        {rate(F::FPS_8_57), rate(F::FPS_30), std::nullopt, "", ""},
        {rate(F::FPS_30), rate(F::FPS_30), std::nullopt, "", ""},
        {rate(static_cast<F>(9)), rate(F::FPS_8_57), std::nullopt, "", ""},
    };
    // The last row relies on this: item 9 has no rate, and a comparison with NaN is false, so it
    // does not count as exceeding the maximum.
    ASSERT_TRUE(std::isnan(core::Framerate::getFramerateValue(static_cast<F>(9))));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const auto result = PropertiesPex1280::validateFramerate(c.framerate, c.maximum);
        EXPECT_EQ(result.getErrorRank(), c.rank) << i;
        EXPECT_EQ(result.getResult().getGeneralErrorMessage(), c.general) << i;
        EXPECT_EQ(result.getResult().getDetailErrorMessage(), c.detail) << i;
    }
}

// The model on a fake device with its registers, as it creates them.
class Pex1280Plugin : public PropertiesPex1280 {
public:
    // The order matters: the shared pointer must exist before it can be handed over as self
    // reference, and the adapters are created after that. The device type is set last and without
    // any connect, so access is judged as for MAIN_ADMIN.
    static std::shared_ptr<Pex1280Plugin> create(const std::shared_ptr<FakeDeviceInterface>& device) {
        // The constructor is private, which std::make_shared could not reach, hence the plain new.
        std::shared_ptr<Pex1280Plugin> model(new Pex1280Plugin(device));
        model->setSelfReference(model);
        model->createAdapters();
        model->createConnectionStateTransactionData()->setCurrentDeviceType(DevicesPex1280::MAIN_ADMIN);
        return model;
    }

private:
    explicit Pex1280Plugin(const std::shared_ptr<FakeDeviceInterface>& device)
        : PropertiesPex1280(device, 0, std::make_shared<testsupport::SettableMainThreadIndicator>(), nullptr) {}
};

TEST(Pex1280PluginConstraint, VideoFormatIsReadableOnlyWithTheUsbPluginAndNeverWritable) {
    struct Case {
        const char* what;
        std::optional<std::uint32_t> plugin;  // empty: the read fails
        Status access;
    };
    // The plug-in word is at 0x104 and its low four bits count, so 0xF0E is USB as well. A field
    // without a row and a failed read both leave the video format inactive.
    for (const auto& c : {Case{"USB", 0xE, Status::READ_ONLY}, Case{"USB, upper bits", 0xF0E, Status::READ_ONLY},
                          Case{"HDMI", 0x1, Status::INACTIVE}, Case{"unknown field", 0x4, Status::INACTIVE},
                          Case{"failed read", std::nullopt, Status::INACTIVE}}) {
        const auto device = std::make_shared<FakeDeviceInterface>();
        const auto model = Pex1280Plugin::create(device);
        if (c.plugin) {
            device->setWord<std::uint32_t>(0x104, *c.plugin);
        } else {
            device->failReadsAt(0x104, 4);
        }
        // The video format's word; 0x2 is read back as POST_COLORING at the end.
        device->setWord<std::uint32_t>(0x208, 0x2);
        auto t = model->createPropertiesTransaction();
        // Asking for the access reads PLUGIN_TYPE first.
        EXPECT_EQ(t.isPropertyReadable(L::VIDEO_FORMAT_CURRENT), c.access == Status::READ_ONLY) << c.what;
        // The count is 1 for the failing read too, so asking for the access does not repeat it.
        EXPECT_EQ(device->getReadCount(0x104), 1) << c.what;
        EXPECT_FALSE(t.isPropertyWritable(L::VIDEO_FORMAT_CURRENT)) << c.what;
        // PLUGIN_TYPE stays readable even when its own read fails: its access does not hang on its
        // value.
        EXPECT_TRUE(t.isPropertyReadable(L::PLUGIN_TYPE)) << c.what;
        EXPECT_FALSE(t.isPropertyWritable(L::PLUGIN_TYPE)) << c.what;
        // A property that may be written with each plug-in word shows that the refusals above are
        // not general.
        EXPECT_TRUE(t.isPropertyWritable(L::UART_BAUDRATE_CURRENT)) << c.what;

        device->resetCounts();
        const auto written =
            t.setValue<core::VideoFormat::Item>(L::VIDEO_FORMAT_CURRENT, core::VideoFormat::Item::PRE_IGC);
        // Read-only and inactive give the same general message, and in both cases nothing reaches
        // the device.
        EXPECT_EQ(written.getGeneralErrorMessage(), "Unable to write!") << c.what << written.getDetailErrorMessage();
        EXPECT_EQ(device->getWriteCount(), 0) << c.what;
        if (c.access == Status::READ_ONLY) {
            t.touch(L::VIDEO_FORMAT_CURRENT);
            EXPECT_EQ(t.getValue<core::VideoFormat::Item>(L::VIDEO_FORMAT_CURRENT),
                      core::ValueResult<core::VideoFormat::Item>(core::VideoFormat::Item::POST_COLORING));
        }
    }
}

// The dependency must be listed under both ids, whichever of the two a caller starts from.
TEST(Pex1280PluginConstraint, TheRuleWatchesBothIds) {
    const auto model = Pex1280Plugin::create(std::make_shared<FakeDeviceInterface>());
    auto t = model->createPropertiesTransaction();
    EXPECT_TRUE(t.getValidationDependencyPropertyIds(L::PLUGIN_TYPE).contains(L::VIDEO_FORMAT_CURRENT));
    EXPECT_TRUE(t.getValidationDependencyPropertyIds(L::VIDEO_FORMAT_CURRENT).contains(L::PLUGIN_TYPE));
    // The cast gives null if another kind of adapter is registered for the id.
    EXPECT_NE(dynamic_cast<core::VideoFormatAdapterKor<PropertiesPex1280>*>(
                  model->getPropertyAdapters().at(L::VIDEO_FORMAT_CURRENT).get()),
              nullptr);
}

} // namespace
