// The preset table's pure parts: identity words and the time stamp's limits.

#include "devices/propertieskor640.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

namespace ZAST_UNITY_ID {

using core::PresetId;
using core::PropertiesKor640;
using boost::posix_time::ptime;
using boost::posix_time::time_from_string;
using Lens = core::Lens::Item;
using Range = core::Range::Item;
using Variant = core::LensVariant::Item;
using Version = core::PresetVersion::Item;

// Joins general and detail message, so one expected string covers both.
std::string text(const core::VoidResult& r) {
    return r.isOk() ? "OK" : r.getGeneralErrorMessage() + " / " + r.getDetailErrorMessage();
}

// The parameters are in the order lens, range, variant, version, which is not the order in which
// the word is checked.
PresetId id(Lens lens, Range range, Variant variant, Version version) {
    PresetId preset;
    preset.lens = lens;
    preset.range = range;
    preset.lensVariant = variant;
    preset.presetVersion = version;
    return preset;
}

// The word holds the range in bits 0-3, the lens in bits 4-7, the version in bits 12-15 and the
// lens variant in bits 24-31. 0x02001132 thus splits into range 2, lens 3, version 1 and variant
// 2, while the 1 in bits 8-11 is dropped.
TEST(Kor640PresetIdentity, WordsDecodeRangeLensVariantVersionInOrder) {
    struct Case {
        std::uint32_t word;
        std::optional<PresetId> decoded;
        std::string error;
    };
    // Fields with all bits set decode to the undefined items and are no error. In the failing rows
    // each word repairs the field that stopped the one before, so all four checks get their turn.
    const std::vector<Case> cases{
        {0x02001132, id(Lens::KOR_7_5, Range::R3, Variant::C, Version::PRESET_VERSION_WITH_SNUC), ""},
        // Bits 8-11 and 16-23 are ignored.
        {0x00FF0F10, id(Lens::KOR_25, Range::R1, Variant::A, Version::PRESET_VERSION_WITH_ONUC), ""},
        {0xFFFFFFFF, id(Lens::NOT_DEFINED, Range::NOT_DEFINED, Variant::Undefined, Version::PRESET_VERSION_NOT_DEFINED),
         ""},
        {0x03002DD3, std::nullopt, "Value out of range! / value: 50343379"},  // range first
        {0x030020D1, std::nullopt, "Value out of range! / value: 50340049"},  // then lens
        {0x03002011, std::nullopt, "Value out of range! / value: 50339857"},  // then lens variant
        {0x00002011, std::nullopt, "Value out of range! / value: 8209"},      // then preset version
    };
    for (const auto& c : cases) {
        const auto decoded = PropertiesKor640::decodePresetId(c.word);
        if (c.decoded) {
            ASSERT_TRUE(decoded.isOk()) << std::hex << c.word;
            EXPECT_EQ(decoded.getValue(), *c.decoded) << std::hex << c.word;
        } else {
            // The message shows the whole word in decimal, not the field that failed: 0x2011
            // appears as 8209.
            EXPECT_EQ(text(core::VoidResult::createFromError(decoded)), c.error) << std::hex << c.word;
        }
    }
}

// The parts 0x2, 0x30, 0x1000 and 0x02000000 add up to 0x02001032. The ignored bits come out as
// zero, so a word that had some of them set is not restored exactly by decoding and encoding it.
TEST(Kor640PresetIdentity, IdentitiesEncodeAsTheOrOfTheirCameraValues) {
    EXPECT_EQ(PropertiesKor640::encodePresetId(id(Lens::KOR_7_5, Range::R3, Variant::C, Version::PRESET_VERSION_WITH_SNUC))
                  .getValue(),
              0x02001032U);
    const auto undefined = id(Lens::NOT_DEFINED, Range::NOT_DEFINED, Variant::Undefined, Version::PRESET_VERSION_NOT_DEFINED);
    // With every field undefined, all used bits are set; the zeros mark bits 8-11 and 16-23.
    EXPECT_EQ(PropertiesKor640::encodePresetId(undefined).getValue(), 0xFF00F0FFU);
    // A second-family lens has no camera value; the range is looked at first.
    auto foreign = id(Lens::PEX_9, Range::R1, Variant::A, Version::PRESET_VERSION_WITH_ONUC);
    const auto lens = PropertiesKor640::encodePresetId(foreign);
    EXPECT_EQ(text(core::VoidResult::createFromError(lens)), "Value out of range! / value: 14");
    // Now range and lens are both without a camera value. The error names 99, the range, which
    // proves that it is checked before the lens.
    foreign.range = static_cast<Range>(99);
    EXPECT_EQ(text(core::VoidResult::createFromError(PropertiesKor640::encodePresetId(foreign))),
              "Value out of range! / value: 99");
}

// The upper limit is 4294967295 seconds after 1970, the largest unsigned 32-bit number. Fractions
// are not counted, so 06:28:15.999 still passes and 06:28:16 is the first instant refused. The
// special values of ptime are refused with the same message, which prints them by name.
TEST(Kor640PresetTimestamp, OnlyInstantsThatFitAnUnsignedWordOfSecondsPass) {
    const std::string limits = " min: 1970-01-01T00:00:00 max: 2106-02-07T06:28:15";
    const std::vector<std::pair<ptime, std::string>> cases{
        {time_from_string("1970-01-01 00:00:00"), "OK"},
        {time_from_string("2106-02-07 06:28:15.999"), "OK"},
        {time_from_string("1969-12-31 23:59:59"), "Value out of range! / value: 1969-12-31T23:59:59" + limits},
        {time_from_string("2106-02-07 06:28:16"), "Value out of range! / value: 2106-02-07T06:28:16" + limits},
        {ptime(boost::posix_time::not_a_date_time), "Value out of range! / value: not-a-date-time" + limits},
        {ptime(boost::posix_time::pos_infin), "Value out of range! / value: +infinity" + limits},
        {ptime(boost::posix_time::neg_infin), "Value out of range! / value: -infinity" + limits},
    };
    for (const auto& [time, expected] : cases) {
        EXPECT_EQ(text(PropertiesKor640::validatePresetTimestamp(time)), expected);
    }
}

} // namespace
