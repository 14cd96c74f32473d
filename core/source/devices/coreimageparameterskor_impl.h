/*
 * Collects a camera's settings and readings from a properties transaction and hands them out as an
 * image header or as JSON. updateParameters fills the members, mostly through two helpers: one may
 * ask the camera once for a value that is not cached, the other takes cached values only. Members
 * are optional so that a value never obtained stays distinct from a fallback; isComplete and
 * toJsonObject rely on that difference, while createImageFromFrame replaces absent members with
 * neutral values. The output methods use what the last update left behind, so updateParameters has
 * to run first.
 */
#pragma once

// Template bodies of devices/coreimageparameterskor.h, for the units that instantiate it for a model.

#include "devices/coreimageparameterskor.h"
#include "devices/devicekorcommon.h"
#include "devices/devicekorcommonproperties.h"
#include "devices/propertyidlist.h"
#include "dizeze/coreimage.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/json/array.hpp>

#include <chrono>
#include <limits>

namespace core {

template <typename P>
bool CoreImageParametersKor<P>::isComplete() const {
    // The optionals are tested for presence, not for their value: a gain of NaN, a flip of false
    // or a DAC of 0 counts as present. A member set to its fallback therefore does not make the
    // parameters incomplete.
    return m_sizeInPixels.width >= 1 && m_sizeInPixels.height >= 1 && m_sensorGain && m_sensorSerialNumber
        && m_framerate && m_flipImageHorizontally && m_flipImageVertically && m_gfidDac && m_gskDac && m_voffDac
        && m_sensorIntegration && m_temperatureFpa && m_temperatureShutter && m_temperatureFpga && m_firmwareVersion
        && m_coreSerialNumber;
}

// Three outcomes are possible: the member takes the cached value, takes the fallback, or stays
// untouched. Untouched means that no result was obtained at all, so a value from an earlier update
// survives.
template <typename P>
template <typename T>
void CoreImageParametersKor<P>::updateParameter(std::optional<T>& member, PropertyId propertyId, const T& fallback,
                                                const Properties::PropertiesTransaction& transaction) {
    if (!transaction.isPropertyReadable(propertyId)) {
        detail::logPropertyNotReadable(propertyId);
        member = fallback;
        return;
    }
    const auto& values = transaction.getValuesTransaction();
    OptionalResult<T> cached = values.getValue<T>(propertyId);
    if (!cached.has_value()) {
        // The fallbacks are for a camera without the value: a lost link reads nothing more and gives none.
        if (transaction.isConnectionLost()) {
            return;
        }
        // One refresh at most, and its outcome is looked up in the cache again below. The link is
        // tested once more afterwards because it can drop during the refresh itself.
        transaction.refreshValue(propertyId);
        if (transaction.isConnectionLost()) {
            return;
        }
        cached = values.getValue<T>(propertyId);
        if (!cached.has_value()) {
            return;
        }
    }
    // A result is there at this point, but it may be an error or carry no value; both cases give
    // the fallback.
    member = cached->isOk() && cached->hasValue() ? cached->getValue() : fallback;
}

// S is the type the property is stored with and T the member's type; convert runs only on a result
// that is ok and has a value, so it needs no error handling of its own.
template <typename P>
template <typename S, typename T, typename Convert>
void CoreImageParametersKor<P>::updateCachedParameter(std::optional<T>& member, PropertyId propertyId,
                                                      const T& fallback,
                                                      const Properties::PropertiesTransaction& transaction,
                                                      Convert convert) {
    if (!transaction.isPropertyReadable(propertyId)) {
        detail::logPropertyNotReadable(propertyId);
        member = fallback;
        return;
    }
    const OptionalResult<S> cached = transaction.getValuesTransaction().getValue<S>(propertyId);
    // Unlike updateParameter, nothing is refreshed here: without a cached result the member keeps
    // its earlier state.
    if (!cached.has_value()) {
        return;
    }
    member = cached->isOk() && cached->hasValue() ? convert(cached->getValue()) : fallback;
}

template <typename P>
void CoreImageParametersKor<P>::updateParameters(const Properties::PropertiesTransaction& transaction) {
    using Ids = PropertyIdList;
    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

    // A hub of another model has no frame size.
    auto* model = dynamic_cast<P*>(transaction.getProperties().get());
    m_sizeInPixels = model != nullptr ? Size(model->getSizeInPixels(transaction)) : Size{};
    m_timestamp = boost::posix_time::microsec_clock::local_time();

    // The gain follows the sensor type's readability and the capacitor's cached item.
    m_sensorGain = NOT_A_NUMBER;
    // The gain has just been reset to NaN, so, unlike the members set through updateParameter, an
    // earlier gain does not survive when the capacitor has no cached item. The member is present
    // after this step in every case.
    if (transaction.isPropertyReadable(Ids::SENSOR_TYPE_CURRENT)) {
        const auto cint = transaction.getValuesTransaction().getValue<SensorCint::Item>(Ids::CURRENT_C_INT);
        if (cint.has_value() && cint->isOk() && cint->hasValue()) {
            m_sensorGain = SensorCint::getRelativeGain(cint->getValue());
        }
    } else {
        detail::logPropertyNotReadable(Ids::SENSOR_TYPE_CURRENT);
    }
    // This member is a plain string rather than an optional, so isComplete cannot tell whether the
    // sensor type was obtained.
    m_sensorTypeAsString = transaction.getValueAsString(Ids::SENSOR_TYPE_CURRENT);

    // T is deduced from the member and from the fallback alike, so each fallback must have exactly
    // the member's type: 0U for the unsigned members, since a plain 0 would not compile.
    updateParameter(m_sensorSerialNumber, Ids::BOLOMETER_SERIAL_NUMBER, SerialNumber{0, 0, 0}, transaction);
    updateCachedParameter<Framerate::Item>(m_framerate, Ids::FRAMERATE_CURRENT, NOT_A_NUMBER, transaction,
                                           &Framerate::getFramerateValue);
    updateParameter(m_flipImageHorizontally, Ids::FLIP_IMAGE_HORIZONTALLY_CURRENT, false, transaction);
    updateParameter(m_flipImageVertically, Ids::FLIP_IMAGE_VERTICALLY_CURRENT, false, transaction);
    updateParameter(m_gfidDac, Ids::CURRENT_GFID_DAC, 0U, transaction);
    updateParameter(m_gskDac, Ids::CURRENT_GSK_DAC, 0U, transaction);
    updateParameter(m_voffDac, Ids::CURRENT_VOFF_DAC, 0U, transaction);
    updateParameter(m_sensorIntegration, Ids::CURRENT_T_INT, 0U, transaction);
    // The family has no such registers.
    m_sensorInterframe = 0U;
    // Both zeros are assigned directly, so after an update toJsonObject writes the two keys with 0
    // instead of leaving them out.
    m_sensorInterline = 0U;
    updateParameter(m_temperatureFpa, Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS, NOT_A_NUMBER, transaction);
    updateParameter(m_temperatureShutter, Ids::SHUTTER_TEMPERATURE, NOT_A_NUMBER, transaction);
    updateParameter(m_temperatureFpga, Ids::FPGA_BOARD_TEMPERATURE, NOT_A_NUMBER, transaction);
    // The version is flattened in the order major, minor, patch: 2.1.7 becomes {2, 1, 7}. An
    // unreadable or failed version gives an empty vector, which still counts as present.
    updateCachedParameter<Version>(m_firmwareVersion, Ids::MAIN_FIRMWARE_VERSION, std::vector<unsigned int>(),
                                   transaction, [](const Version& version) {
                                       return std::vector<unsigned int>{version.getMajor(), version.getMinor(),
                                                                        version.getPatch()};
                                   });
    updateParameter(m_coreSerialNumber, Ids::SERIAL_NUMBER_CURRENT, std::string(), transaction);
    updateCachedParameter<ArticleNumber>(m_coreArticleNumber, Ids::ARTICLE_NUMBER_CURRENT, std::string(),
                                         transaction, [](const ArticleNumber& articleNumber) {
                                             // Turning the article number into text can fail by
                                             // itself; that gives the same empty string as the
                                             // fallback.
                                             const auto text = articleNumber.toString();
                                             return text.isOk() ? text.getValue() : std::string();
                                         });
}

template <typename P>
std::shared_ptr<dizeze::CoreImage> CoreImageParametersKor<P>::createImageFromFrame(
    const std::vector<std::uint16_t>& frame) const {
    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
    auto image = std::make_shared<dizeze::CoreImage>();
    image->data = frame;
    // The image carries the system clock at the time of this call, in milliseconds since the
    // epoch. It is not m_timestamp, which holds the local time of the last updateParameters and
    // goes into the JSON.
    image->timestamp = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::system_clock::now().time_since_epoch())
                                                      .count());
    image->width = static_cast<std::uint32_t>(m_sizeInPixels.width);
    image->height = static_cast<std::uint32_t>(m_sizeInPixels.height);
    // The core size repeats the image size, because the frame is passed on without cropping or
    // scaling.
    image->coreWidth = image->width;
    image->coreHeight = image->height;
    image->sensorGain = m_sensorGain.value_or(NOT_A_NUMBER);
    image->sensorName = m_sensorTypeAsString;
    const SerialNumber serial = m_sensorSerialNumber.value_or(SerialNumber{0, 0, 0});
    image->sensorSerialNumber = {serial[0], serial[1], serial[2]};
    image->sensorFrameRate = m_framerate.value_or(NOT_A_NUMBER);
    image->sensorHorizontalFlip = m_flipImageHorizontally.value_or(false);
    image->sensorVerticalFlip = m_flipImageVertically.value_or(false);
    image->sensorGfid = m_gfidDac.value_or(0U);
    image->sensorGsk = m_gskDac.value_or(0U);
    image->sensorVoff1 = m_voffDac.value_or(0U);
    // The parameters hold a single VOFF value, which goes into the first field; the second is
    // fixed at 0.
    image->sensorVoff2 = 0;
    image->sensorIntegration = m_sensorIntegration.value_or(0U);
    image->sensorInterframe = m_sensorInterframe.value_or(0U);
    image->sensorInterline = m_sensorInterline.value_or(0U);
    image->fpaTemperature = m_temperatureFpa.value_or(NOT_A_NUMBER);
    image->shutterTemperature = m_temperatureShutter.value_or(NOT_A_NUMBER);
    image->fpgaTemperature = m_temperatureFpga.value_or(NOT_A_NUMBER);
    const auto firmware = m_firmwareVersion.value_or(std::vector<unsigned int>());
    image->firmwareVersion.assign(firmware.begin(), firmware.end());
    image->sensorTSensitivity = true;
    image->coreSerialNumber = m_coreSerialNumber.value_or(std::string());
    image->coreArticleNumber = m_coreArticleNumber.value_or(std::string());
    // Set without asking isComplete or comparing the frame length with width times height, so a
    // caller that needs either condition must test it separately.
    image->valid = true;
    return image;
}

template <typename P>
boost::json::object CoreImageParametersKor<P>::toJsonObject() const {
    boost::json::object json;
    // An absent member leaves its key out instead of writing null, so a reader must expect keys to
    // be lacking. Size, timestamp and sensor type are written in every case.
    const auto put = [&json](const char* key, const auto& member) {
        if (member) {
            json.emplace(key, *member);
        }
    };
    json.emplace("size_in_pixels",
                 boost::json::object{{"width", m_sizeInPixels.width}, {"height", m_sizeInPixels.height}});
    json.emplace("timestamp", detail::imageTimestampText(m_timestamp));
    put("sensor_gain", m_sensorGain);
    json.emplace("sensor_type_as_string", m_sensorTypeAsString);
    // The serial number and the firmware version are containers, so they are built as arrays from
    // iterators instead of going through put.
    if (m_sensorSerialNumber) {
        json.emplace("sensor_serial_number",
                     boost::json::array(m_sensorSerialNumber->begin(), m_sensorSerialNumber->end()));
    }
    put("framerate", m_framerate);
    put("flip_image_horizontally", m_flipImageHorizontally);
    put("flip_image_vertically", m_flipImageVertically);
    put("gfid_dac", m_gfidDac);
    put("gsk_dac", m_gskDac);
    put("voff1_dac", m_voffDac);
    put("sensor_integration", m_sensorIntegration);
    put("sensor_interframe", m_sensorInterframe);
    put("sensor_interline", m_sensorInterline);
    put("temperature_fpa", m_temperatureFpa);
    put("temperature_shutter", m_temperatureShutter);
    put("temperature_fpga", m_temperatureFpga);
    if (m_firmwareVersion) {
        json.emplace("firmware_version", boost::json::array(m_firmwareVersion->begin(), m_firmwareVersion->end()));
    }
    put("core_serial_number", m_coreSerialNumber);
    put("core_article_number", m_coreArticleNumber);
    return json;
}

} // namespace core
