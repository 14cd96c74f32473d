#pragma once

#include "core/properties/modeltesthelpers.h"
#include "core/properties/valuetesthelpers.h"

#include "connection/resultdeviceinfo.h"
#include "properties/propertyadaptervaluedevicesimple.h"
#include "properties/propertyvalue.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace deviceadaptertest {

using namespace modeltest;
using core::OptionalResult;
using core::ValueResult;
using core::connection::AddressRange;
using core::connection::AddressRanges;
using core::connection::IDeviceInterface;
using Status = core::PropertyAdapterBase::Status;
using Transaction = core::PropertyValues::Transaction;
using Getter = core::Properties::AdapterTaskCreator::TaskResultTransactionGetter;

// Test-only ids, apart from the test model's.
inline PropertyId deviceId(const std::string& name) {
    return PropertyId::getOrCreatePropertyId("TEST_DEVICE_ADAPTER_" + name, "", false);
}

inline AddressRanges rangeOf(std::uint32_t address, std::size_t size) {
    return AddressRanges(AddressRange{address, static_cast<std::uint32_t>(address + size - 1)});
}

// A trivially copyable value as its bytes lie at the address, through the device's own transfers.
template <typename T>
ValueResult<T> readWord(IDeviceInterface* device, std::uint32_t address, core::ProgressTask task = {}) {
    std::array<unsigned char, sizeof(T)> bytes{};
    const auto result = device->readData(bytes, address, std::move(task));
    if (!result.isOk()) {
        return ValueResult<T>::createFromError(result);
    }
    T value;
    std::memcpy(&value, bytes.data(), sizeof(T));
    return value;
}

template <typename T>
core::VoidResult writeWord(IDeviceInterface* device, std::uint32_t address, const T& value,
                           core::ProgressTask task = {}) {
    std::array<unsigned char, sizeof(T)> bytes{};
    std::memcpy(bytes.data(), &value, sizeof(T));
    return device->writeData(bytes, address, std::move(task));
}

// The two messages of every write-finished signal of one adapter.
struct WriteFinished {
    std::vector<std::pair<std::string, std::string>> messages;

    void connectTo(core::PropertyAdapterBase& adapter) {
        adapter.writeFinishedSignal.connect(
            [this](unsigned long, const std::string& general, const std::string& detail) {
                messages.emplace_back(general, detail);
            });
    }
};

// The test model, connected, with device adapters of the kinds under test registered beside its own. Each helper
// runs in a properties transaction of its own, so direct tasks have finished when it returns.
class DeviceAdapterTest : public ModelTest {
protected:
    static constexpr std::uint32_t FIRST_FREE_ADDRESS = 0x200;

    void SetUp() override {
        ModelTest::SetUp();
        connect();
    }

    // A free range of the fake device for one more adapter.
    std::uint32_t nextAddress() {
        const auto address = m_nextAddress;
        m_nextAddress += 0x20;
        return address;
    }

    // Registers the value and the adapter, then makes the adapter readable and writable.
    template <typename A>
    std::shared_ptr<A> add(const std::shared_ptr<A>& adapter,
                           const typename core::PropertyValue<typename A::ValueType>::Validator& validator = nullptr) {
        using T = typename A::ValueType;
        model->addValueAdapter(std::make_shared<core::PropertyValue<T>>(adapter->getPropertyId(), validator), adapter);
        setStatus(*adapter, Status::READ_WRITE);
        return adapter;
    }

    core::Properties::AdapterTaskCreator creator() const {
        return core::Properties::AdapterTaskCreator(model->getSelfReference());
    }

    // A simple adapter over a word of the fake device.
    template <typename T>
    std::shared_ptr<core::PropertyAdapterValueDeviceSimple<T>> addWordAdapter(
        const std::string& name, std::uint32_t address,
        const typename core::PropertyAdapterValueDeviceSimple<T>::Transform& transform = nullptr,
        const typename core::PropertyValue<T>::Validator& validator = nullptr) {
        auto adapter = std::make_shared<core::PropertyAdapterValueDeviceSimple<T>>(
            deviceId(name), fixedStatus(), creator(), rangeOf(address, sizeof(T)),
            [address](IDeviceInterface* device) { return readWord<T>(device, address); },
            [address](IDeviceInterface* device, const T& value) { return writeWord<T>(device, address, value); },
            transform);
        return add(adapter, validator);
    }

    static core::PropertyAdapterBase::StatusFunction fixedStatus() {
        return [](const std::optional<core::DeviceType>&) { return Status::READ_WRITE; };
    }

    void setStatus(core::PropertyAdapterBase& adapter, Status status) {
        const auto transaction = model->createPropertiesTransaction();
        adapter.setStatus(status, transaction.getValuesTransaction());
    }

    template <typename A>
    core::VoidResult setValue(A& adapter, const typename A::ValueType& value) {
        const auto transaction = model->createPropertiesTransaction();
        return adapter.setValue(value, transaction.getValuesTransaction());
    }

    template <typename A>
    OptionalResult<typename A::ValueType> getValue(A& adapter) {
        const auto transaction = model->createPropertiesTransaction();
        return adapter.getValue(transaction.getValuesTransaction());
    }

    // What the store holds, without touching.
    template <typename A>
    OptionalResult<typename A::ValueType> cached(const A& adapter) {
        const auto transaction = model->createPropertiesTransaction();
        return transaction.getValuesTransaction().template getValue<typename A::ValueType>(adapter.getPropertyId());
    }

    template <typename A>
    void store(const A& adapter, const OptionalResult<typename A::ValueType>& value) {
        const auto transaction = model->createPropertiesTransaction();
        transaction.getValuesTransaction().setValue(adapter.getPropertyId(), value);
    }

    void touch(core::PropertyAdapterBase& adapter) {
        const auto transaction = model->createPropertiesTransaction();
        adapter.touch(transaction.getValuesTransaction());
    }

    void refresh(core::PropertyAdapterBase& adapter) {
        const auto transaction = model->createPropertiesTransaction();
        adapter.refreshValue(transaction.getValuesTransaction());
    }

private:
    std::uint32_t m_nextAddress = FIRST_FREE_ADDRESS;
};

} // namespace deviceadaptertest
