/*
 * Builds a device model out of property values, adapters, a status constraint and a cross-property
 * rule, then runs its connect and disconnect over a fake device. createInstance is the way in: it
 * constructs the model, gives it its self-reference and only then registers the properties, whose
 * adapters need that reference. connect turns the identifier word into a device type, and the
 * status functions given to the adapters answer by that type. Finished transactions leave their
 * changes in a list that a mutex guards.
 */
#include "support/testmodel.h"

#include "devices/devicekorcommon.h"
#include "devices/devicekorcommonproperties.h"
#include "devices/propertyidlist.h"
#include "properties/propertydependencyvalidatorfor2_impl.h"
#include "properties/propertyvalue.h"
#include "properties/propertyvaluearithmetic.h"
#include "properties/propertyvalueenum.h"

#include <array>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace testsupport {

namespace {

using core::connection::AddressRange;
using Status = core::PropertyAdapterBase::Status;

// The returned function holds its own copy of the status. An empty device type equals neither
// constant, so without a connected type the answer is INACTIVE.
core::PropertyAdapterBase::StatusFunction onBothTypes(Status status) {
    return [status](const std::optional<core::DeviceType>& deviceType) {
        return deviceType == TestModel::TYPE_ONE || deviceType == TestModel::TYPE_TWO ? status : Status::INACTIVE;
    };
}

core::PropertyAdapterBase::StatusFunction onTypeTwoOnly() {
    return [](const std::optional<core::DeviceType>& deviceType) {
        return deviceType == TestModel::TYPE_TWO ? Status::READ_WRITE : Status::INACTIVE;
    };
}

// The last address is inclusive, hence the minus one: an eight-byte double at 0x110 gives 0x110 to
// 0x117, and a one-byte bool at 0x130 ends there, leaving 0x131 free for LOCK.
template <typename T>
AddressRange wordAt(std::uint32_t address) {
    return AddressRange{address, static_cast<std::uint32_t>(address + sizeof(T) - 1)};
}

template <typename T>
std::shared_ptr<core::PropertyValue<T>> plainValue(core::PropertyId propertyId) {
    return std::make_shared<core::PropertyValue<T>>(propertyId, nullptr);
}

// Judges only when both values are present and ok; a missing or failed one passes. Equal limits
// pass as well: 5 and 5 is accepted, 6 and 5 is an error.
core::RankedValidationResult limitsInOrder(const core::OptionalResult<int>& low, const core::OptionalResult<int>& high) {
    if (low && high && low->isOk() && high->isOk() && low->getValue() > high->getValue()) {
        return core::RankedValidationResult::createError(
            "Invalid limits!", utils::format("low: {} above high: {}", low->getValue(), high->getValue()));
    }
    return core::RankedValidationResult::createOk();
}

} // namespace

std::shared_ptr<TestModel> TestModel::createInstance(const std::shared_ptr<FakeDeviceInterface>& device, Mode mode) {
    auto model = std::make_shared<TestModel>(device, mode, std::make_shared<SettableMainThreadIndicator>());
    // Must come before registerProperties, because addDeviceProperty hands getSelfReference to
    // each adapter. The constructor cannot do this, as no shared pointer to the model exists yet.
    model->setSelfReference(model);
    model->registerProperties();
    return model;
}

TestModel::TestModel(const std::shared_ptr<FakeDeviceInterface>& device, Mode mode,
                     const std::shared_ptr<SettableMainThreadIndicator>& indicator)
    : core::Properties(device, mode, indicator),
      m_device(device),
      m_indicator(indicator),
      m_versionedPropertyIds{{model::FEATURE, core::Version(1, 2, 0)}} {}

// Callers spell out T, since it cannot be deduced from a shared pointer to a derived value class.
// The adapter is returned so that a caller can attach a constraint to it or name it as a
// dependency.
template <typename T>
std::shared_ptr<DeviceTestAdapter<T>> TestModel::addDeviceProperty(
    const std::shared_ptr<core::PropertyValue<T>>& value, const core::PropertyAdapterBase::StatusFunction& status,
    AddressRange range) {
    auto adapter = std::make_shared<DeviceTestAdapter<T>>(value->getPropertyId(), status,
                                                          AdapterTaskCreator(getSelfReference()), range);
    addValueAdapter(value, adapter);
    return adapter;
}

void TestModel::registerProperties() {
    core::PropertyId::registerEquivalentPropertyIds({model::GAIN, model::GAIN_ANY});
    const auto readWrite = onBothTypes(Status::READ_WRITE);
    const auto readOnly = onBothTypes(Status::READ_ONLY);

    auto gain = addDeviceProperty<unsigned int>(
        std::make_shared<core::PropertyValueArithmetic<unsigned int>>(model::GAIN, 0U, GAIN_MAX, nullptr), readWrite,
        wordAt<unsigned int>(GAIN_ADDRESS));
    // The range is symmetric, from -500 to 500.
    addDeviceProperty<int>(std::make_shared<core::PropertyValueArithmetic<int>>(model::OFFSET, -OFFSET_LIMIT,
                                                                                OFFSET_LIMIT, nullptr),
                           readWrite, wordAt<int>(OFFSET_ADDRESS));
    addDeviceProperty<int>(plainValue<int>(model::LIMIT_LOW), readWrite, wordAt<int>(LIMIT_LOW_ADDRESS));
    addDeviceProperty<int>(plainValue<int>(model::LIMIT_HIGH), readWrite, wordAt<int>(LIMIT_HIGH_ADDRESS));
    addDeviceProperty<double>(plainValue<double>(model::EXPOSURE), readWrite, wordAt<double>(EXPOSURE_ADDRESS));
    addDeviceProperty<double>(plainValue<double>(model::TEMPERATURE), readOnly, wordAt<double>(TEMPERATURE_ADDRESS));
    // Sixteen bytes, 0x120 to 0x12F, ending just before ENABLED at 0x130.
    addDeviceProperty<std::string>(plainValue<std::string>(model::NAME), readWrite,
                                   AddressRange{NAME_ADDRESS, NAME_ADDRESS + 15});
    addDeviceProperty<bool>(plainValue<bool>(model::ENABLED), readWrite, wordAt<bool>(ENABLED_ADDRESS));
    auto lock = addDeviceProperty<bool>(plainValue<bool>(model::LOCK), readWrite, wordAt<bool>(LOCK_ADDRESS));
    const core::PropertyValueEnum<core::Baudrate::Item>::ItemMap baudrates{{core::Baudrate::Item::B_115200, "115200"},
                                                                           {core::Baudrate::Item::B_921600, "921600"}};
    addDeviceProperty<core::Baudrate::Item>(
        std::make_shared<core::PropertyValueEnum<core::Baudrate::Item>>(model::BAUDRATE, baudrates, nullptr),
        readWrite, wordAt<core::Baudrate::Item>(BAUDRATE_ADDRESS));
    addDeviceProperty<unsigned int>(plainValue<unsigned int>(model::SERIAL), readOnly,
                                    wordAt<unsigned int>(SERIAL_ADDRESS));
    // INACTIVE on the first device type, which makes this the one property whose status differs
    // between the two types.
    addDeviceProperty<unsigned int>(plainValue<unsigned int>(model::EXTRA), onTypeTwoOnly(),
                                    wordAt<unsigned int>(EXTRA_ADDRESS));
    addDeviceProperty<unsigned int>(plainValue<unsigned int>(model::FEATURE), readWrite,
                                    wordAt<unsigned int>(FEATURE_ADDRESS));

    // Takes LOCK from the transaction it is given. If LOCK is missing or failed to read, GAIN
    // stays READ_WRITE; only a value of true restricts it. The lock adapter is passed along as the
    // dependency, so it has to be registered before this call.
    gain->setStatusConstraintByValuesFunction(
        [](const core::PropertyValues::Transaction& transaction) {
            const auto locked = transaction.getValue<bool>(model::LOCK);
            return locked && locked->isOk() && locked->getValue() ? Status::READ_ONLY : Status::READ_WRITE;
        },
        {lock}, getPropertyValues());
    // The explicit return type matters: a deduced one would yield a copy of the flag instead of a
    // reference to the member.
    addPropertyDependencyValidator(std::make_shared<core::PropertyDependencyValidatorFor2<int, int>>(
        model::LIMIT_LOW, model::LIMIT_HIGH, limitsInOrder, getPropertyValues(),
        [this]() -> const bool& { return getDependencyValidationIgnoreState(); }));

    registerImageParameterProperties();

    // Comes last, when the adapters of both SERIAL and GAIN have been added.
    const auto transaction = createPropertiesTransaction();
    setPropertiesToTouchAfterConnect({model::SERIAL, model::GAIN}, transaction);
}

// These properties use TestAdapter, which takes no address range, so they occupy nothing in the
// register layout above.
void TestModel::registerImageParameterProperties() {
    using Ids = core::PropertyIdList;
    const auto readOnly = onBothTypes(Status::READ_ONLY);
    // Works out T from the value object itself. Dereferencing the pointer yields a reference type,
    // so decay_t has to strip it before ValueType can be named.
    const auto add = [this, &readOnly](const auto& value) {
        using T = typename std::decay_t<decltype(*value)>::ValueType;
        addValueAdapter(value, std::make_shared<TestAdapter<T>>(value->getPropertyId(), readOnly));
    };
    // Filled from the full sensor table, so a sensor added there becomes a valid item here without
    // a change.
    core::PropertyValueEnum<core::Sensor::Item>::ItemMap sensors;
    for (const auto& [item, row] : core::Sensor::ALL_ITEMS) {
        sensors.emplace(item, row.displayText);
    }
    add(std::make_shared<core::PropertyValueEnum<core::Sensor::Item>>(Ids::SENSOR_TYPE_CURRENT, sensors, nullptr));
    add(plainValue<core::SensorCint::Item>(Ids::CURRENT_C_INT));
    add(plainValue<std::array<unsigned int, 3>>(Ids::BOLOMETER_SERIAL_NUMBER));
    add(plainValue<core::Framerate::Item>(Ids::FRAMERATE_CURRENT));
    add(plainValue<bool>(Ids::FLIP_IMAGE_HORIZONTALLY_CURRENT));
    add(plainValue<bool>(Ids::FLIP_IMAGE_VERTICALLY_CURRENT));
    for (const auto& propertyId :
         {Ids::CURRENT_GFID_DAC, Ids::CURRENT_GSK_DAC, Ids::CURRENT_VOFF_DAC, Ids::CURRENT_T_INT}) {
        add(plainValue<unsigned int>(propertyId));
    }
    for (const auto& propertyId :
         {Ids::BOLOMETER_TEMPERATURE_IN_CELSIUS, Ids::SHUTTER_TEMPERATURE, Ids::FPGA_BOARD_TEMPERATURE}) {
        add(plainValue<double>(propertyId));
    }
    add(plainValue<core::Version>(Ids::MAIN_FIRMWARE_VERSION));
    add(plainValue<std::string>(Ids::SERIAL_NUMBER_CURRENT));
    add(plainValue<core::ArticleNumber>(Ids::ARTICLE_NUMBER_CURRENT));
}

core::VoidResult TestModel::connect() {
    const auto state = createConnectionStateTransactionData();
    const auto exclusive = state->createConnectionExclusiveTransaction();
    // Asks for a single element, which front() takes below. The isOk check has to stay between the
    // two, as a failed read has no value to take.
    const auto identifier = exclusive.readData<unsigned int>(IDENTIFIER_ADDRESS, 1);
    if (!identifier.isOk()) {
        return core::VoidResult::createError("Connect failed.", identifier.getDetailErrorMessage(),
                                             identifier.getSpecificInfo());
    }
    const unsigned int word = identifier.getValue().front();
    if (word != IDENTIFIER_ONE && word != IDENTIFIER_TWO) {
        return core::VoidResult::createError("Connect failed.", utils::format("unknown identifier {}", word));
    }
    // The check above leaves just two possible words, so whatever is not IDENTIFIER_ONE is
    // IDENTIFIER_TWO. A third identifier needs a change in both places.
    state->setCurrentDeviceType(word == IDENTIFIER_ONE ? TYPE_ONE : TYPE_TWO);
    return core::VoidResult::createOk();
}

void TestModel::disconnect() {
    // The result is not kept, so it is destroyed at the end of this statement, without
    // setCurrentDeviceType having been called on it.
    createConnectionStateTransactionData();
}

const std::map<core::PropertyId, core::Version>& TestModel::getVersionedPropertyIds() const {
    return m_versionedPropertyIds;
}

core::Size TestModel::getSizeInPixels(const PropertiesTransaction& transaction) const {
    // Goes by the device type as the given transaction sees it.
    return getCurrentDeviceType(transaction).has_value() ? FRAME_SIZE : core::Size{};
}

void TestModel::onTransactionFinished(const core::TransactionSummary& summary) {
    // The base class handling runs first and also when recording is switched off. The lock is
    // taken afterwards and covers just the append.
    core::Properties::onTransactionFinished(summary);
    if (recordSummaries) {
        const std::lock_guard lock(m_summariesMutex);
        summaries.push_back(summary.getTransactionChanges());
    }
}

// Copies under the lock, so the caller can walk the result while other threads go on appending.
std::vector<core::TransactionChanges> TestModel::copySummaries() const {
    const std::lock_guard lock(m_summariesMutex);
    return summaries;
}

} // namespace testsupport
