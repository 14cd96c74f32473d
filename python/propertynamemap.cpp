/*
 * Builds the list and the lookup map of property names in one pass over the transaction's ids,
 * returning either both or an error.
 */
#include "python/propertynamemap.h"

#include "properties/utils.h"

namespace python {

core::ValueResult<PropertyNameMap> buildPropertyNameMap(const core::Properties::PropertiesTransaction& transaction,
                                     const std::set<std::type_index>& registeredTypes) {
    PropertyNameMap names;
    for (const core::PropertyId id : transaction.getAllProperyIds()) {
        if (id.isService()) {
            continue;
        }
        // Tested before the active and version checks, so an unregistered type fails the map even
        // when the property would have been left out.
        if (registeredTypes.count(std::type_index(transaction.getPropertyTypeInfo(id))) == 0) {
            return core::ValueResult<PropertyNameMap>::createError(
                "Property type is not registered!",
                utils::format("Property {} allowed but its type is not registered!", id.getIdString()));
        }
        if (!transaction.isPropertyActiveForCurrentDevice(id) || !transaction.isPropertyAllowedByVersion(id)) {
            continue;
        }
        // The list grows only when the map took the name, which keeps both free of duplicates and
        // equal in content.
        if (names.map.emplace(id.getIdString(), id).second) {
            names.ids.push_back(id.getIdString());
        }
    }
    return names;
}

} // namespace python
