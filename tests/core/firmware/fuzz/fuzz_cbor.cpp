// CBOR documents through the conversion to JSON trees and back.

#include "connection/cborjson.h"
#include "dizeze/fuzz/fuzzcheck.h"

#include <boost/json.hpp>

#include <span>

namespace {

// A decoded tree holds non-negative integers only as unsigned numbers.
void checkNumbers(const boost::json::value& value) {
    if (value.is_int64()) {
        ZAST_FUZZ_REQUIRE(value.get_int64() < 0);
    } else if (const auto* array = value.if_array()) {
        for (const auto& element : *array) {
            checkNumbers(element);
        }
    } else if (const auto* object = value.if_object()) {
        for (const auto& member : *object) {
            checkNumbers(member.value());
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto decoded = core::connection::decodeCborJson(std::span<const std::uint8_t>(data, size));
    if (!decoded.isOk()) {
        ZAST_FUZZ_REQUIRE(decoded.getGeneralErrorMessage() == core::connection::CBOR_CONVERSION_ERROR);
        return 0;
    }
    checkNumbers(decoded.getValue());
    // What was read writes back, and that reads and writes the same again (texts stay UTF-8 on the way).
    const auto encoded = core::connection::encodeCborJson(decoded.getValue());
    ZAST_FUZZ_REQUIRE(encoded.isOk());
    const auto again = core::connection::decodeCborJson(encoded.getValue());
    ZAST_FUZZ_REQUIRE(again.isOk());
    const auto encodedAgain = core::connection::encodeCborJson(again.getValue());
    ZAST_FUZZ_REQUIRE(encodedAgain.isOk() && encodedAgain.getValue() == encoded.getValue());
    return 0;
}
