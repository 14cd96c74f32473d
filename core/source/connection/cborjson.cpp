#include "connection/cborjson.h"

#include "properties/utils.h"

#include <nlohmann/json.hpp>

#include <exception>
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
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        throw std::runtime_error(error.what());
    }

private:
    void open(json::value_t kind) {
        if (m_stack.size() >= CBOR_MAX_NESTING_DEPTH) {
            throw std::runtime_error(utils::format("nesting depth above {}", CBOR_MAX_NESTING_DEPTH));
        }
        m_stack.push_back(handleValue(kind));
    }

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
    std::vector<json*> m_stack;
    json* m_objectElement = nullptr;
};

} // namespace

core::ValueResult<boost::json::value> decodeCborJson(std::span<const std::uint8_t> bytes) {
    using R = core::ValueResult<boost::json::value>;
    try {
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

boost::json::value nlohmannJsonToBoostJson(const nlohmann::json& value) {
    using Kind = nlohmann::json::value_t;
    switch (value.type()) {
    case Kind::null:
        return nullptr;
    case Kind::boolean:
        return value.get<bool>();
    case Kind::number_integer:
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
    default:
        throw std::runtime_error("Unsupported nlohmann JSON value.");
    }
}

boost::json::object makeCborByteString(std::span<const std::uint8_t> bytes) {
    boost::json::array data;
    data.reserve(bytes.size());
    for (const std::uint8_t byte : bytes) {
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
        if (!element.is_uint64() || element.get_uint64() > 255) {
            return std::nullopt;
        }
        bytes.push_back(static_cast<std::uint8_t>(element.get_uint64()));
    }
    return nlohmann::json::binary(std::move(bytes));
}

core::ValueResult<std::vector<std::uint8_t>> getCborByteString(const boost::json::value& value,
                                                                std::string_view generalError, std::string_view key) {
    using R = core::ValueResult<std::vector<std::uint8_t>>;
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
