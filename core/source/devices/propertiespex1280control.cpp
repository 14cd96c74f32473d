// The order of the registrars, the access rule and the control registers.

#include "devices/propertiespex1280.h"

#include "devices/propertiespex1280instances.h"
#include "devices/propertyidlist.h"
#include "devices/registeraccess_impl.h"
#include "properties/propertyvalueenum.h"

namespace core {

namespace {

using L = PropertyIdList;

} // namespace

// Each row pairs a device type with its device flag and its mode flag. Both types share device
// flag 1 and differ in mode, 1 for admin and 2 for user, so a mode argument of 3 means both and 2
// means user only.
PropertyAdapterBase::StatusFunction PropertiesPex1280::createStatusFunction(DeviceFlags readDevice, ModeFlags readMode,
                                                                            DeviceFlags writeDevice,
                                                                            ModeFlags writeMode) {
    return registeraccess::createStatusFunction({{DevicesPex1280::MAIN_ADMIN, 1, 1}, {DevicesPex1280::MAIN_USER, 1, 2}},
                                                readDevice, readMode, writeDevice, writeMode);
}

// Builds the value with the display text of each item in E's table. The table type and the item
// type can differ: SensorCintPex1280 supplies its own rows for SensorCint::Item. The validator may
// be null, as for the login role.
template <typename E>
std::shared_ptr<PropertyValueEnum<typename E::Item>> PropertiesPex1280::createPropertyValueEnum(
    PropertyId propertyId, const std::function<VoidResult(const typename E::Item&)>& validator) {
    typename PropertyValueEnum<typename E::Item>::ItemMap names;
    for (const auto& [item, description] : E::ALL_ITEMS) {
        names.emplace(item, description.displayText);
    }
    return std::make_shared<PropertyValueEnum<typename E::Item>>(propertyId, names, validator);
}

// The template body lives in this source file, so other files can link only against the
// instantiations listed here. Using a new enum elsewhere needs another entry.
template std::shared_ptr<PropertyValueEnum<LoginRole::Item>> PropertiesPex1280::createPropertyValueEnum<LoginRole>(
    PropertyId, const std::function<VoidResult(const LoginRole::Item&)>&);
template std::shared_ptr<PropertyValueEnum<SensorCint::Item>>
PropertiesPex1280::createPropertyValueEnum<SensorCintPex1280>(PropertyId,
                                                              const std::function<VoidResult(const SensorCint::Item&)>&);

// Runs the registrars in a fixed order and marks along the way the properties that are always
// refreshed. The control registrar comes first and brings in STATUS, from which the login role is
// derived.
void PropertiesPex1280::createAdapters() {
    addControlAdapters();
    addSecurityAdapters();
    m_alwaysRefreshedPropertyIds.insert(L::STATUS);
    addGeneralAdapters();
    m_alwaysRefreshedPropertyIds.insert({L::FPGA_BOARD_TEMPERATURE, L::SHUTTER_TEMPERATURE});
    addVideoAdapters();
    addNUCAdapters();
    addConnectionAdapters();
    addBolometerAdapters();
    addFiltersAdapters();
    addIGCAdapters();
    m_alwaysRefreshedPropertyIds.insert({L::FRAME_BLOCK_MEDIAN_CONBRIGHT_CURRENT, L::FRAME_BLOCK_MEDIAN_CONTRAST_CURRENT,
                                         L::FRAME_BLOCK_MEDIAN_BRIGHTNESS_CURRENT});
    addDPRAdapters();
    addPalettesAdapters();
    addPresetsAdapters();
    addPersistenceAdapters();
    addPluginConstraints();
    m_alwaysRefreshedPropertyIds.insert(L::BOLOMETER_TEMPERATURE_IN_CELSIUS);
}

// Registers two linked properties: STATUS, read from its register, and LOGIN_ROLE, which has no
// register read of its own and is computed from the status value.
void PropertiesPex1280::addControlAdapters() {
    const auto taskCreator = AdapterTaskCreator(getSelfReference());
    const auto statusRange = connection::MemorySpacePex1280::STATUS;
    const auto access = createStatusFunction(1, 3, 0, 0);

    auto statusValue = std::make_shared<PropertyValue<StatusPex1280>>(L::STATUS, nullptr);
    statusValue->setConvertToStringFunction([](const StatusPex1280& status) { return status.toString(); });
    // The range is captured by value because the reader is handed to the adapter and used after
    // this function has returned. A failed register read is passed on as an error rather than
    // turned into a status.
    const Reader<StatusPex1280> reader = [statusRange](connection::IDeviceInterface* device) -> ValueResult<StatusPex1280> {
        const auto word = readRegister(device, statusRange);
        if (!word.isOk()) {
            return ValueResult<StatusPex1280>::createFromError(word);
        }
        return StatusPex1280(word.getValue());
    };
    registeraccess::addSimpleDeviceAdapter<StatusPex1280>(*this, statusValue, L::STATUS, access, taskCreator,
                                                          statusRange, reader, nullptr, nullptr);

    // This lookup must follow the registration above, since at() throws when STATUS has no adapter
    // yet.
    const auto source =
        std::dynamic_pointer_cast<PropertyAdapterValue<StatusPex1280>>(getPropertyAdapters().at(L::STATUS));
    auto roleValue = createPropertyValueEnum<LoginRole>(L::LOGIN_ROLE, nullptr);
    auto roleAdapter = std::make_shared<PropertyAdapterValueDerivedFrom1<LoginRole::Item, StatusPex1280>>(
        L::LOGIN_ROLE, access, getPropertyValues(), source,
        [](const OptionalResult<StatusPex1280>& status, const PropertyValues::Transaction&)
            -> OptionalResult<LoginRole::Item> {
            // Three cases are kept apart: a status not read yet gives an empty role, a failed
            // status gives an error, and a valid one gives a role.
            if (!status) {
                return {};
            }
            if (!status->isOk()) {
                return OptionalResult<LoginRole::Item>::createError("Status error!", "", nullptr);
            }
            // The role has two outcomes, so any valid status without admin mode is shown as USER.
            return ValueResult<LoginRole::Item>(status->getValue().isAdminMode() ? LoginRole::Item::ADMIN
                                                                                 : LoginRole::Item::USER);
        });
    addValueAdapter(roleValue, roleAdapter);
}

} // namespace core
