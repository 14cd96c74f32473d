/*
 * Builds the model object of this camera family and supplies the parts in which it differs from
 * the shared family template. Creation runs in fixed steps: device interface, confidential range,
 * model, self reference, adapters. The traits functions give the template its register rows and
 * the versions tied to certain properties. The rest instantiates the template and its member
 * templates, whose bodies come from the included _impl headers, so that other sources can link
 * against them.
 */
#include "devices/propertieskor640.h"

#include "connection/protocolinterfacetcsi.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertieskorfamily_impl.h"
#include "devices/propertieskorfamilyconnection_impl.h"
#include "devices/propertieskorfamilyfixed_impl.h"
#include "devices/propertieskorfamilykinds_impl.h"
#include "devices/propertieskortables.h"
#include "devices/propertyidlist.h"

namespace core {

std::shared_ptr<PropertiesKor640> PropertiesKor640::createInstance(Mode mode,
                                                                   const std::shared_ptr<IMainThreadIndicator>& indicator,
                                                                   connection::IEbusPlugin* ebusPlugin,
                                                                   connection::IQdjPlugin* qdjPlugin) {
    // The confidential range is set before the model receives the interface, so no model code runs
    // without it. Both ends are inclusive: 0x154 to 0x163 is 16 bytes, the size of a key given as
    // 32 hexadecimal digits.
    const auto deviceInterface = createDeviceInterface();
    // The admin key register.
    deviceInterface->getProtocolInterface()->setConfidentialAddressRanges(
        connection::AddressRanges(connection::AddressRange{0x00000154, 0x00000163}));
    // The constructor is private, so std::make_shared cannot call it and the object is created
    // with new.
    std::shared_ptr<PropertiesKor640> model(
        new PropertiesKor640(deviceInterface, mode, indicator, ebusPlugin, qdjPlugin));
    // The self reference needs a shared_ptr that already owns the model, so it cannot be set in
    // the constructor. It comes before createAdapters so that it is in place while the adapters
    // are made.
    model->setSelfReference(model);
    model->createAdapters();
    return model;
}

// Registers no adapters; a model is complete only after createInstance has run its remaining
// steps.
PropertiesKor640::PropertiesKor640(const std::shared_ptr<DeviceInterfaceKor640>& deviceInterface, Mode mode,
                                   const std::shared_ptr<IMainThreadIndicator>& indicator,
                                   connection::IEbusPlugin* ebusPlugin, connection::IQdjPlugin* qdjPlugin)
    : Family(deviceInterface, mode, indicator, ebusPlugin, qdjPlugin) {}

PropertiesKor640::~PropertiesKor640() = default;

const std::vector<KorRegisterRow>& Kor640ModelTraits::registerRows(KorRegisterGroup group) {
    return getKor640RegisterRows(group);
}

// The map is built on the first call and kept for the life of the program, so the returned
// reference stays valid. Initialisation of a local static is thread-safe.
const std::map<PropertyId, Version>& Kor640ModelTraits::versionedPropertyIds() {
    static const std::map<PropertyId, Version> versioned = [] {
        using L = PropertyIdList;
        // Each row ties a group of properties to one version. The current and the in-flash
        // property of a setting are listed side by side; a new setting needs both, as they are
        // separate keys.
        const std::pair<std::vector<PropertyId>, Version> rows[] = {
            {{L::AUXILARY_TRIGGER_MODE_CURRENT, L::AUXILARY_TRIGGER_MODE_IN_FLASH, L::AUXILARY_TRIGGER_PIN_0_CURRENT,
              L::AUXILARY_TRIGGER_PIN_0_IN_FLASH, L::AUXILARY_TRIGGER_PIN_1_CURRENT, L::AUXILARY_TRIGGER_PIN_1_IN_FLASH,
              L::AUXILARY_TRIGGER_PIN_2_CURRENT, L::AUXILARY_TRIGGER_PIN_2_IN_FLASH},
             Version(2, 1, 28)},
            {{L::VIDEO_STANDARD_HDMI_CURRENT, L::VIDEO_STANDARD_HDMI_IN_FLASH, L::VIDEO_STANDARD_CVBS_CURRENT,
              L::VIDEO_STANDARD_CVBS_IN_FLASH},
             Version(3, 0, 7)},
            {{L::DIGITAL_ZOOM_SCALE_CURRENT, L::DIGITAL_ZOOM_SCALE_IN_FLASH, L::DIGITAL_ZOOM_CENTER_X_CURRENT,
              L::DIGITAL_ZOOM_CENTER_X_IN_FLASH, L::DIGITAL_ZOOM_CENTER_Y_CURRENT, L::DIGITAL_ZOOM_CENTER_Y_IN_FLASH},
             Version(3, 1, 13)},
            {{L::GAMMA_CORRECTION_CURRENT, L::GAMMA_CORRECTION_IN_FLASH, L::MAX_AMPLIFICATION_CURRENT,
              L::MAX_AMPLIFICATION_IN_FLASH, L::PLATEAU_SMOOTHING_CURRENT, L::PLATEAU_SMOOTHING_IN_FLASH},
             Version(2, 1, 24)},
        };
        std::map<PropertyId, Version> map;
        for (const auto& [ids, version] : rows) {
            for (const auto id : ids) {
                // emplace keeps an existing entry, so an id listed in two rows would take the
                // version of the earlier one. The four rows give 8 + 4 + 6 + 6 = 24 entries, for
                // example DIGITAL_ZOOM_SCALE_CURRENT with 3.1.13.
                map.emplace(id, version);
            }
        }
        return map;
    }();
    return versioned;
}

} // namespace core

// Counterpart of the extern template declaration in the header, which stops other sources from
// instantiating the class themselves.
template class core::PropertiesKorFamily<core::Kor640ModelTraits>;

// Instantiating the class does not instantiate its member templates, so these are requested per
// type. This macro fixes the family argument, leaving a one-parameter macro that the enumeration
// list can apply to its entries.
#define ZAST_KOR640_ENUM_KIND(E) ZAST_INSTANTIATE_KOR_FAMILY_ENUM_KIND(core::PropertiesKorFamily<core::Kor640ModelTraits>, E)
ZAST_KOR_FAMILY_ENUMERATIONS(ZAST_KOR640_ENUM_KIND);
#undef ZAST_KOR640_ENUM_KIND
// The same for plain value types; a property of a further type needs a line here.
#define ZAST_KOR640_VALUE_KIND(T) ZAST_INSTANTIATE_KOR_FAMILY_VALUE_KIND(core::PropertiesKorFamily<core::Kor640ModelTraits>, T)
ZAST_KOR640_VALUE_KIND(bool);
ZAST_KOR640_VALUE_KIND(unsigned int);
ZAST_KOR640_VALUE_KIND(int);
ZAST_KOR640_VALUE_KIND(double);
ZAST_KOR640_VALUE_KIND(std::string);
ZAST_KOR640_VALUE_KIND(core::Version);
#undef ZAST_KOR640_VALUE_KIND

// createPropertyValueEnum is a member template too and needs its own instance per enumeration. The
// macro adds the core:: prefix, so its argument is the bare name.
#define ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM(E)                                                                \
    template std::shared_ptr<core::PropertyValueEnum<core::E::Item>>                                                  \
    core::PropertiesKorFamily<core::Kor640ModelTraits>::createPropertyValueEnum<core::E>(                              \
        core::PropertyId, const std::function<core::VoidResult(const core::E::Item&)>&)
ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM(LoginRole);
ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM(Core);
ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM(DetectorSensitivity);
ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM(Focus);
ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM(Framerate);
#undef ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM
