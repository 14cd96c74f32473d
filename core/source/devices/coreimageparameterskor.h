#pragma once

#include "devices/imageparameters.h"
#include "devices/size.h"
#include "properties/properties.h"
#include "properties/propertyid.h"

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/json/object.hpp>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace core {

// The image parameters of the first family. P is the model: a core::Properties with
// getSizeInPixels(const Properties::PropertiesTransaction&). Keeps no reference to the model; an optional
// member stays absent until a property gives it a value or a fallback. Bodies in
// devices/coreimageparameterskor_impl.h, instantiated by the models.
template <typename P>
class CoreImageParametersKor : public IImageParameters {
public:
    using SerialNumber = std::array<unsigned int, 3>;

    // The frame size is at least 1 x 1 and every optional member is present; the interframe, the interline and
    // the article number are not asked.
    bool isComplete() const override;
    const Size& getSizeInPixels() const override { return m_sizeInPixels; }
    void updateParameters(const Properties::PropertiesTransaction& transaction) override;
    // Absent members give neutral values: NaN, 0, false or empty.
    std::shared_ptr<dizeze::CoreImage> createImageFromFrame(const std::vector<std::uint16_t>& frame) const override;
    // The present members in a fixed key order.
    boost::json::object toJsonObject() const override;

    // A readable property's cached value, read from the camera once when none is loaded (still none leaves the
    // member as it is); an error gives the fallback. An unreadable property is logged and gives the fallback.
    // Once the model's link is lost nothing more is read and the member stays as it is.
    template <typename T>
    static void updateParameter(std::optional<T>& member, PropertyId propertyId, const T& fallback,
                                const Properties::PropertiesTransaction& transaction);

private:
    // As updateParameter, but from the cached value only, converted from the property's own type.
    template <typename S, typename T, typename Convert>
    static void updateCachedParameter(std::optional<T>& member, PropertyId propertyId, const T& fallback,
                                      const Properties::PropertiesTransaction& transaction, Convert convert);

    Size m_sizeInPixels;
    boost::posix_time::ptime m_timestamp;
    std::optional<double> m_sensorGain;
    std::string m_sensorTypeAsString;
    std::optional<SerialNumber> m_sensorSerialNumber;
    std::optional<double> m_framerate;
    std::optional<bool> m_flipImageHorizontally;
    std::optional<bool> m_flipImageVertically;
    std::optional<unsigned int> m_gfidDac;
    std::optional<unsigned int> m_gskDac;
    std::optional<unsigned int> m_voffDac;
    std::optional<unsigned int> m_sensorIntegration;
    std::optional<unsigned int> m_sensorInterframe;
    std::optional<unsigned int> m_sensorInterline;
    std::optional<double> m_temperatureFpa;
    std::optional<double> m_temperatureShutter;
    std::optional<double> m_temperatureFpga;
    std::optional<std::vector<unsigned int>> m_firmwareVersion;
    std::optional<std::string> m_coreSerialNumber;
    std::optional<std::string> m_coreArticleNumber;
};

namespace detail {

// A WARNING on "CORE_PROPERTIES": "property not readable:" and the id string.
void logPropertyNotReadable(PropertyId propertyId);
// ISO 8601 extended local time, with six fraction digits only when the fraction is not zero.
std::string imageTimestampText(const boost::posix_time::ptime& timestamp);

} // namespace detail

} // namespace core

namespace core {
class PropertiesKor640;
class PropertiesKor640V2;
} // namespace core

// Made with the models, in devices/propertieskor640instances.cpp and devices/propertieskor640v2instances.cpp.
extern template class core::CoreImageParametersKor<core::PropertiesKor640>;
extern template class core::CoreImageParametersKor<core::PropertiesKor640V2>;
