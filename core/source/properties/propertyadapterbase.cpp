/*
 * Computes and caches an adapter's access status from two inputs: what the status function grants
 * for the device type, and what an optional constraint function derives from the values of other
 * properties. A device change recomputes both, while a value change of a constraint source reuses
 * the stored device part. Both paths end in setStatus, which announces the change and resets the
 * cached value if it may no longer be read. Status queries touch the constraint sources before
 * they answer from the cache.
 */
#include "properties/propertyadapterbase.h"

#include "properties/propertydependencyvalidator.h"

namespace core {

namespace {

std::uint32_t bits(PropertyAdapterBase::Status status) {
    return static_cast<std::uint32_t>(status);
}

} // namespace

PropertyAdapterBase::PropertyAdapterBase(PropertyId propertyId, const StatusFunction& statusFunction)
    : m_propertyId(propertyId), m_statusFunction(statusFunction) {}

// The touch has to come first: a source that loads can announce a new value, and the slot
// connected to that signal recomputes m_status before it is returned here.
PropertyAdapterBase::Status PropertyAdapterBase::getStatus(const PropertyValues::Transaction& transaction) const {
    touchConstraintSources(transaction);
    return m_status;
}

bool PropertyAdapterBase::isReadable(const PropertyValues::Transaction& transaction) const {
    return isReadableStatus(getStatus(transaction));
}

bool PropertyAdapterBase::isWritable(const PropertyValues::Transaction& transaction) const {
    return isWritableStatus(getStatus(transaction));
}

// Compares with the named values instead of testing bit 0, so a number outside the enum, such as
// 5, does not count as readable.
bool PropertyAdapterBase::isReadableStatus(Status status) {
    return status == Status::READ_ONLY || status == Status::READ_WRITE;
}

bool PropertyAdapterBase::isWritableStatus(Status status) {
    return status == Status::WRITE_ONLY || status == Status::READ_WRITE;
}

// Asks the status function alone and leaves the constraint out, so an adapter can be active for a
// device type while its current status is INACTIVE.
bool PropertyAdapterBase::isActiveForDeviceType(const std::optional<DeviceType>& deviceType) const {
    return m_statusFunction && m_statusFunction(deviceType) != Status::INACTIVE;
}

void PropertyAdapterBase::updateStatusDeviceChanged(const std::optional<DeviceType>& deviceType,
                                                    const PropertyValues::Transaction& transaction) {
    if (!m_statusFunction) {
        return;
    }
    // Kept apart from m_status so that a later value change can combine it with a fresh constraint
    // without knowing the device type.
    m_deviceStatus = m_statusFunction(deviceType);
    setStatus(combineWithConstraint(m_deviceStatus, transaction), transaction);
}

// Until a device change has stored a device part, that part is INACTIVE and the result stays
// INACTIVE whatever the constraint gives.
void PropertyAdapterBase::updateStatusValueChanged(const PropertyValues::Transaction& transaction) {
    setStatus(combineWithConstraint(m_deviceStatus, transaction), transaction);
}

void PropertyAdapterBase::setStatusConstraintByValuesFunction(
    const ConstraintFunction& function, const std::vector<std::shared_ptr<PropertyAdapterBase>>& sources,
    const std::shared_ptr<PropertyValues>& values) {
    m_constraintFunction = function;
    if (&sources != &m_constraintSources) {
        m_constraintSources = sources;
    }
    // The slot gets its own copy of the indexes, so a changed source list takes effect only
    // through another call of this method.
    std::set<unsigned long> sourceIndexes;
    for (const auto& source : m_constraintSources) {
        if (source) {
            sourceIndexes.insert(source->getPropertyId().getInternalId());
        }
    }
    // Without a store there is no new connection whose assignment would end the old one, so it is
    // ended explicitly.
    if (!values) {
        m_constraintConnection.disconnect();
        return;
    }
    // Refers to the adapter without owning it: the scoped connection ends with the adapter.
    m_constraintConnection = values->propertyValueChangedSignal.connect(
        [this, sourceIndexes = std::move(sourceIndexes)](unsigned long registryIndex,
                                                         const PropertyValues::Transaction& transaction) {
            // The signal reports changes of other properties too; only those of the sources matter
            // here.
            if (sourceIndexes.contains(registryIndex)) {
                updateStatusValueChanged(transaction);
            }
        });
}

std::string PropertyAdapterBase::getValueAsString(const PropertyValues::Transaction& transaction) {
    touch(transaction);
    return transaction.getValueAsString(m_propertyId);
}

void PropertyAdapterBase::addDependencyValidator(const std::shared_ptr<PropertyDependencyValidator>& validator) {
    if (!validator) {
        return;
    }
    m_dependencyValidators.push_back(validator);
    for (const auto& propertyId : validator->getPropertyIds()) {
        if (propertyId != m_propertyId) {
            m_validationDependencyPropertyIds.insert(propertyId);
        }
    }
}

std::vector<RankedValidationResult> PropertyAdapterBase::getValueDependencyValidationResults() const {
    std::vector<RankedValidationResult> results;
    for (const auto& validator : m_dependencyValidators) {
        const auto& result = validator->getValidationResult();
        if (!result.getResult().isOk()) {
            results.push_back(result);
        }
    }
    return results;
}

void PropertyAdapterBase::addSubsidiaryAdaptersPropertyId(PropertyId propertyId) {
    m_subsidiaryAdaptersPropertyIds.insert(propertyId);
}

void PropertyAdapterBase::removeSubsidiaryAdaptersPropertyId(PropertyId propertyId) {
    m_subsidiaryAdaptersPropertyIds.erase(propertyId);
}

connection::AddressRanges PropertyAdapterBase::getAddressRanges() const {
    return connection::AddressRanges();
}

std::set<PropertyId> PropertyAdapterBase::getSourcePropertyIds() const {
    return std::set<PropertyId>();
}

void PropertyAdapterBase::setStatus(Status status, const PropertyValues::Transaction& transaction) {
    // Besides saving a repeated signal, this ends the recursion when a slot run from below arrives
    // at the same status again.
    if (status == m_status) {
        return;
    }
    // Stored before the reset, so that slots run by the reset already see the new status.
    m_status = status;
    if (!isReadableStatus(status)) {
        // The store announces the reset; its slots may change this adapter's status again.
        transaction.resetValue(m_propertyId);
    }
    // Sends the member, not the parameter. If a slot raised the status from INACTIVE to READ_WRITE
    // during the reset, the nested call has announced READ_WRITE, and this outer call repeats it
    // instead of ending on the outdated INACTIVE.
    statusChangedSignal(m_propertyId.getInternalId(), m_status);
}

PropertyAdapterBase::Status PropertyAdapterBase::combineWithConstraint(
    Status deviceStatus, const PropertyValues::Transaction& transaction) const {
    if (!m_constraintFunction) {
        return deviceStatus;
    }
    const Status constraint = m_constraintFunction(transaction);
    // Masking alone would let a number outside the enum through: 5 & 3 leaves bit 0 and would read
    // as READ_ONLY.
    if (bits(constraint) < 1 || bits(constraint) > 3) {
        return Status::INACTIVE;
    }
    // A constraint can only take access away: READ_WRITE (3) with READ_ONLY (1) gives READ_ONLY,
    // and READ_ONLY (1) with WRITE_ONLY (2) gives INACTIVE (0).
    return static_cast<Status>(bits(deviceStatus) & bits(constraint));
}

void PropertyAdapterBase::touchConstraintSources(const PropertyValues::Transaction& transaction) const {
    // By index: a source's load can run slots that replace this adapter's constraint.
    for (std::size_t index = 0; index < m_constraintSources.size(); ++index) {
        // The copied pointer keeps the source alive during its touch, even if a slot replaces the
        // list meanwhile.
        const auto source = m_constraintSources[index];
        if (source) {
            source->touch(transaction);
        }
    }
}

} // namespace core
