#pragma once

#include "properties/propertyadapterbase.h"
#include "properties/propertyvalue.h"

#include <typeinfo>

namespace core {

// The typed layer of the adapters: loads the property on demand, hands out its cached result and judges
// candidate values. How a value is obtained or written belongs to the concrete kinds.
// No virtual destructor; bodies in properties/propertyadaptervalue_impl.h.
template <typename T>
class PropertyAdapterValue : public PropertyAdapterBase {
public:
    using ValueType = T;

    PropertyAdapterValue(PropertyId propertyId, const StatusFunction& statusFunction);

    // The identity of T itself, whatever the adapter kind.
    const std::type_info& getTypeInfo() const override;
    // Reloads when nothing is cached or a retried device error is, that one not on a lost link; never waits for the
    // reload.
    void touch(const PropertyValues::Transaction& transaction) override;
    // Reloads whatever is cached; the old result stays until the new one is stored.
    void invalidateValue(const PropertyValues::Transaction& transaction) override;
    // Writes the source's value through this adapter's setValue; a source of another value type is an error.
    // The same for every adapter kind.
    VoidResult setValueAccording(PropertyAdapterBase* source,
                                 const PropertyValues::Transaction& transaction) final;
    // Judges the source's cached result as a new value of this property; touches nothing.
    RankedValidationResult validateSourcePropertyValueForWrite(
        PropertyId source, const PropertyValues::Transaction& transaction) const final;

    // Touches, then gives a copy of the cached result.
    virtual OptionalResult<T> getValue(const PropertyValues::Transaction& transaction);
    virtual VoidResult setValue(const T& value, const PropertyValues::Transaction& transaction) = 0;
    // The value's own validator first, then every dependency rule in attach order.
    virtual RankedValidationResult validateValueForWrite(const T& value,
                                                         const PropertyValues::Transaction& transaction) const;
    virtual VoidResult validateValue(const T& value, const PropertyValues::Transaction& transaction) const;
    // Called with a new result just before it replaces the cached one.
    virtual void beforeValueUpdate(const OptionalResult<T>& result, const PropertyValues::Transaction& transaction);

    // Asks for every unloaded input of the dependency rules to be loaded.
    void touchDependentProperties(const PropertyValues::Transaction& transaction) const;

protected:
    ~PropertyAdapterValue() = default;

    // The stored value of this property, null when it is missing or of another value type.
    const PropertyValue<T>* findPropertyValue(const PropertyValues::Transaction& transaction) const;
};

namespace detail {

// Whether touch reloads over this cached result: nothing cached, or a device error that may pass.
bool isReloadedByTouch(const Result* cached);
void touchDependentProperties(const PropertyAdapterBase& adapter, const PropertyValues::Transaction& transaction);
VoidResult sourceTypeMismatchError(PropertyId target, PropertyId source);
VoidResult unknownSourceValueError(PropertyId target);
RankedValidationResult invalidSourceValue(PropertyId source, const Result* sourceError);

} // namespace detail

} // namespace core

#define ZAST_EXTERN_PROPERTY_ADAPTER_VALUE(...) extern template class core::PropertyAdapterValue<__VA_ARGS__>

ZAST_FOR_EACH_BASIC_VALUE_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE);
ZAST_FOR_EACH_PLAIN_VALUE_TYPE(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE(core::Baudrate::Item);
