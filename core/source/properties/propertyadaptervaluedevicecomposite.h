#pragma once

#include "properties/compositerecords.h"
#include "properties/propertyadaptervaluedevicesimple.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace core {

// The device adapter of a record property whose members are shown as properties of their own by component
// adapters. The whole record is read and written through the kind B; on top of that the record passes the
// transforms and validators the components registered, and the adapter remembers the record of its last queued
// write and the first good record read, so that a write of one member can start from a whole record
// (getCurrentCompositeValueForWrite). A member write never starts from the default record while the camera is
// readable: the other members would be overwritten with values nobody asked for. No virtual destructor. Bodies in
// properties/propertyadaptervaluedevicecomposite_impl.h.
template <typename T, template <typename> class B>
class PropertyAdapterValueDeviceComposite : public B<T> {
public:
    using typename B<T>::Transaction;
    using typename B<T>::Reader;
    using typename B<T>::Writer;
    using CompositeTransform = std::function<T(const T&, const Transaction&)>;
    using CompositeValidator = std::function<RankedValidationResult(const T&, const Transaction&)>;

    // The base's transform is always getTransformedValue; the default record is T().
    PropertyAdapterValueDeviceComposite(PropertyId propertyId,
                                        const PropertyAdapterBase::StatusFunction& statusFunction,
                                        const Properties::AdapterTaskCreator& taskCreator,
                                        const connection::AddressRanges& addressRanges, const Reader& reader,
                                        const Writer& writer);

    // The record through every composite transform, in order.
    T getTransformedValue(const T& value, const Transaction& transaction) const;
    // The record a member write starts from: the pending write, else the held record when it validates, else the
    // record read again now when that validates, else the default record while the property is not readable.
    // "Unable to write" when the record is not known yet or cannot be validated yet (also while the read again is
    // still queued), "Unable to write!" when the camera's record is an error or invalid: then only a write of the
    // whole record programs the camera.
    ValueResult<T> getCurrentCompositeValueForWrite(const Transaction& transaction);

    // The composite validators first (a rejection returns at once), then the typed adapter's check; the first
    // composite warning wins over the typed check's warning or OK, its rejection over the warning.
    RankedValidationResult validateValueForWrite(const T& value, const Transaction& transaction) const override;
    // Only on the read path: the first result is held; a later good record replaces a held error. Every read is
    // counted.
    void beforeValueUpdate(const OptionalResult<T>& result, const Transaction& transaction) override;
    // Records the pending value, then queues the kind's write.
    void addWriteTask(const T& value, const Transaction& transaction) override;

    // For the component adapters, while the model builds its adapters. Entries must not be empty.
    void addCompositeTransform(const CompositeTransform& transform) { m_compositeTransforms.push_back(transform); }
    void addCompositeValidator(const CompositeValidator& validator) { m_compositeValidators.push_back(validator); }
    const T& getDefaultValue() const { return m_defaultValue; }
    void setDefaultValue(const T& value) { m_defaultValue = value; }

protected:
    // The start record from a held record that validates; empty when it does not.
    std::optional<ValueResult<T>> startFromValidRecord(const T& record, const Transaction& transaction) const;
    // Reads the record again and starts from it when it validates.
    ValueResult<T> startFromRecordReadAgain(const Transaction& transaction);

    std::vector<CompositeTransform> m_compositeTransforms;
    std::vector<CompositeValidator> m_compositeValidators;
    std::optional<T> m_pendingWriteValue;
    OptionalResult<T> m_heldValue;
    T m_defaultValue;
    // Reads that reached beforeValueUpdate; tells whether a read asked for has run yet.
    std::uint64_t m_readCount = 0;
};

namespace detail {

// "Unable to write" / "composite value not ready", and / "not ready for validation"; no specific info.
VoidResult compositeValueNotReadyError();
VoidResult compositeNotReadyForValidationError();
// "Unable to write!" / "current record not valid: write the whole value"; no specific info.
VoidResult compositeRecordNotValidError();

} // namespace detail

} // namespace core

#define ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_COMPOSITE(...)                                                       \
    extern template class core::PropertyAdapterValueDeviceComposite<__VA_ARGS__, core::PropertyAdapterValueDeviceSimple>

// Every instance a record with a simple composite adapter needs.
#define ZAST_EXTERN_COMPOSITE_DEVICE_ADAPTER(...)                                                                      \
    ZAST_EXTERN_SIMPLE_DEVICE_ADAPTER(__VA_ARGS__);                                                                    \
    ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DEVICE_COMPOSITE(__VA_ARGS__)

ZAST_FOR_EACH_COMPOSITE_RECORD_TYPE(ZAST_EXTERN_COMPOSITE_DEVICE_ADAPTER);
