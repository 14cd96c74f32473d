#pragma once

#include "connection/addressrange.h"
#include "properties/device.h"
#include "properties/propertyid.h"
#include "properties/propertyvalues.h"
#include "properties/result.h"

#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

namespace core {

class PropertyDependencyValidator;

// How one property is read, written, validated and shown, and whether it may be read or written now.
// No virtual destructor: adapters are made with std::make_shared of their concrete type.
class PropertyAdapterBase {
public:
    // Access bits: bit 0 readable, bit 1 writable.
    enum class Status : std::uint32_t { INACTIVE = 0, READ_ONLY = 1, WRITE_ONLY = 2, READ_WRITE = 3 };

    using StatusFunction = std::function<Status(const std::optional<DeviceType>&)>;
    using ConstraintFunction = std::function<Status(const PropertyValues::Transaction&)>;

    // Registry index and the status as it stands when the signal fires.
    boost::signals2::signal<void(unsigned long, Status)> statusChangedSignal;
    // Registry index, general and detail message of a finished write (an empty general message is success).
    boost::signals2::signal<void(unsigned long, const std::string&, const std::string&)> writeFinishedSignal;
    // Registry index of another property that should be loaded now.
    boost::signals2::signal<void(unsigned long)> touchRequestSignal;

    // Calls nothing: the adapter stays inactive until its status is recomputed.
    PropertyAdapterBase(PropertyId propertyId, const StatusFunction& statusFunction);
    PropertyAdapterBase(const PropertyAdapterBase&) = delete;
    PropertyAdapterBase& operator=(const PropertyAdapterBase&) = delete;

    PropertyId getPropertyId() const { return m_propertyId; }

    // These touch the constraint sources first, then answer from the cached status.
    Status getStatus(const PropertyValues::Transaction& transaction) const;
    bool isReadable(const PropertyValues::Transaction& transaction) const;
    bool isWritable(const PropertyValues::Transaction& transaction) const;

    static bool isReadableStatus(Status status);
    static bool isWritableStatus(Status status);

    // False without a status function; changes nothing.
    bool isActiveForDeviceType(const std::optional<DeviceType>& deviceType) const;
    // Without a status function nothing changes.
    void updateStatusDeviceChanged(const std::optional<DeviceType>& deviceType,
                                   const PropertyValues::Transaction& transaction);
    void updateStatusValueChanged(const PropertyValues::Transaction& transaction);

    // Replaces the constraint, its sources and its store subscription; computes nothing.
    // A value change of a source recomputes the status; the subscription does not keep this adapter alive.
    void setStatusConstraintByValuesFunction(const ConstraintFunction& function,
                                             const std::vector<std::shared_ptr<PropertyAdapterBase>>& sources,
                                             const std::shared_ptr<PropertyValues>& values);

    // Touches this adapter, then gives the store's text.
    std::string getValueAsString(const PropertyValues::Transaction& transaction);

    // A validator attached twice is listed twice.
    void addDependencyValidator(const std::shared_ptr<PropertyDependencyValidator>& validator);
    const std::vector<std::shared_ptr<PropertyDependencyValidator>>& getDependencyValidators() const {
        return m_dependencyValidators;
    }
    // Every stored outcome that is not OK, in attach order.
    std::vector<RankedValidationResult> getValueDependencyValidationResults() const;
    // The ids the validators watch, without this adapter's own id.
    const std::set<PropertyId>& getValidationDependencyPropertyIds() const {
        return m_validationDependencyPropertyIds;
    }

    void addSubsidiaryAdaptersPropertyId(PropertyId propertyId);
    void removeSubsidiaryAdaptersPropertyId(PropertyId propertyId);
    const std::set<PropertyId>& getSubsidiaryAdaptersPropertyIds() const { return m_subsidiaryAdaptersPropertyIds; }

    virtual const std::type_info& getTypeInfo() const = 0;
    virtual void touch(const PropertyValues::Transaction& transaction) = 0;
    virtual void invalidateValue(const PropertyValues::Transaction& transaction) = 0;
    virtual void refreshValue(const PropertyValues::Transaction& transaction) = 0;
    virtual VoidResult setValueAccording(PropertyAdapterBase* source,
                                         const PropertyValues::Transaction& transaction) = 0;
    virtual RankedValidationResult validateSourcePropertyValueForWrite(
        PropertyId source, const PropertyValues::Transaction& transaction) const = 0;
    virtual VoidResult getLastWriteResult() const = 0;
    // The camera memory the property occupies; none here.
    virtual connection::AddressRanges getAddressRanges() const;
    // The properties this one is computed from; none here.
    virtual std::set<PropertyId> getSourcePropertyIds() const;
    // Stores and announces a changed status; a status that is not readable drops the cached value first.
    virtual void setStatus(Status status, const PropertyValues::Transaction& transaction);

protected:
    ~PropertyAdapterBase() = default;

private:
    Status combineWithConstraint(Status deviceStatus, const PropertyValues::Transaction& transaction) const;
    void touchConstraintSources(const PropertyValues::Transaction& transaction) const;

    PropertyId m_propertyId;
    StatusFunction m_statusFunction;
    Status m_deviceStatus = Status::INACTIVE;
    ConstraintFunction m_constraintFunction;
    std::vector<std::shared_ptr<PropertyAdapterBase>> m_constraintSources;
    Status m_status = Status::INACTIVE;
    std::vector<std::shared_ptr<PropertyDependencyValidator>> m_dependencyValidators;
    std::set<PropertyId> m_validationDependencyPropertyIds;
    std::set<PropertyId> m_subsidiaryAdaptersPropertyIds;
    // Declared last, so it ends before anything its slot reads is destroyed.
    boost::signals2::scoped_connection m_constraintConnection;
};

} // namespace core
