/*
 * Keeps the process-wide list of device types, maps baud rate items to speeds and converts
 * versions to and from text. Registration appends to one shared vector, whose indexes serve as
 * ids. Version parsing splits at the dots, checks the number of parts, then converts each one and
 * reports failures as error results, not exceptions.
 */
#include "properties/device.h"

#include "properties/utils.h"

#include <stdexcept>

namespace core {

constinit std::vector<DeviceType> DeviceType::m_allDevices;

DeviceType DeviceType::createDeviceType() {
    // The size is read before the push, so id and index agree: the first type gets 0, the second
    // 1.
    const DeviceType type(m_allDevices.size());
    m_allDevices.push_back(type);
    return type;
}

// Refers to the live registry, so a later registration can invalidate iterators and element
// references taken from it.
const std::vector<DeviceType>& DeviceType::getAllDeviceTypes() {
    return m_allDevices;
}

std::uint32_t Baudrate::getBaudrateSpeed(Item item) {
    static constexpr std::uint32_t SPEEDS[] = {9600,   19200,  38400,  57600,   115200,
                                               230400, 460800, 921600, 2000000, 3000000};
    // The cast turns a negative value into a large one, so the single upper bound check also
    // catches -1.
    const auto index = static_cast<unsigned int>(item);
    return index < std::size(SPEEDS) ? SPEEDS[index] : 0;
}

std::string Version::toString() const {
    return utils::format("{}.{}.{}", m_major, m_minor, m_patch);
}

// Empty parts are kept: "1..3" splits into "1", "" and "3", passes the count check and then fails
// in std::stoi as not an integer.
ValueResult<Version> Version::fromString(const std::string& text) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
    if (parts.size() != VERSION_SIZE) {
        return ValueResult<Version>::createError("Invalid version format!",
                                                 utils::format("parts: {} expected: 3", parts.size()), nullptr);
    }
    std::uint32_t values[VERSION_SIZE] = {};
    for (std::size_t i = 0; i < VERSION_SIZE; ++i) {
        int value = 0;
        try {
            value = std::stoi(parts[i], nullptr, 10);
        } catch (const std::invalid_argument&) {
            return ValueResult<Version>::createError("Invalid version format!",
                                                     "One or more parts are not valid integers.", nullptr);
        } catch (const std::out_of_range&) {
            // A number too large for int, such as 4294967295, shares the range error of a negative
            // one.
            value = -1;
        }
        // A negative part would compare above every real version.
        if (value < 0) {
            return ValueResult<Version>::createError("Invalid version format!", "One or more parts are out of range.",
                                                     nullptr);
        }
        values[i] = static_cast<std::uint32_t>(value);
    }
    return Version(values[0], values[1], values[2]);
}

} // namespace core
