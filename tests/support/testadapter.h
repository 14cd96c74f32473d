#pragma once

#include "connection/addressrange.h"
#include "properties/propertyadaptervalue.h"
#include "properties/utils.h"

#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace testsupport {

// An adapter kind of the tests' own. refreshValue counts its calls and stores the next scripted
// result at once, as a direct read would; setValue checks and stores the value as a successful write.
template <typename T>
class TestAdapter final : public core::PropertyAdapterValue<T> {
public:
    using Transaction = core::PropertyValues::Transaction;
    using StatusFunction = core::PropertyAdapterBase::StatusFunction;
    using Status = core::PropertyAdapterBase::Status;

    TestAdapter(core::PropertyId propertyId, const StatusFunction& statusFunction)
        : core::PropertyAdapterValue<T>(propertyId, statusFunction) {}

    // A status function that answers this status for every device type, known or not.
    static StatusFunction fixedStatus(Status status) {
        return [status](const std::optional<core::DeviceType>&) { return status; };
    }

    // Results stored by the next reads, in order; once they are used up, the repeated result (if any).
    void scriptRead(core::OptionalResult<T> result) { m_scriptedReads.push_back(std::move(result)); }
    void setRepeatedRead(core::OptionalResult<T> result) { m_repeatedRead = std::move(result); }
    // Runs at the start of every refreshValue, after the count.
    void setRefreshHook(std::function<void(const Transaction&)> hook) { m_refreshHook = std::move(hook); }
    int getRefreshCount() const { return m_refreshCount; }

    // The outcome of the next writes; OK until set.
    void setWriteResult(core::VoidResult result) { m_writeResult = std::move(result); }
    const std::vector<T>& getWrittenValues() const { return m_writtenValues; }

    void setAddressRanges(const core::connection::AddressRanges& ranges) { m_addressRanges = ranges; }

    void refreshValue(const Transaction& transaction) override {
        ++m_refreshCount;
        if (m_refreshHook) {
            m_refreshHook(transaction);
        }
        std::optional<core::OptionalResult<T>> next;
        if (!m_scriptedReads.empty()) {
            next = std::move(m_scriptedReads.front());
            m_scriptedReads.pop_front();
        } else if (m_repeatedRead) {
            next = m_repeatedRead;
        }
        if (next) {
            store(*next, transaction);
        }
    }

    core::VoidResult setValue(const T& value, const Transaction& transaction) override {
        if (!this->isWritable(transaction)) {
            return core::VoidResult::createError(
                "Unable to write!",
                utils::format("adapter in non-writable mode - property: {}", this->getPropertyId().getIdString()));
        }
        const auto check = this->validateValueForWrite(value, transaction);
        if (!check.isAcceptable()) {
            return check.getResult();
        }
        m_writtenValues.push_back(value);
        m_lastWriteResult = m_writeResult;
        if (m_lastWriteResult.isOk()) {
            store(core::OptionalResult<T>(core::ValueResult<T>(value)), transaction);
        }
        this->writeFinishedSignal(this->getPropertyId().getInternalId(), m_lastWriteResult.getGeneralErrorMessage(),
                                  m_lastWriteResult.getDetailErrorMessage());
        return core::VoidResult::createOk();
    }

    core::VoidResult getLastWriteResult() const override { return m_lastWriteResult; }
    core::connection::AddressRanges getAddressRanges() const override { return m_addressRanges; }

private:
    void store(const core::OptionalResult<T>& result, const Transaction& transaction) {
        this->beforeValueUpdate(result, transaction);
        transaction.setValue(this->getPropertyId(), result);
    }

    std::deque<core::OptionalResult<T>> m_scriptedReads;
    std::optional<core::OptionalResult<T>> m_repeatedRead;
    std::function<void(const Transaction&)> m_refreshHook;
    int m_refreshCount = 0;
    core::VoidResult m_writeResult = core::VoidResult::createOk();
    core::VoidResult m_lastWriteResult = core::VoidResult::createOk();
    std::vector<T> m_writtenValues;
    core::connection::AddressRanges m_addressRanges;
};

} // namespace testsupport
