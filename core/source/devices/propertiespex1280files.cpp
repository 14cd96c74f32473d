#include "devices/propertiespex1280files.h"

#include "properties/utils.h"

#include <boost/json/object.hpp>
#include <boost/json/value_to.hpp>

#include <exception>

namespace core {

template <typename T>
core::ValueResult<T> getPexPresetJsonValue(const boost::json::object& object, std::string_view key) {
    const auto* member = object.if_contains(key);
    if (member == nullptr) {
        return core::ValueResult<T>::createError(INVALID_PRESET_METADATA_ERROR, utils::format("missing key: {}", key));
    }
    try {
        return core::ValueResult<T>(boost::json::value_to<T>(*member));
    } catch (const std::exception& error) {
        return core::ValueResult<T>::createError(INVALID_PRESET_METADATA_ERROR, error.what());
    }
}

template core::ValueResult<std::uint64_t> getPexPresetJsonValue<std::uint64_t>(const boost::json::object&,
                                                                               std::string_view);
template core::ValueResult<std::string> getPexPresetJsonValue<std::string>(const boost::json::object&,
                                                                           std::string_view);

} // namespace core
