#include "python/coremanager.h"

#include "properties/utils.h"
#include "python/resultexit.h"

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <utility>

namespace python {

std::map<std::type_index, CoreManager::PropertyTypeData> CoreManager::m_typeMap;

CoreManager::PropertyTypeData::PropertyTypeData(const std::string& typeName, Description description, Getter getter,
                                                Getter minAndMaxValidValuesGetter, Setter setter,
                                                SetterAndConfirm setterAndConfirm)
    : typeName(typeName),
      description(std::move(description)),
      getter(std::move(getter)),
      minAndMaxValidValuesGetter(std::move(minAndMaxValidValuesGetter)),
      setter(std::move(setter)),
      setterAndConfirm(std::move(setterAndConfirm)) {}

std::map<std::type_index, CoreManager::PropertyTypeData>& CoreManager::getTypeMap() {
    return m_typeMap;
}

namespace {

const CoreManager::PropertyTypeData& registered(const std::type_info& type) {
    const auto found = CoreManager::getTypeMap().find(std::type_index(type));
    if (found == CoreManager::getTypeMap().end()) {
        throw std::out_of_range("map::at:  key not found");
    }
    return found->second;
}

} // namespace

std::string CoreManager::describePropertyType(core::PropertyId id, const Transaction& transaction) {
    auto text = utils::format("Type: {}", registered(transaction.getPropertyTypeInfo(id)).typeName);
    if (!id.getInfo().empty()) {
        text += utils::format(" | Info: {}", id.getInfo());
    }
    return text;
}

void CoreManager::raiseInvalidValueType(const std::type_info& type, const char* castError) {
    verifyVoidResult(core::VoidResult::createError(
        utils::format("Invalid value type (expected type: {})", registered(type).typeName),
        utils::format("cast error: {}", castError)));
    throw std::logic_error("unreachable");
}

} // namespace python
