#pragma once

#include "properties/propertyadapterarticlenumber.h"
#include "properties/propertyadaptervalue.h"
#include "properties/propertyadaptervaluedevicecomposite.h"

#include <boost/signals2/connection.hpp>

#include <memory>
#include <set>

namespace core {

// One member of a composite record shown as a property of its own. It has no device access: its value follows
// the composite's cached record, reading it loads the composite, and writing it writes the whole record through
// the composite with this member replaced. It registers a member transform and a member validator with the
// composite, which apply this property's checks to its member whenever a whole record is read or written.
// Bodies in properties/propertyadaptervaluecomponent_impl.h.
template <typename T, typename C>
class PropertyAdapterValueComponent : public PropertyAdapterValue<T> {
public:
    using Transaction = PropertyValues::Transaction;
    using Record = typename C::ValueType;
    using Member = ValueResult<T> Record::*;

    // Puts the default value into the composite's default record and registers this id as its subsidiary.
    PropertyAdapterValueComponent(PropertyId propertyId, const PropertyAdapterBase::StatusFunction& statusFunction,
                                  const std::shared_ptr<PropertyValues>& values,
                                  const std::shared_ptr<C>& compositeAdapter, Member member, const T& defaultValue);
    // Removes the subsidiary id; the member transform and validator stay with the composite and do nothing.
    virtual ~PropertyAdapterValueComponent();

    // Loads the composite, then gives this property's cached value.
    OptionalResult<T> getValue(const Transaction& transaction) override;
    // Writes the composite's current record with the member replaced; the value is cached once the composite's is.
    VoidResult setValue(const T& value, const Transaction& transaction) override;
    void refreshValue(const Transaction& transaction) override;
    // The composite's.
    VoidResult getLastWriteResult() const override;
    // The composite and what it is computed from.
    std::set<PropertyId> getSourcePropertyIds() const override;

private:
    // The liveness token of the functions registered with the composite.
    struct Self {
        PropertyAdapterValueComponent* component;
    };

    void onValueChanged(unsigned long internalId, const Transaction& transaction);
    Record transformMember(const Record& record, const Transaction& transaction) const;
    RankedValidationResult validateMember(const Record& record, const Transaction& transaction) const;

    std::shared_ptr<C> m_compositeAdapter;
    Member m_member;
    std::shared_ptr<Self> m_self;
    // Declared last, so the slot is gone before anything it uses.
    boost::signals2::scoped_connection m_valueChangedConnection;
};

} // namespace core

#define ZAST_FOR_EACH_COMPONENT_ADAPTER(X)                                                                            \
    X(unsigned int, core::PropertyAdapterValueDeviceComposite<core::Conbright, core::PropertyAdapterValueDeviceSimple>); \
    X(bool, core::PropertyAdapterValueDeviceComposite<core::ImageFlip, core::PropertyAdapterValueDeviceSimple>);     \
    X(core::Sensor::Item, core::PropertyAdapterArticleNumber);                                                        \
    X(core::Core::Item, core::PropertyAdapterArticleNumber);                                                          \
    X(core::DetectorSensitivity::Item, core::PropertyAdapterArticleNumber);                                           \
    X(core::Focus::Item, core::PropertyAdapterArticleNumber);                                                         \
    X(core::Framerate::Item, core::PropertyAdapterArticleNumber)

#define ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_COMPONENT(...)                                                             \
    extern template class core::PropertyAdapterValueComponent<__VA_ARGS__>

ZAST_FOR_EACH_COMPONENT_ADAPTER(ZAST_EXTERN_PROPERTY_ADAPTER_VALUE_COMPONENT);
