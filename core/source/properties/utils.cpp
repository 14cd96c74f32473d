/*
 * Joins, filters, pads and hex-formats text, each function building a new string and sharing no
 * state with the others. The hex template's body lives here, so other sources can link only the
 * instantiations listed below it.
 */
#include "properties/utils.h"

#include <cctype>

namespace utils {

std::string joinStringVector(const std::vector<std::string>& items, const std::string& separator) {
    if (items.empty()) {
        return {};
    }
    std::string result = items.front();
    for (std::size_t i = 1; i < items.size(); ++i) {
        result += separator;
        result += items[i];
    }
    return result;
}

std::string stringToUpperTrimmed(const std::string& text) {
    // The "C" locale's rule, whatever the process locale: 0x20 to 0x7E stay, a to z are upper-cased.
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // Bytes from 0x80 up compare above 0x7E here whether or not char is signed, so every byte
        // of a multi-byte UTF-8 character is dropped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E) {
            result.push_back(byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : c);
        }
    }
    return result;
}

template <typename T>
std::string numberToHex(const T& value, bool withPrefix) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string digits;
    auto rest = static_cast<std::uint64_t>(value);
    // Runs at least once, so 0 yields "0" and is then padded to "00"; 419 yields "1A3" and becomes
    // "01A3".
    do {
        digits.insert(digits.begin(), DIGITS[rest & 0xF]);
        rest >>= 4;
    } while (rest != 0);
    if (digits.size() % 2 != 0) {
        digits.insert(digits.begin(), '0');
    }
    return withPrefix ? "0x" + digits : digits;
}

template std::string numberToHex<unsigned int>(const unsigned int&, bool);
template std::string numberToHex<unsigned char>(const unsigned char&, bool);

std::string justifyRight(const std::string& text, const char& fill, const int& width) {
    // The sign is tested before the cast, which would turn a negative width into a huge one. Text
    // "7" with fill '0' and width 3 gives "007".
    if (width < 0 || text.size() >= static_cast<std::size_t>(width)) {
        return text;
    }
    return std::string(static_cast<std::size_t>(width) - text.size(), fill) + text;
}

} // namespace utils
