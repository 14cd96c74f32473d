#pragma once

// The register bindings of the first family as data: one table per register group, walked by the family's
// shared registrar. The second revision's tables are derived from the first family's. Tables in
// propertieskortables.cpp.

#include "connection/addressrange.h"
#include "properties/propertyid.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace core {

// One binding: the kind with its arguments, the four access flags, a validator and a rule.
struct KorRegisterRow {
    enum class Kind : std::uint8_t {
        ENUMERATION,
        // SensorCintKor640 items, no transform.
        CAPACITOR,
        FLAG,
        UNSIGNED,
        SIGNED,
        MCP9804,
        FIXED_POINT,
        VERSION,
        // The composite word with its two members.
        IMAGE_FLIP,
        // No binding of its own: the row's rule over properties registered before it.
        RULE,
    };
    // The enumeration struct of an ENUMERATION row.
    enum class Enumeration : std::uint8_t {
        NONE,
        AUXILARY_PIN_TRIGGER_MODE,
        AUXILARY_PIN_TRIGGER_STATE,
        BAUDRATE,
        FIRMWARE_TYPE,
        FRAMERATE,
        IMAGE_GENERATOR,
        INTERNAL_SHUTTER_STATE,
        ONUC_STATE,
        PLUGIN,
        RETICLE_MODE,
        SHUTTER_UPDATE_MODE,
        VIDEO_FORMAT,
        VIDEO_STANDARD_CVBS,
        VIDEO_STANDARD_HDMI,
    };
    enum class Validator : std::uint8_t { NONE, TEST_PATTERN };
    // FPS_LOCK_MAX_FRAMERATE and FRAMERATE_MAX_FRAMERATE pair the row's property with ruleOperand;
    // PLUGIN_VIDEO_FORMAT pairs PLUGIN_TYPE with the row's property.
    enum class Rule : std::uint8_t { NONE, FPS_LOCK_MAX_FRAMERATE, FRAMERATE_MAX_FRAMERATE, PLUGIN_VIDEO_FORMAT };

    PropertyId id;
    connection::AddressRange range;
    Kind kind;
    std::uint32_t readDevice;
    std::uint32_t readMode;
    std::uint32_t writeDevice;
    std::uint32_t writeMode;
    Enumeration enumeration = Enumeration::NONE;
    // FLAG and UNSIGNED.
    std::uint32_t mask = 0;
    // The limits; an MCP9804 row without them has the kind's defaults.
    std::optional<double> min{};
    std::optional<double> max{};
    // FIXED_POINT.
    unsigned int fractionBits = 0;
    unsigned int widthBits = 0;
    unsigned int shift = 0;
    // MCP9804: the sign bit is honoured.
    bool isSigned = false;
    Validator validator = Validator::NONE;
    Rule rule = Rule::NONE;
    std::optional<PropertyId> ruleOperand{};
    // IMAGE_FLIP.
    std::optional<PropertyId> horizontalId{};
    std::optional<PropertyId> verticalId{};

    bool operator==(const KorRegisterRow&) const = default;
};

enum class KorRegisterGroup : std::uint8_t { GENERAL, NUC, CONNECTION, VIDEO, BOLOMETER };

// The first family's rows of a group, in registration order. GENERAL holds the register rows only: the serial and
// article numbers are registered after them.
const std::vector<KorRegisterRow>& getKor640RegisterRows(KorRegisterGroup group);
// The first family's rows without the digital-zoom rows, with the test-pattern validator on TEST_PATTERN and,
// until the second revision has article numbers, without the framerate rules.
const std::vector<KorRegisterRow>& getKor640V2RegisterRows(KorRegisterGroup group);

} // namespace core
