#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace utils {

// One substitution step: writes the pattern up to the next "{}" and then the value.
// Without a "{}" left the value is dropped.
template <typename T>
void replaceNext(std::ostringstream& stream, std::string_view pattern, std::uint64_t& position, const T& value) {
    if (position > pattern.size()) {
        return;
    }
    const auto found = pattern.find("{}", position);
    if (found == std::string_view::npos) {
        return;
    }
    stream.write(pattern.data() + position, static_cast<std::streamsize>(found - position));
    stream << value;
    position = found + 2;
}

inline void formatHelper(std::ostringstream&, std::string_view, std::uint64_t&) {}

template <typename First, typename... Rest>
void formatHelper(std::ostringstream& stream, std::string_view pattern, std::uint64_t& position, const First& first,
                  const Rest&... rest) {
    replaceNext(stream, pattern, position, first);
    formatHelper(stream, pattern, position, rest...);
}

// Replaces each "{}" of the pattern, in order, by the next argument as an output stream writes it.
template <typename... Args>
std::string format(std::string_view pattern, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return std::string(pattern);
    } else {
        std::ostringstream stream;
        std::uint64_t position = 0;
        formatHelper(stream, pattern, position, args...);
        if (position < pattern.size()) {
            stream.write(pattern.data() + position, static_cast<std::streamsize>(pattern.size() - position));
        }
        return std::move(stream).str();
    }
}

std::string joinStringVector(const std::vector<std::string>& items, const std::string& separator);

// Upper-cases the text and drops every non-printable byte; spaces stay.
std::string stringToUpperTrimmed(const std::string& text);

// Upper-case hexadecimal digits, always an even count, optionally behind "0x".
template <typename T>
std::string numberToHex(const T& value, bool withPrefix);

extern template std::string numberToHex<unsigned int>(const unsigned int&, bool);
extern template std::string numberToHex<unsigned char>(const unsigned char&, bool);

// Puts fill characters in front up to the width; a longer text is never cut.
std::string justifyRight(const std::string& text, const char& fill, const int& width);

} // namespace utils
