/*
 * Gives tests a property whose value lives in one device address range. refreshValue() and
 * setValue() do not touch the device themselves but create tasks, and a task that runs stores its
 * outcome in the values transaction it is given. The optional transform is applied to values read
 * as well as to values set, so the stored value is in transformed form. A write's outcome is kept
 * for getLastWriteResult() and announced by a signal.
 */
#pragma once

#include "connection/addressrange.h"
#include "connection/deviceinterface.h"
#include "properties/properties.h"
#include "properties/propertyadaptervalue.h"
#include "properties/utils.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace testsupport {

// A simple device-backed adapter kind of the tests' own, over the hub's task creator: it reads and writes its
// one address range as a device task. Numbers lie in memory as on the host, a bool is one byte, a text fills
// the range and ends at the first zero byte. Made with std::make_shared.
template <typename T>
class DeviceTestAdapter final : public core::PropertyAdapterValue<T>,
                                public std::enable_shared_from_this<DeviceTestAdapter<T>> {
public:
    using Transaction = core::PropertyValues::Transaction;
    using StatusFunction = core::PropertyAdapterBase::StatusFunction;
    using Transform = std::function<T(const T&, const Transaction&)>;

    // No task may be created in here, since weak_from_this() stays empty until a shared_ptr owns
    // the object.
    DeviceTestAdapter(core::PropertyId propertyId, const StatusFunction& statusFunction,
                      const core::Properties::AdapterTaskCreator& taskCreator, core::connection::AddressRange range,
                      Transform transform = nullptr)
        : core::PropertyAdapterValue<T>(propertyId, statusFunction),
          m_taskCreator(taskCreator),
          m_range(range),
          m_transform(std::move(transform)) {}

    void refreshValue(const Transaction& transaction) override {
        if (!this->isReadable(transaction)) {
            return;
        }
        addReadTask();
        this->touchDependentProperties(transaction);
    }

    // Ok means that the value was accepted or is already stored, not that it was written, since
    // the write happens in the task. The transform comes before validation, so the check applies
    // to what would be sent.
    core::VoidResult setValue(const T& value, const Transaction& transaction) override {
        if (!this->isWritable(transaction)) {
            return core::VoidResult::createError(
                "Unable to write!",
                utils::format("adapter in non-writable mode - property: {}", this->getPropertyId().getIdString()));
        }
        const T candidate = m_transform ? m_transform(value, transaction) : value;
        const auto check = this->validateValueForWrite(candidate, transaction);
        if (!check.isAcceptable()) {
            return check.getResult();
        }
        const auto cached = transaction.getValue<T>(this->getPropertyId());
        // Only a good cached value can make the write unnecessary; after a failed read, or with
        // nothing cached, the value is sent. On a match no task is made, so the last write result
        // stays as it is and no finished signal follows.
        if (cached.has_value() && cached->isOk() && cached->hasValue() && cached->getValue() == candidate) {
            return core::VoidResult::createOk();
        }
        addWriteTask(candidate);
        return core::VoidResult::createOk();
    }

    core::VoidResult getLastWriteResult() const override { return m_lastWriteResult; }
    core::connection::AddressRanges getAddressRanges() const override {
        return core::connection::AddressRanges(m_range);
    }

    // The task holds a weak pointer and does not keep the adapter alive: if it runs after the
    // adapter is gone, it leaves the device alone and reports Ok.
    void addReadTask() {
        m_taskCreator.createTaskSimpleRead(
            getAddressRanges(), [self = this->weak_from_this()](core::connection::IDeviceInterface* device,
                                                                const auto& getTransaction) {
                const auto adapter = self.lock();
                if (!adapter) {
                    return core::VoidResult::createOk();
                }
                const auto result = adapter->read(device);
                // The handle from getTransaction() is a temporary that lives until the end of this
                // statement, which covers the store. It is taken only after the device read.
                adapter->updateValueAfterRead(result, getTransaction().getValuesTransaction());
                return core::VoidResult::createFromError(result);
            });
    }

    void addWriteTask(const T& value) {
        m_taskCreator.createTaskSimpleWrite(
            getAddressRanges(), [self = this->weak_from_this(), value](core::connection::IDeviceInterface* device,
                                                                       const auto& getTransaction) {
                const auto adapter = self.lock();
                if (!adapter) {
                    return core::VoidResult::createOk();
                }
                const auto result = adapter->write(device, value);
                // Held for the whole store: under a queued manager the handle owns the store transaction.
                const auto results = getTransaction();
                const auto& transaction = results.getValuesTransaction();
                // After a failed write the device may hold the old value, the new one or part of
                // it, so it is read back and the stored value follows the device.
                if (!result.isOk()) {
                    adapter->updateValueAfterRead(adapter->read(device), transaction);
                }
                adapter->updateValueAfterWrite(result, value, transaction);
                return result;
            });
    }

private:
    // Both ends belong to the range: 0x10 to 0x13 gives 4.
    std::size_t size() const { return static_cast<std::size_t>(m_range.last) - m_range.first + 1; }

    core::ValueResult<T> read(core::connection::IDeviceInterface* device) const {
        std::vector<unsigned char> bytes(size(), 0);
        const auto result = device->readData(bytes, m_range.first, core::ProgressTask());
        if (!result.isOk()) {
            return core::ValueResult<T>::createFromError(result);
        }
        if constexpr (std::is_same_v<T, std::string>) {
            // With no zero byte in the range, find returns the end and the text takes all of it.
            return std::string(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0));
        } else if constexpr (std::is_same_v<T, bool>) {
            return bytes.front() != 0;
        } else {
            static_assert(std::is_trivially_copyable_v<T>);
            T value;
            // The range has to span at least sizeof(T) bytes, because exactly that many are copied
            // whatever its length.
            std::memcpy(&value, bytes.data(), sizeof(T));
            return value;
        }
    }

    core::VoidResult write(core::connection::IDeviceInterface* device, const T& value) const {
        std::vector<unsigned char> bytes(size(), 0);
        if constexpr (std::is_same_v<T, std::string>) {
            // The buffer starts as zeros, so in a range of 4 the text ab is written as 61 62 00
            // 00, which also clears an older, longer text. A text that does not fit is cut to the
            // range.
            std::copy_n(value.begin(), std::min(value.size(), bytes.size()), bytes.begin());
        } else if constexpr (std::is_same_v<T, bool>) {
            bytes.front() = value ? 1 : 0;
        } else {
            std::memcpy(bytes.data(), &value, sizeof(T));
        }
        return device->writeData(bytes, m_range.first, core::ProgressTask());
    }

    void updateValueAfterRead(const core::ValueResult<T>& read, const Transaction& transaction) {
        if (!this->isReadable(transaction)) {
            return;
        }
        // A failed read is stored as it is, so its error replaces the old value. A value that was
        // read but fails validation is stored as the validation error instead.
        core::OptionalResult<T> result(read);
        if (read.isOk()) {
            const T value = m_transform ? m_transform(read.getValue(), transaction) : read.getValue();
            const auto check = this->validateValue(value, transaction);
            result = check.isOk() ? core::OptionalResult<T>(core::ValueResult<T>(value))
                                  : core::OptionalResult<T>(core::ValueResult<T>::createFromError(check));
        }
        store(result, transaction);
    }

    void updateValueAfterWrite(const core::VoidResult& result, const T& value, const Transaction& transaction) {
        // The written value is stored without being read back. If the property is not readable,
        // its stored value stays untouched.
        if (result.isOk() && this->isReadable(transaction)) {
            store(core::OptionalResult<T>(core::ValueResult<T>(value)), transaction);
        }
        // Set before the signal, so that a handler asking getLastWriteResult() gets the result of
        // this write.
        m_lastWriteResult = result;
        this->writeFinishedSignal(this->getPropertyId().getInternalId(), result.getGeneralErrorMessage(),
                                  result.getDetailErrorMessage());
    }

    void store(const core::OptionalResult<T>& result, const Transaction& transaction) {
        this->beforeValueUpdate(result, transaction);
        transaction.setValue(this->getPropertyId(), result);
    }

    core::Properties::AdapterTaskCreator m_taskCreator;
    core::connection::AddressRange m_range;
    Transform m_transform;
    core::VoidResult m_lastWriteResult = core::VoidResult::createOk();
};

} // namespace testsupport
