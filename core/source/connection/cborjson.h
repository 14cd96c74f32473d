#pragma once

// CBOR documents as boost::json trees. A CBOR byte string rides in a tree as the object
// {"type": "Buffer", "data": [one unsigned number per byte]}.

#include "properties/result.h"

#include <boost/json/value.hpp>
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::connection {

inline const std::string CBOR_CONVERSION_ERROR{"CBOR conversion error!"};
// Arrays and maps inside one another that a decoded document may hold.
inline constexpr std::size_t CBOR_MAX_NESTING_DEPTH = 64;

// The one CBOR item that fills the bytes exactly; tags are refused. Never throws.
core::ValueResult<boost::json::value> decodeCborJson(std::span<const std::uint8_t> bytes);
// Kind for kind; a byte string becomes its Buffer object. Throws std::runtime_error on a kind
// without counterpart.
boost::json::value nlohmannJsonToBoostJson(const nlohmann::json& value);
// The Buffer object of the bytes: "type" first, then "data" with uint64 numbers.
boost::json::object makeCborByteString(std::span<const std::uint8_t> bytes);

// The CBOR bytes of a tree; maps list their keys in ascending byte order. Never throws.
core::ValueResult<std::vector<std::uint8_t>> encodeCborJson(const boost::json::value& value);
// Kind for kind; an object of exactly the Buffer form becomes a byte string. Throws std::runtime_error.
nlohmann::json boostJsonToNlohmannJson(const boost::json::value& value);
// The byte string of an object of exactly the Buffer form (uint64 bytes only), else nothing.
std::optional<nlohmann::json> boostJsonBufferToNlohmannBinary(const boost::json::object& object);

// The bytes of a Buffer member of a decoded document; failures carry the caller's general message
// and name the member by key.
core::ValueResult<std::vector<std::uint8_t>> getCborByteString(const boost::json::value& value,
                                                                std::string_view generalError, std::string_view key);

} // namespace core::connection
