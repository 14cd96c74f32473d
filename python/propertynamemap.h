#pragma once

// The names of the properties a script can use now, from one properties transaction.

#include "properties/properties.h"
#include "properties/propertyid.h"
#include "properties/result.h"

#include <map>
#include <set>
#include <string>
#include <typeindex>
#include <vector>

namespace python {

struct PropertyNameMap {
    // In ascending id order.
    std::vector<std::string> ids;
    std::map<std::string, core::PropertyId> map;
};

// Walks every id of the transaction's model, service ids skipped; an id enters when it is active for the current
// device and allowed by version, and a repeated id string keeps its first id. A non-service id whose value type
// is not among the registered ones fails the whole map with "Property type is not registered!".
core::ValueResult<PropertyNameMap> buildPropertyNameMap(const core::Properties::PropertiesTransaction& transaction,
                                     const std::set<std::type_index>& registeredTypes);

} // namespace python
