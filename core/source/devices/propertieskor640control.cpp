// The order of the fixed registrars, the refresh collections and the control registers.

#include "devices/propertieskor640.h"
#include "devices/propertieskor640instances.h"
#include "devices/propertyidlist.h"
#include "devices/registeraccess.h"
#include "properties/propertyvalueenum.h"

namespace core {

namespace {

using L = PropertyIdList;

struct UpdateGroupRow {
    PropertiesKor640::UpdateGroup group;
    std::vector<PropertyId> ids;
};

} // namespace

PropertyAdapterBase::StatusFunction PropertiesKor640::createStatusFunction(DeviceFlags readDevice, ModeFlags readMode,
                                                                           DeviceFlags writeDevice,
                                                                           ModeFlags writeMode) {
    // The loader answers to the user mode bit.
    return registeraccess::createStatusFunction({{DevicesKor640::MAIN_USER, 1, 2},
                                                 {DevicesKor640::MAIN_ADMIN, 1, 1},
                                                 {DevicesKor640::LOADER, 2, 2}},
                                                readDevice, readMode, writeDevice, writeMode);
}

template <typename E>
std::shared_ptr<PropertyValueEnum<typename E::Item>> PropertiesKor640::createPropertyValueEnum(
    PropertyId propertyId, const std::function<VoidResult(const typename E::Item&)>& validator) {
    typename PropertyValueEnum<typename E::Item>::ItemMap names;
    for (const auto& [item, description] : E::ALL_ITEMS) {
        names.emplace(item, description.displayText);
    }
    return std::make_shared<PropertyValueEnum<typename E::Item>>(propertyId, names, validator);
}

#define ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM(E)                                                                \
    template std::shared_ptr<PropertyValueEnum<E::Item>> PropertiesKor640::createPropertyValueEnum<E>(              \
        PropertyId, const std::function<VoidResult(const E::Item&)>&)
ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM(LoginRole);
ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM(Core);
ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM(DetectorSensitivity);
ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM(Focus);
ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM(Framerate);
#undef ZAST_INSTANTIATE_CREATE_PROPERTY_VALUE_ENUM

void PropertiesKor640::createAdapters() {
    // The refresh collections of the family, complete from the start: ids without an adapter are skipped.
    const UpdateGroupRow groups[] = {
        {UpdateGroup::NUC, {L::SHUTTER_COUNTER}},
        {UpdateGroup::BOLOMETER,
         {L::CURRENT_GSK_DAC, L::CURRENT_GFID_DAC, L::CURRENT_VOFF_DAC, L::TEMPERATURE_DRIFT_COMPENSATION_ENABLE_CURRENT,
          L::CURRENT_C_INT, L::CURRENT_T_INT}},
        {UpdateGroup::FOCUS, {L::LENS_SERIAL_NUMBER, L::LENS_ARTICLE_NUMBER}},
        {UpdateGroup::PRESETS, {L::CURRENT_PRESET_INDEX}},
    };
    const auto addGroup = [&](UpdateGroup group) {
        for (const auto& row : groups) {
            if (row.group == group) {
                m_updateGroupPropertyIds.emplace(group, std::vector<PropertyId>(row.ids));
            }
        }
    };

    addControlAdapters();
    m_alwaysRefreshedPropertyIds.insert(L::STATUS);
    addGeneralAdapters();
    m_alwaysRefreshedPropertyIds.insert({L::FPGA_BOARD_TEMPERATURE, L::SHUTTER_TEMPERATURE});
    addNUCAdapters();
    addGroup(UpdateGroup::NUC);
    m_alwaysRefreshedPropertyIds.insert({L::TIME_FROM_LAST_NUC_OFFSET_UPDATE, L::INTERNAL_SHUTTER_POSITION});
    addConnectionAdapters();
    addVideoAdapters();
    addBolometerAdapters();
    addGroup(UpdateGroup::BOLOMETER);
    m_alwaysRefreshedPropertyIds.insert(L::BOLOMETER_TEMPERATURE_ADC);
    addFiltersAdapters();
    m_alwaysRefreshedPropertyIds.insert(L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT);
    // Dead-pixel registers.
    addFocusAdapters();
    addGroup(UpdateGroup::FOCUS);
    m_alwaysRefreshedPropertyIds.insert(L::CURRENT_MF_POSITION);
    // Preset registers.
    addGroup(UpdateGroup::PRESETS);
    // Constraints; the motor-focus ones come first.
    addImageFreezeConstraints();
    addConnectionConstraints();
    addStatusConstraints();
    addPluginConstraints();
    addBolometerSerialNumberAdapter();
}

void PropertiesKor640::addControlAdapters() {
    const auto taskCreator = AdapterTaskCreator(getSelfReference());
    const auto statusRange = connection::MemorySpaceKor640::STATUS;

    auto statusValue = std::make_shared<PropertyValue<StatusKor640>>(L::STATUS, nullptr);
    statusValue->setConvertToStringFunction([](const StatusKor640& status) { return status.toString(); });
    const PropertyAdapterValueDeviceSimple<StatusKor640>::Reader reader =
        [statusRange](connection::IDeviceInterface* device) -> ValueResult<StatusKor640> {
        const auto words = device->readTypedDataFromRange<unsigned int>(statusRange, ProgressTask());
        if (!words.isOk()) {
            return ValueResult<StatusKor640>::createFromError(words);
        }
        return StatusKor640(words.getValue().at(0));
    };
    auto statusAdapter = std::make_shared<PropertyAdapterValueDeviceSimple<StatusKor640>>(
        L::STATUS, createStatusFunction(3, 3, 0, 0), taskCreator, connection::AddressRanges(statusRange), reader,
        nullptr, nullptr);
    addValueAdapter(statusValue, statusAdapter);

    const auto source = std::dynamic_pointer_cast<PropertyAdapterValue<StatusKor640>>(
        getPropertyAdapters().at(L::STATUS));
    auto roleValue = createPropertyValueEnum<LoginRole>(L::LOGIN_ROLE, nullptr);
    auto roleAdapter = std::make_shared<PropertyAdapterValueDerivedFrom1<LoginRole::Item, StatusKor640>>(
        L::LOGIN_ROLE, createStatusFunction(3, 3, 0, 0), getPropertyValues(), source,
        [](const OptionalResult<StatusKor640>& status, const PropertyValues::Transaction&)
            -> OptionalResult<LoginRole::Item> {
            if (!status) {
                return {};
            }
            if (!status->isOk()) {
                return OptionalResult<LoginRole::Item>::createError("Status error!", "", nullptr);
            }
            const auto deviceType = status->getValue().getDeviceType();
            if (deviceType == DevicesKor640::LOADER) {
                return ValueResult<LoginRole::Item>(LoginRole::Item::LOADER);
            }
            if (deviceType == DevicesKor640::MAIN_ADMIN) {
                return ValueResult<LoginRole::Item>(LoginRole::Item::ADMIN);
            }
            if (deviceType == DevicesKor640::MAIN_USER) {
                return ValueResult<LoginRole::Item>(LoginRole::Item::USER);
            }
            return ValueResult<LoginRole::Item>(LoginRole::Item::NONE);
        });
    addValueAdapter(roleValue, roleAdapter);
}

} // namespace core
