#pragma once

#include "properties/device.h"
#include "properties/propertyvalue.h"

#include <map>
#include <string>
#include <type_traits>

namespace core {

// An enumeration-valued property: only the items of its map are valid, and an item's text is its display text.
// Never copied or moved: its validator points back at the object. Bodies in properties/propertyvalueenum_impl.h.
template <typename T>
class PropertyValueEnum : public PropertyValue<T> {
    static_assert(std::is_enum_v<T>, "the items of an enumeration struct");

public:
    using ItemMap = std::map<T, std::string>;
    using typename PropertyValue<T>::Validator;

    // The extra validator is asked only about items of the map.
    PropertyValueEnum(PropertyId propertyId, const ItemMap& items, const Validator& validator);

    std::string convertToString(const OptionalResult<T>& value) const override;

private:
    VoidResult validateItem(const T& item, const Validator& extraValidator) const;

    ItemMap m_items;
};

} // namespace core

#define ZAST_EXTERN_PROPERTY_VALUE_ENUM(...)                                                                          \
    ZAST_EXTERN_PROPERTY_VALUE(__VA_ARGS__);                                                                         \
    extern template class core::PropertyValueEnum<__VA_ARGS__>

ZAST_EXTERN_PROPERTY_VALUE_ENUM(core::Baudrate::Item);
