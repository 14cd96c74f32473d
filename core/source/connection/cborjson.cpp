/*
 * Converts between CBOR bytes and boost::json trees, with an nlohmann::json tree as the step in
 * between. Decoding first scans the raw bytes for items the nlohmann reader would accept but
 * alter, then lets the reader feed a depth-limited builder, and last converts the finished tree.
 * Encoding converts the other way and serialises the result. JSON has no byte string, so both
 * directions map it to and from the Buffer object, which getCborByteString unpacks for callers.
 * Exceptions thrown on the way become error results in decodeCborJson and encodeCborJson.
 */
#include "connection/cborjson.h"

#include "properties/utils.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <limits>
#include <stdexcept>
#include <utility>

namespace core::connection {

namespace {

const std::string BUFFER_TYPE{"Buffer"};

// Builds the parsed tree from the reader's events like the library's own DOM parser (a repeated key
// keeps its last value), but refuses to open a container deeper than CBOR_MAX_NESTING_DEPTH, so
// neither the reader nor the conversion recurses further than that.
class BoundedDomBuilder {
public:
    using json = nlohmann::json;

    // The tree grows in place inside `root`, which must outlive the builder.
    explicit BoundedDomBuilder(json& root) : m_root(root) {}

    bool null() {
        handleValue(nullptr);
        return true;
    }
    bool boolean(bool value) {
        handleValue(value);
        return true;
    }
    bool number_integer(json::number_integer_t value) {
        handleValue(value);
        return true;
    }
    bool number_unsigned(json::number_unsigned_t value) {
        handleValue(value);
        return true;
    }
    bool number_float(json::number_float_t value, const json::string_t&) {
        handleValue(value);
        return true;
    }
    bool string(json::string_t& value) {
        handleValue(std::move(value));
        return true;
    }
    bool binary(json::binary_t& value) {
        handleValue(std::move(value));
        return true;
    }
    bool start_object(std::size_t) {
        open(json::value_t::object);
        return true;
    }
    bool key(json::string_t& value) {
        // operator[] adds a null for a new key and finds the old slot for a repeated one, so the
        // value that follows overwrites it.
        m_objectElement = &(*m_stack.back())[value];
        return true;
    }
    bool end_object() {
        m_stack.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open(json::value_t::array);
        return true;
    }
    bool end_array() {
        m_stack.pop_back();
        return true;
    }
    // Throws because decodeCborJson does not look at sax_parse's result: returning false would
    // pass a partial tree off as a success.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        throw std::runtime_error(error.what());
    }

private:
    void open(json::value_t kind) {
        // Tested before the push, so 64 containers may be open at once and the 65th throws.
        if (m_stack.size() >= CBOR_MAX_NESTING_DEPTH) {
            throw std::runtime_error(utils::format("nesting depth above {}", CBOR_MAX_NESTING_DEPTH));
        }
        // A json made from a value_t is an empty value of that kind, so handleValue can place a
        // container like a scalar and return where it now lives.
        m_stack.push_back(handleValue(kind));
    }

    // Puts a value where the reader stands: at the root, at the end of the innermost array, or in
    // the slot of the last key. The returned pointer is the value's place in the tree.
    template <typename Value>
    json* handleValue(Value&& value) {
        if (m_stack.empty()) {
            m_root = json(std::forward<Value>(value));
            return &m_root;
        }
        json* top = m_stack.back();
        if (top->is_array()) {
            auto& array = top->get_ref<json::array_t&>();
            array.emplace_back(std::forward<Value>(value));
            return &array.back();
        }
        *m_objectElement = json(std::forward<Value>(value));
        return m_objectElement;
    }

    json& m_root;
    // The open containers, outermost first. An array can move its elements when it grows, but it
    // grows only while it is the innermost open container, so no pointer held here is to an
    // element that moves.
    std::vector<json*> m_stack;
    // Slot of the latest key. A nested object overwrites it, which does no harm: the outer
    // object's next value comes after a key of its own.
    json* m_objectElement = nullptr;
};

// Whether the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::span<const std::uint8_t> text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::uint8_t lead = text[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // Only the second byte's range depends on the lead. E0 and F0 raise the lower bound
        // against overlong forms, ED cuts the upper one against surrogates and F4 cuts it at
        // U+10FFFF. ED A0 80, which would be U+D800, fails because A0 is above 9F.
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        // C0 and C1 are left out since they could only start overlong forms of ASCII; they end in
        // the last branch, as does a continuation byte without a lead.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The length test comes first, so a sequence cut off by the end of the text is refused
        // before its second byte is read.
        if (text.size() - i < length || text[i + 1] < low || text[i + 1] > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            if (text[i + k] < 0x80 || text[i + k] > 0xBF) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Walks the items of the first data item without recursion and finds what the library's reader would
// accept but turn into other data: a negative integer below -2^63 (it wraps), a text string that is not
// UTF-8, and a chunk of an indefinite-length string that is not a definite-length string of the same type
// (the reader recurses into it). Everything else that is malformed is left to the reader, which refuses it.
std::optional<std::string> findMisreadItem(std::span<const std::uint8_t> bytes) {
    constexpr std::uint64_t INDEFINITE = std::numeric_limits<std::uint64_t>::max();
    struct Open {
        std::uint64_t left; // items still to come, INDEFINITE until the break
        int stringMajor;    // the major type of an indefinite-length string, else -1
    };
    // Takes the place of a call stack: the arrays, maps and indefinite-length strings still being
    // read, innermost last.
    std::vector<Open> open;
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t start = at;
        const std::uint8_t initial = bytes[at++];
        // The top three bits are the major type, the low five the argument or its size. 0x19 is
        // major 0 with info 25: an unsigned number held in the next two bytes.
        const int major = initial >> 5;
        const std::uint8_t info = initial & 0x1F;
        const bool inString = !open.empty() && open.back().stringMajor >= 0;
        // The break must be tested before the string chunks, because its bits read as major 7 with
        // info 31 and would be reported as a bad chunk. The item it closes then counts against its
        // parent below.
        if (initial == 0xFF && !open.empty() && open.back().left == INDEFINITE) {
            open.pop_back();
        } else if (inString && (major != open.back().stringMajor || info == 31)) {
            return utils::format("string chunk at byte {} is not a definite-length string of its type", start);
        } else {
            std::uint64_t argument = info;
            if (info >= 24 && info <= 27) {
                // Infos 24 to 27 mean 1, 2, 4 and 8 bytes, most significant first: 19 01 00 gives
                // 256.
                const std::size_t size = std::size_t{1} << (info - 24);
                if (bytes.size() - at < size) {
                    return std::nullopt;
                }
                argument = 0;
                for (std::size_t k = 0; k < size; ++k) {
                    argument = argument << 8 | bytes[at++];
                }
            } else if (info == 31 && major >= 2 && major <= 5) {
                argument = INDEFINITE;
            } else if (info > 23) {
                return std::nullopt;
            }
            switch (major) {
            case 1:
                // CBOR stores a negative integer as -1 minus the argument. An argument of 2^63 - 1
                // gives -2^63, the lowest int64; one more no longer fits.
                if (argument > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    return utils::format("negative integer at byte {} below -2^63", start);
                }
                break;
            case 2:
            case 3:
                if (argument == INDEFINITE) {
                    // The string is complete only at its break, so `continue` skips the counting
                    // at the end of the loop.
                    open.push_back({INDEFINITE, major});
                    continue;
                }
                // Keeps the subspan and the advance below within the bytes, and the argument
                // within the range of size_t.
                if (bytes.size() - at < argument) {
                    return std::nullopt;
                }
                if (major == 3 && !isUtf8(bytes.subspan(at, static_cast<std::size_t>(argument)))) {
                    return utils::format("text string at byte {} is not UTF-8", start);
                }
                at += static_cast<std::size_t>(argument);
                break;
            case 4:
            case 5:
                // The builder will throw on this container, so the scan can stop here, and `open`
                // stays as small as the builder's stack.
                if (open.size() >= CBOR_MAX_NESTING_DEPTH) {
                    return std::nullopt;
                }
                if (argument != 0) {
                    const bool pairs = major == 5 && argument != INDEFINITE;
                    // A map counts pairs while this walk counts keys and values singly, so A2
                    // needs 4 items. A count too large to double is capped just below INDEFINITE,
                    // so that it is not taken for a map that ends at a break.
                    open.push_back({pairs ? (argument > INDEFINITE / 2 ? INDEFINITE - 1 : argument * 2) : argument, -1});
                    continue;
                }
                break;
            case 6:
                return std::nullopt;
            // Majors 0 and 7 have nothing after the argument; the bits of a float were already
            // read as one.
            default:
                break;
            }
        }
        // One item is complete: it counts against the containers it closes.
        while (!open.empty() && open.back().left != INDEFINITE && --open.back().left == 0) {
            // Closing a container can complete its parent as well: in 81 81 00 the single 0 closes
            // both arrays.
            open.pop_back();
        }
        // The first item has ended. Bytes after it are left to the strict reader, which refuses
        // them.
        if (open.empty()) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

} // namespace

core::ValueResult<boost::json::value> decodeCborJson(std::span<const std::uint8_t> bytes) {
    using R = core::ValueResult<boost::json::value>;
    try {
        if (auto misread = findMisreadItem(bytes)) {
            return R::createError(CBOR_CONVERSION_ERROR, std::move(*misread));
        }
        nlohmann::json parsed;
        BoundedDomBuilder builder(parsed);
        // Strict: the item must end with the bytes. The reader's default tag handling refuses tags.
        const std::uint8_t* first = bytes.data();
        nlohmann::json::sax_parse(first, first + bytes.size(), &builder, nlohmann::json::input_format_t::cbor, true);
        return R(nlohmannJsonToBoostJson(parsed));
    } catch (const std::exception& error) {
        return R::createError(CBOR_CONVERSION_ERROR, error.what());
    }
}

// Recurses once per nesting level; for a decoded document the builder has already bounded that
// depth.
boost::json::value nlohmannJsonToBoostJson(const nlohmann::json& value) {
    using Kind = nlohmann::json::value_t;
    switch (value.type()) {
    case Kind::null:
        return nullptr;
    case Kind::boolean:
        return value.get<bool>();
    case Kind::number_integer:
        // The reader reports non-negative integers as unsigned, so a decoded 5 becomes uint64 and
        // -5 becomes int64. Code that reads the tree has to expect both kinds.
        return value.get<std::int64_t>();
    case Kind::number_unsigned:
        return value.get<std::uint64_t>();
    case Kind::number_float:
        return value.get<double>();
    case Kind::string:
        return boost::json::string(value.get_ref<const nlohmann::json::string_t&>());
    case Kind::array: {
        boost::json::array array;
        array.reserve(value.size());
        for (const auto& element : value) {
            array.push_back(nlohmannJsonToBoostJson(element));
        }
        return array;
    }
    case Kind::object: {
        boost::json::object object;
        for (auto member = value.begin(); member != value.end(); ++member) {
            object[member.key()] = nlohmannJsonToBoostJson(*member);
        }
        return object;
    }
    case Kind::binary: {
        const auto& bytes = value.get_binary();
        return makeCborByteString(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    }
    // Reached by a discarded value, which has no JSON counterpart.
    default:
        throw std::runtime_error("Unsupported nlohmann JSON value.");
    }
}

boost::json::object makeCborByteString(std::span<const std::uint8_t> bytes) {
    boost::json::array data;
    data.reserve(bytes.size());
    for (const std::uint8_t byte : bytes) {
        // The kind matters: both readers of the Buffer form below take uint64 numbers only.
        data.emplace_back(static_cast<std::uint64_t>(byte));
    }
    boost::json::object object;
    object.emplace("type", BUFFER_TYPE);
    object.emplace("data", std::move(data));
    return object;
}

core::ValueResult<std::vector<std::uint8_t>> encodeCborJson(const boost::json::value& value) {
    using R = core::ValueResult<std::vector<std::uint8_t>>;
    try {
        return R(nlohmann::json::to_cbor(boostJsonToNlohmannJson(value)));
    } catch (const std::exception& error) {
        return R::createError(CBOR_CONVERSION_ERROR, error.what());
    }
}

nlohmann::json boostJsonToNlohmannJson(const boost::json::value& value) {
    switch (value.kind()) {
    case boost::json::kind::null:
        return nullptr;
    case boost::json::kind::bool_:
        return value.get_bool();
    case boost::json::kind::int64:
        return value.get_int64();
    case boost::json::kind::uint64:
        return value.get_uint64();
    case boost::json::kind::double_:
        return value.get_double();
    case boost::json::kind::string:
        return std::string(value.get_string());
    case boost::json::kind::array: {
        auto array = nlohmann::json::array();
        for (const auto& element : value.get_array()) {
            array.push_back(boostJsonToNlohmannJson(element));
        }
        return array;
    }
    case boost::json::kind::object: {
        const auto& object = value.get_object();
        // Tried before the member-wise conversion. A near miss, such as a `data` element of 256,
        // yields nothing and the object is encoded as an ordinary map.
        if (auto binary = boostJsonBufferToNlohmannBinary(object)) {
            return std::move(*binary);
        }
        auto result = nlohmann::json::object();
        for (const auto& member : object) {
            result[std::string(member.key())] = boostJsonToNlohmannJson(member.value());
        }
        return result;
    }
    }
    throw std::runtime_error("Unsupported boost JSON value.");
}

std::optional<nlohmann::json> boostJsonBufferToNlohmannBinary(const boost::json::object& object) {
    // With both keys found below, a size of 2 rules out further members, which a byte string could
    // not carry. The order of the two does not matter.
    if (object.size() != 2) {
        return std::nullopt;
    }
    const auto* type = object.if_contains("type");
    const auto* data = object.if_contains("data");
    if (type == nullptr || data == nullptr || !type->is_string() || !data->is_array()
        || type->get_string() != BUFFER_TYPE) {
        return std::nullopt;
    }
    const auto& elements = data->get_array();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(elements.size());
    for (const auto& element : elements) {
        // An int64 is turned down even when it is in range. Boost.JSON's parser makes small
        // numbers int64, so a Buffer object parsed from JSON text stays a map.
        if (!element.is_uint64() || element.get_uint64() > 255) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(element.get_uint64()));
    }
    return nlohmann::json::binary(std::move(bytes));
}

// Applies the same test as boostJsonBufferToNlohmannBinary but says what failed: for key `id` and
// a third element of 256 the text is "id invalid byte at index 2". An empty `data` array is valid
// and gives no bytes.
core::ValueResult<std::vector<std::uint8_t>> getCborByteString(const boost::json::value& value,
                                                                std::string_view generalError, std::string_view key) {
    using R = core::ValueResult<std::vector<std::uint8_t>>;
    // The text is appended directly to the key, so each caller starts it with a space.
    const auto fail = [&](std::string_view text) {
        return R::createError(std::string(generalError), std::string(key) + std::string(text));
    };
    if (!value.is_object()) {
        return fail(" is not a CBOR byte string");
    }
    const auto& object = value.get_object();
    const auto* type = object.if_contains("type");
    const auto* data = object.if_contains("data");
    if (object.size() != 2 || type == nullptr || data == nullptr || !type->is_string() || !data->is_array()
        || type->get_string() != BUFFER_TYPE) {
        return fail(" is not a Buffer object");
    }
    const auto& elements = data->get_array();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!elements[i].is_uint64() || elements[i].get_uint64() > 255) {
            return fail(" invalid byte at index " + std::to_string(i));
        }
        bytes.push_back(static_cast<std::uint8_t>(elements[i].get_uint64()));
    }
    return R(std::move(bytes));
}

} // namespace core::connection
