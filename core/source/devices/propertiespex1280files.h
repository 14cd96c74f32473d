#pragma once

// Documents of the second family's file store. Included only by the family's model sources and tests.

#include "properties/result.h"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

inline const std::string INVALID_PRESET_METADATA_ERROR{"Invalid preset metadata!"};

// One member of a decoded document as a T (std::uint64_t or std::string), converted as
// boost::json::value_to does: a whole floating number reads as an unsigned one.
template <typename T>
core::ValueResult<T> getPexPresetJsonValue(const boost::json::object& object, std::string_view key);

extern template core::ValueResult<std::uint64_t> getPexPresetJsonValue<std::uint64_t>(const boost::json::object&,
                                                                                      std::string_view);
extern template core::ValueResult<std::string> getPexPresetJsonValue<std::string>(const boost::json::object&,
                                                                                  std::string_view);

} // namespace core
