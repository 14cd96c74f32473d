#pragma once

#include "properties/propertyadaptervalue.h"
#include "properties/propertyadaptervaluedevice.h"

#include <boost/signals2/connection.hpp>

#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace core {

// A property computed from other properties' cached values, never read from or written to the camera. The value
// is recomputed inside the transaction in which a source's cached result changes; reading it only loads the
// sources. Without any source nothing would ever announce a change, so it is computed whenever it is read or
// refreshed. Every write is refused. No virtual destructor; bodies in properties/propertyadaptervaluederived_impl.h.
template <typename T>
class PropertyAdapterValueDerived : public PropertyAdapterValue<T> {
public:
    using Transaction = PropertyValues::Transaction;
    using StatusFunction = PropertyAdapterBase::StatusFunction;
    using SourceAdapters = std::vector<std::shared_ptr<PropertyAdapterBase>>;

    // Registers this property as a subsidiary of every source and follows the store's changes.
    PropertyAdapterValueDerived(PropertyId propertyId, const StatusFunction& statusFunction,
                                const std::shared_ptr<PropertyValues>& values, const SourceAdapters& sourceAdapters);

    // Refreshes every source, whatever this property's own status; without sources it computes the value.
    // Both this and getValue stop at the first source that fails once the link is lost (endsReadAtLostLink).
    void refreshValue(const Transaction& transaction) override;
    VoidResult getLastWriteResult() const override;
    // The sources and, recursively, what they are computed from.
    std::set<PropertyId> getSourcePropertyIds() const override;
    // Touches the sources, then gives the cached result; computes it itself only when there is no source.
    // Stopped at a lost link with nothing cached, it gives that source's error.
    OptionalResult<T> getValue(const Transaction& transaction) override;
    VoidResult setValue(const T& value, const Transaction& transaction) override;

    // The value that follows from the sources' cached results; the ids are the sources' in list order.
    virtual OptionalResult<T> getValueFromSourceProperties(const std::vector<PropertyId>& sourceIds,
                                                           const Transaction& transaction) const = 0;

protected:
    ~PropertyAdapterValueDerived();

    const SourceAdapters& getSourceAdapters() const { return m_sourceAdapters; }
    void addSourceAdapter(const std::shared_ptr<PropertyAdapterBase>& adapter);
    // Drops the first entry that is this very adapter; another adapter leaves the list as it is.
    void removeSourceAdapter(const std::shared_ptr<PropertyAdapterBase>& adapter);
    // Drops the group's adapters from the sources, then keeps the replacement and appends it; computes nothing.
    template <typename A>
    void replaceSourceAdapters(std::vector<std::shared_ptr<A>>& group,
                               const std::vector<std::shared_ptr<A>>& replacement) {
        for (const auto& adapter : group) {
            removeSourceAdapter(adapter);
        }
        group = replacement;
        for (const auto& adapter : group) {
            addSourceAdapter(adapter);
        }
    }

private:
    void onValueChanged(unsigned long internalId, const Transaction& transaction);
    // Computes the value from the sources, checks it with the stored value's validator and stores it.
    void storeValueFromSources(const Transaction& transaction);
    // The sourceless case of refreshValue and getValue.
    void storeValueWithoutSources(const Transaction& transaction);

    SourceAdapters m_sourceAdapters;
    // Declared last, so the slot is gone before anything it uses.
    boost::signals2::scoped_connection m_valueChangedConnection;
};

// A derived value of one source, computed by the model's conversion.
template <typename T, typename S>
class PropertyAdapterValueDerivedFrom1 final : public PropertyAdapterValueDerived<T> {
public:
    using Transaction = PropertyValues::Transaction;
    using Conversion = std::function<OptionalResult<T>(const OptionalResult<S>&, const Transaction&)>;

    PropertyAdapterValueDerivedFrom1(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                     const std::shared_ptr<PropertyValues>& values,
                                     const std::shared_ptr<PropertyAdapterValue<S>>& source,
                                     const Conversion& conversion);

    // The source's cached result, not touched, as it is; the conversion decides about empty and failed ones.
    OptionalResult<T> getValueFromSourceProperties(const std::vector<PropertyId>& sourceIds,
                                                   const Transaction& transaction) const override;

private:
    Conversion m_conversion;
};

// A derived value of two sources, computed by the model's conversion.
template <typename T, typename S, typename U>
class PropertyAdapterValueDerivedFrom2 final : public PropertyAdapterValueDerived<T> {
public:
    using Transaction = PropertyValues::Transaction;
    using Conversion =
        std::function<OptionalResult<T>(const OptionalResult<S>&, const OptionalResult<U>&, const Transaction&)>;

    PropertyAdapterValueDerivedFrom2(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                     const std::shared_ptr<PropertyValues>& values,
                                     const std::shared_ptr<PropertyAdapterValue<S>>& first,
                                     const std::shared_ptr<PropertyAdapterValue<U>>& second,
                                     const Conversion& conversion);

    OptionalResult<T> getValueFromSourceProperties(const std::vector<PropertyId>& sourceIds,
                                                   const Transaction& transaction) const override;

private:
    Conversion m_conversion;
};

namespace detail {

// "Unable to write!" / "derived value cannot be written - property: {}".
VoidResult derivedValueWriteRefusedError(PropertyId propertyId);
// Whether a read over many sources ends at this one: it holds an error and the store finds the link lost. Each
// further source would only wait out its own attempts, and the connection ends with the transaction anyway.
bool endsReadAtLostLink(PropertyId source, const PropertyValues::Transaction& transaction);

} // namespace detail

} // namespace core

#define ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED(...)                                                               \
    extern template class core::PropertyAdapterValueDerived<__VA_ARGS__>
#define ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_1(...)                                                        \
    extern template class core::PropertyAdapterValueDerivedFrom1<__VA_ARGS__>
#define ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_2(...)                                                        \
    extern template class core::PropertyAdapterValueDerivedFrom2<__VA_ARGS__>

ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED(std::string);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED(double);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_1(std::string, std::string);
ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_DERIVED_FROM_2(double, unsigned int, unsigned int);
