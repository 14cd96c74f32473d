/*
 * Builds the property model of a second-revision core and recognises such a core on an open
 * connection. createInstance makes the device interface, then the model, then calls
 * createAdapters, which registers the properties group by group and records along the way which
 * ids are refreshed always or as part of an update group. Constraints are added once those groups
 * exist. testDeviceType works without a model, from the identifier and the status word alone. The
 * template instantiations at the end produce the family code that the header declares as made
 * here.
 */
#include "devices/propertieskor640v2.h"

#include "connection/protocolinterfacetcsi.h"
#include "devices/propertieskor640v2instances.h"
#include "devices/propertieskorfamily_impl.h"
#include "devices/propertieskorfamilyconnection_impl.h"
#include "devices/propertieskorfamilyfixed_impl.h"
#include "devices/propertieskorfamilykinds_impl.h"
#include "devices/propertieskortables.h"
#include "devices/propertyidlist.h"
#include "properties/utils.h"

#include <algorithm>

namespace core {

namespace {

using L = PropertyIdList;
using UpdateGroup = PropertiesKor640V2::UpdateGroup;

} // namespace

const std::vector<PropertyId>& getDynamicPropertyAdaptersKor640V2() {
    static const std::vector<PropertyId> ids{L::USB_PLUGIN_FIRMWARE_VERSION, L::USB_PLUGIN_SERIAL_NUMBER};
    return ids;
}

const std::map<PropertyId, Version>& Kor640V2ModelTraits::versionedPropertyIds() {
    static const std::map<PropertyId, Version> versioned = [] {
        const std::pair<std::vector<PropertyId>, Version> rows[] = {
            {{L::AUXILARY_TRIGGER_MODE_CURRENT, L::AUXILARY_TRIGGER_PIN_0_CURRENT, L::AUXILARY_TRIGGER_PIN_1_CURRENT,
              L::AUXILARY_TRIGGER_PIN_2_CURRENT, L::AUXILARY_TRIGGER_MODE_IN_FLASH, L::AUXILARY_TRIGGER_PIN_0_IN_FLASH,
              L::AUXILARY_TRIGGER_PIN_1_IN_FLASH, L::AUXILARY_TRIGGER_PIN_2_IN_FLASH},
             Version(2, 1, 28)},
            {{L::VIDEO_STANDARD_HDMI_CURRENT, L::VIDEO_STANDARD_HDMI_IN_FLASH, L::VIDEO_STANDARD_CVBS_CURRENT,
              L::VIDEO_STANDARD_CVBS_IN_FLASH},
             Version(3, 0, 7)},
            {{L::GAMMA_CORRECTION_CURRENT, L::GAMMA_CORRECTION_IN_FLASH, L::MAX_AMPLIFICATION_CURRENT,
              L::MAX_AMPLIFICATION_IN_FLASH, L::PLATEAU_SMOOTHING_CURRENT, L::PLATEAU_SMOOTHING_IN_FLASH},
             Version(2, 1, 24)},
        };
        // Flattens the rows into one entry per id, so GAMMA_CORRECTION_CURRENT maps to 2.1.24.
        // Since emplace keeps the first entry, an id repeated in a later row would keep its
        // earlier version.
        std::map<PropertyId, Version> map;
        for (const auto& [ids, version] : rows) {
            for (const auto id : ids) {
                map.emplace(id, version);
            }
        }
        return map;
    }();
    return versioned;
}

std::shared_ptr<PropertiesKor640V2> PropertiesKor640V2::createInstance(
    Mode mode, const std::shared_ptr<IMainThreadIndicator>& indicator, connection::IEbusPlugin* ebusPlugin,
    connection::IQdjPlugin* qdjPlugin) {
    // The confidential range is set before the model exists, so the model never gets the interface
    // without it. Counted with both ends, 0x154 to 0x163 is 16 bytes, the size of a key made from
    // 32 hexadecimal digits.
    const auto deviceInterface = createDeviceInterface();
    // The admin key register.
    deviceInterface->getProtocolInterface()->setConfidentialAddressRanges(
        connection::AddressRanges(connection::AddressRange{0x00000154, 0x00000163}));
    // Plain new is needed because the constructor is private, which std::make_shared cannot reach.
    std::shared_ptr<PropertiesKor640V2> model(
        new PropertiesKor640V2(deviceInterface, mode, indicator, ebusPlugin, qdjPlugin));
    // A constructor has no owning pointer to its own object yet, so the self reference is set
    // here, before createAdapters runs.
    model->setSelfReference(model);
    model->createAdapters();
    return model;
}

PropertiesKor640V2::PropertiesKor640V2(const std::shared_ptr<DeviceInterfaceKor640V2>& deviceInterface, Mode mode,
                                       const std::shared_ptr<IMainThreadIndicator>& indicator,
                                       connection::IEbusPlugin* ebusPlugin, connection::IQdjPlugin* qdjPlugin)
    : Family(deviceInterface, mode, indicator, ebusPlugin, qdjPlugin) {}

PropertiesKor640V2::~PropertiesKor640V2() = default;

const std::vector<KorRegisterRow>& Kor640V2ModelTraits::registerRows(KorRegisterGroup group) {
    return getKor640V2RegisterRows(group);
}

ValueResult<DeviceType> PropertiesKor640V2::testDeviceType(const ConnectionExclusiveTransaction& transaction,
                                                           ProgressTask /*task*/) {
    using R = ValueResult<DeviceType>;
    // All four bytes must match; the two accepted identifiers differ only in the third.
    static const std::vector<std::vector<unsigned char>> accepted{{0x57, 0x06, 0x4C, 0x06}, {0x57, 0x06, 0x54, 0x06}};
    const auto identifier = transaction.readData<unsigned char>(0x0, 4);
    if (!identifier.isOk()) {
        return R::createFromError(identifier);
    }
    const auto& id = identifier.getValue();
    if (std::find(accepted.begin(), accepted.end(), id) == accepted.end()) {
        return R::createError("Unknown device type!", utils::format("id: [{}]", identifierText(id)), nullptr);
    }
    const auto word = transaction.readData<unsigned int>(0xC, 1);
    if (!word.isOk()) {
        return R::createFromError(word);
    }
    const StatusKor640V2 status(word.getValue().at(0));
    // Readiness is tested before the kind, so a core that is not ready gets this message even when
    // its kind would be invalid too.
    if (status.isCameraNotReady()) {
        return R::createError("Device not ready!", "", nullptr);
    }
    const auto deviceType = status.getDeviceType();
    if (!deviceType) {
        return R::createError("Invalid device type!", "", nullptr);
    }
    return *deviceType;
}

VoidResult PropertiesKor640V2::validateTestPattern(const std::optional<DeviceType>& deviceType,
                                                   ImageGenerator::Item item) {
    if (!deviceType || *deviceType == DevicesKor640V2::MAIN_ADMIN) {
        return VoidResult::createOk();
    }
    // The comparison is by number, so item 2 in user mode fails with "in user mode value: 2 is
    // invalid".
    const auto number = static_cast<std::int32_t>(item);
    if (number == 0 || number == 1 || number == 3) {
        return VoidResult::createOk();
    }
    return VoidResult::createError("Invalid value!", utils::format("in user mode value: {} is invalid", number),
                                   nullptr);
}

std::function<VoidResult(ImageGenerator::Item)> PropertiesKor640V2::createTestPatternValidator() const {
    // The lambda holds a bare pointer to the model and must not outlive it. The device kind is
    // read at each call, so a change of kind applies without a new validator.
    return [this](ImageGenerator::Item item) { return validateTestPattern(getDeviceType(), item); };
}

void PropertiesKor640V2::addGeneralAdapters() {
    addRegisterGroup(KorRegisterGroup::GENERAL);
    addCoreSerialNumberAdapters();
    addArticleNumberAdapters();
}

void PropertiesKor640V2::addVideoAdapters() {
    addPalettesAdapters();
    addRegisterGroup(KorRegisterGroup::VIDEO);
}

void PropertiesKor640V2::createAdapters() {
    // The refresh collections are complete from the start: ids without an adapter are skipped.
    addControlAdapters();
    m_alwaysRefreshedPropertyIds.insert(L::STATUS);
    addGeneralAdapters();
    m_alwaysRefreshedPropertyIds.insert({L::FPGA_BOARD_TEMPERATURE, L::SHUTTER_TEMPERATURE});
    addNUCAdapters();
    setUpdateGroup(UpdateGroup::NUC, {L::SHUTTER_COUNTER, L::INTERNAL_SHUTTER_POSITION});
    m_alwaysRefreshedPropertyIds.insert(L::TIME_FROM_LAST_NUC_OFFSET_UPDATE);
    addConnectionAdapters();
    addVideoAdapters();
    addBolometerAdapters();
    // These five CURRENT values share a group, while the temperature ADC word is refreshed always;
    // the MANUAL settings are put in neither here.
    setUpdateGroup(UpdateGroup::BOLOMETER,
                   {L::CURRENT_GSK_DAC, L::CURRENT_GFID_DAC, L::CURRENT_VOFF_DAC, L::CURRENT_C_INT, L::CURRENT_T_INT});
    m_alwaysRefreshedPropertyIds.insert(L::BOLOMETER_TEMPERATURE_ADC);
    addFiltersAdapters();
    m_alwaysRefreshedPropertyIds.insert(L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT);
    addDPRAdapters();
    addFocusAdapters();
    setUpdateGroup(UpdateGroup::FOCUS, {L::LENS_SERIAL_NUMBER, L::LENS_ARTICLE_NUMBER});
    m_alwaysRefreshedPropertyIds.insert(L::CURRENT_MF_POSITION);
    addPresetsAdapters();
    setUpdateGroup(UpdateGroup::PRESETS, {L::CURRENT_PRESET_INDEX});
    // The constraint calls come after the groups above, so the adapters those groups register
    // already exist when they run.
    addMotorFocusConstraints();
    addImageFreezeConstraints();
    addConnectionConstraints();
    addStatusConstraints();
    addPluginConstraints();
    addBolometerSerialNumberAdapter();
}

} // namespace core

// This definition answers the extern template declaration in the header; the _impl headers
// included above supply the bodies it needs.
template class core::PropertiesKorFamily<core::Kor640V2ModelTraits>;

// Fixes the family class as the first argument, leaving a one-argument macro that the enumeration
// list can apply to its entries.
#define ZAST_KOR640V2_ENUM_KIND(E) ZAST_INSTANTIATE_KOR_FAMILY_ENUM_KIND(core::PropertiesKorFamily<core::Kor640V2ModelTraits>, E)
ZAST_KOR_FAMILY_ENUMERATIONS(ZAST_KOR640V2_ENUM_KIND);
#undef ZAST_KOR640V2_ENUM_KIND
#define ZAST_KOR640V2_VALUE_KIND(T) ZAST_INSTANTIATE_KOR_FAMILY_VALUE_KIND(core::PropertiesKorFamily<core::Kor640V2ModelTraits>, T)
ZAST_KOR640V2_VALUE_KIND(bool);
ZAST_KOR640V2_VALUE_KIND(unsigned int);
ZAST_KOR640V2_VALUE_KIND(int);
ZAST_KOR640V2_VALUE_KIND(double);
ZAST_KOR640V2_VALUE_KIND(std::string);
ZAST_KOR640V2_VALUE_KIND(core::Version);
#undef ZAST_KOR640V2_VALUE_KIND
// Only this one member template is instantiated for LoginRole, apart from the lists above.
template std::shared_ptr<core::PropertyValueEnum<core::LoginRole::Item>>
core::PropertiesKorFamily<core::Kor640V2ModelTraits>::createPropertyValueEnum<core::LoginRole>(
    core::PropertyId, const std::function<core::VoidResult(const core::LoginRole::Item&)>&);
