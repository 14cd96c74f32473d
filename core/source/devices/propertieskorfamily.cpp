#include "devices/propertieskorfamily.h"

#include <cmath>
#include <limits>

namespace core {

namespace {

constexpr double VOLTS_PER_DAC_STEP = 10.0 / 65532.0;
constexpr double AMPLIFICATION = 1.45685;
constexpr double PSYNC_PER_US = 19.1;

// Rounded half away from zero, clamped to the unsigned 32-bit range; NaN gives 0.
std::uint32_t toUnsigned32(double value) {
    const double rounded = std::round(value);
    if (!(rounded > 0.0)) {
        return 0;
    }
    if (rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
        return std::numeric_limits<std::uint32_t>::max();
    }
    return static_cast<std::uint32_t>(rounded);
}

} // namespace

double KorConversions::dacToVoltage(std::uint32_t code) {
    return code * VOLTS_PER_DAC_STEP;
}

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

std::uint32_t KorConversions::getIntegrationTimePsyncFromUs(double microseconds) {
    return toUnsigned32(microseconds * PSYNC_PER_US);
}

std::array<unsigned int, 3> KorConversions::unpackBolometerSerialNumber(std::span<const unsigned char> b) {
    return {(static_cast<unsigned int>(b[0]) << 6) | (b[1] >> 2U),
            ((b[1] & 0x3U) << 3) | (b[2] >> 5U),
            ((b[2] & 0x1FU) << 6) | (b[3] >> 2U)};
}

} // namespace core
