/*
 * Stateless conversions between the camera's raw register values and physical units, together with
 * a compatibility table, text builders and the ordering of serial ports. Each result depends on
 * the arguments and the constants below alone, so the functions can be called in any order. Both
 * conversions from a physical value to a register code end in one rounding and clamping helper,
 * which keeps out-of-range doubles away from the integer cast.
 */
#include "devices/propertieskorfamily.h"

#include "properties/utils.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core {

namespace {

constexpr std::uint16_t KNOWN_BRIDGE_VENDORS[] = {0x04B4, 0x0403};
constexpr std::uint16_t KNOWN_BRIDGE_PRODUCTS[] = {0x00F8, 0x00F9, 0x6015};
constexpr Size STREAM_SIZE{640, 480};
constexpr unsigned FRAME_RATE = 60;
constexpr auto PLUGIN_RESTART_WAIT = std::chrono::seconds(5);
constexpr auto BAUDRATE_DEADLINE = std::chrono::seconds(5);
constexpr auto BAUDRATE_POLL = std::chrono::milliseconds(100);
const std::string RESET_ADVICE =
    "\nPlease check the connection and reset the camera to default settings by holding the reset button.";

// Vendor and product are matched independently, so any listed vendor with any listed product
// counts, for example 0x0403 with 0x00F8.
bool isKnownBridge(const connection::SerialPortInfo& port) {
    return std::ranges::find(KNOWN_BRIDGE_VENDORS, port.vendorIdentifier) != std::end(KNOWN_BRIDGE_VENDORS) &&
           std::ranges::find(KNOWN_BRIDGE_PRODUCTS, port.productIdentifier) != std::end(KNOWN_BRIDGE_PRODUCTS);
}

// Byte by byte as unsigned characters; a proper prefix is smaller.
bool nameLess(const std::string& a, const std::string& b) {
    // Plain char may be signed; without the casts, bytes from 0x80 up could sort before ASCII
    // letters.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
}

constexpr double VOLTS_PER_DAC_STEP = 10.0 / 65532.0;
constexpr double AMPLIFICATION = 1.45685;
constexpr double PSYNC_PER_US = 19.1;
constexpr double ADC_SCALE = 1.0 / 8192.0;
constexpr double TEMPERATURE_SLOPE = -207.9;
constexpr double TEMPERATURE_OFFSET = 473.04;

// Rounded half away from zero, clamped to the unsigned 32-bit range; NaN gives 0.
std::uint32_t toUnsigned32(double value) {
    const double rounded = std::round(value);
    // The negated test also catches NaN, for which every comparison is false.
    if (!(rounded > 0.0)) {
        return 0;
    }
    // Casting a double beyond the target range is undefined, so large values and positive infinity
    // must stop here.
    if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(rounded);
}

} // namespace

double KorConversions::dacToVoltage(std::uint32_t code) {
    return code * VOLTS_PER_DAC_STEP;
}

// 5 V gives 32766. The code is not limited to 65532: 20 V gives 131064.
std::uint32_t KorConversions::voltageToDac(double volts) {
    return toUnsigned32(volts / VOLTS_PER_DAC_STEP);
}

double KorConversions::voltageToAmplifiedVoltage(double volts) {
    return volts * AMPLIFICATION;
}

double KorConversions::amplifiedVoltageToVoltage(double volts) {
    return volts / AMPLIFICATION;
}

double KorConversions::getIntegrationTimeUsFromPsync(std::uint32_t psync) {
    return psync / PSYNC_PER_US;
}

// The round trip loses precision: 1 us becomes 19, which converts back to about 0.995 us.
std::uint32_t KorConversions::getIntegrationTimePsyncFromUs(double microseconds) {
    return toUnsigned32(microseconds * PSYNC_PER_US);
}

// Needs at least four bytes. The fields are 14, 5 and 11 bits wide, most significant first, and
// the two lowest bits of the last byte are dropped: 01 02 03 04 gives 64, 16 and 193.
std::array<unsigned int, 3> KorConversions::unpackBolometerSerialNumber(std::span<const unsigned char> b) {
    return {(static_cast<unsigned int>(b[0]) << 6) | (b[1] >> 2U),
            ((b[1] & 0x3U) << 3) | (b[2] >> 5U),
            ((b[2] & 0x1FU) << 6) | (b[3] >> 2U)};
}

OptionalResult<double> KorConversions::computeBolometerTemperature(
    const OptionalResult<unsigned int>& voffDac, const OptionalResult<unsigned int>& temperatureAdc) {
    // Errors are checked before absence, so a failed source is reported even while the other is
    // still empty; if both failed, the VOFF error wins.
    for (const auto* source : {&voffDac, &temperatureAdc}) {
        if (*source && !(*source)->isOk()) {
            return OptionalResult<double>::createError("Invalid value!", (*source)->getDetailErrorMessage(), nullptr);
        }
    }
    if (!voffDac || !temperatureAdc) {
        return {};
    }
    // An ADC value of 4096 and a DAC code of 16383 give x = 0.5 - 1 + 2.5 = 2, hence 473.04 -
    // 415.8 = 57.24 degrees.
    const double a = temperatureAdc->getValue();
    const double v = voffDac->getValue();
    const double x = a * ADC_SCALE - 1.0 + v * VOLTS_PER_DAC_STEP;
    return ValueResult<double>(std::fma(x, TEMPERATURE_SLOPE, TEMPERATURE_OFFSET));
}

bool KorConversions::isValidVideoFormat(Plugin::Item plugin, VideoFormat::Item videoFormat) {
    using P = Plugin::Item;
    using V = VideoFormat::Item;
    switch (plugin) {
    case P::ONVIF:
        return videoFormat == V::PRE_IGC;
    case P::HDMI:
    case P::CVBS:
        return videoFormat == V::POST_COLORING;
    case P::QDJ:
    case P::GIGE:
    case P::CMOS:
        return videoFormat == V::PRE_IGC || videoFormat == V::POST_IGC;
    case P::USB:
        return videoFormat == V::PRE_IGC || videoFormat == V::POST_COLORING;
    // A plug-in without a case above rejects every format, so a new one must be added here.
    default:
        return false;
    }
}

std::string KorConversions::createCompositeValueString(
    const std::vector<std::pair<std::string, VoidResult>>& members) {
    std::string text;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i != 0) {
            text += '\n';
        }
        text += utils::format("{} {}", members[i].first, members[i].second.isOk() ? "OK" : "Err");
    }
    return text;
}

void KorConversions::sortUarts(std::vector<connection::SerialPortInfo>& ports) {
    std::sort(ports.begin(), ports.end(), [](const connection::SerialPortInfo& a, const connection::SerialPortInfo& b) {
        const bool aKnown = isKnownBridge(a);
        const bool bKnown = isKnownBridge(b);
        if (aKnown != bKnown) {
            return aKnown;
        }
        // The swapped arguments give descending order, byte by byte rather than numeric: COM9
        // comes before COM10.
        return nameLess(b.portName, a.portName);
    });
}

std::string KorConversions::identifierText(std::span<const unsigned char> bytes) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text;
    for (const auto byte : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += "0x";
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
    return text;
}

} // namespace core
