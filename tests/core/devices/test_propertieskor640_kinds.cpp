// The readers, writers and transforms of the first family's adapter kinds, over an in-process device.

#include "devices/propertieskor640.h"
#include "connection/resultdeviceinfo.h"
#include "devices/propertieskor640instances.h"
#include "properties/propertyvalues.h"
#include "support/fakedeviceinterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <type_traits>

namespace ZAST_UNITY_ID {

using core::PropertiesKor640;
using core::connection::AddressRange;
using testsupport::FakeDeviceInterface;

// Calls the reader, writer and transform factories directly, without a model or a connection. A
// test puts a raw word into FakeDeviceInterface, runs a reader on it and compares the value, or
// runs a writer and compares the word left behind. The fake also counts accesses and can fail at
// an address, which shows whether a writer reads first and which error reaches the caller.
// Transforms need no device: they map a wanted value to the one the field can hold. The one-word
// kinds share the four bytes of WORD, so each check sets the word anew.
constexpr AddressRange WORD{0x100, 0x103};

// The transforms do not look at the transaction.
const core::PropertyValues::Transaction& noTransaction() {
    // Static, because the function returns a reference and the object has to outlive the call. It
    // is default constructed and belongs to no model, so a transform that began to use its
    // transaction could not be tested with it.
    static const core::PropertyValues::Transaction none;
    return none;
}

template <typename T>
std::string toText(const T& value) {
    // Version is turned into text by its own method, the other types by the stream. A flag becomes
    // 0 or 1, and a negative zero stays visible as -0, which a comparison of doubles would not
    // show.
    if constexpr (std::is_same_v<T, core::Version>) {
        return value.toString();
    } else {
        std::ostringstream out;
        out << value;
        return out.str();
    }
}

// For one enumeration: its mask, every camera value read under bits set above the mask, the lower of two
// items sharing a value, unknown masked values, and the whole-word writes.
template <typename E>
void checkEnumeration(std::uint32_t mask, const char* name) {
    // Adds the enumeration's name to each failure message; without it a failure in this shared
    // function would not tell which call it came from.
    SCOPED_TRACE(name);
    using Item = typename E::Item;
    EXPECT_EQ(PropertiesKor640::getEnumReadMask<E>(), mask);
    FakeDeviceInterface device;
    const auto reader = PropertiesKor640::createEnumReader<E>(WORD);
    const auto writer = PropertiesKor640::createEnumWriter<E>(WORD);
    // Maps a camera value to the item the reader has to return for it. emplace leaves an existing
    // entry alone, so of two items with one camera value the first in ALL_ITEMS stays.
    std::map<std::uint32_t, Item> lowest;
    for (const auto& [item, description] : E::ALL_ITEMS) {
        const auto cameraValue = static_cast<std::uint32_t>(description.deviceValue);
        EXPECT_EQ(cameraValue & ~mask, 0U) << "camera value " << cameraValue << " outside the mask";
        lowest.emplace(cameraValue, item);

        // Starts with all bits set, so any bit the writer left standing would show. The word must
        // then equal the camera value alone, and the read count of 0 proves that the old word was
        // not fetched for merging.
        device.setWord<std::uint32_t>(WORD.first, 0xFFFFFFFFU);
        device.resetCounts();
        ASSERT_TRUE(writer(&device, item).isOk());
        EXPECT_EQ(device.getWord<std::uint32_t>(WORD.first), cameraValue);
        EXPECT_EQ(device.getReadCount(), 0);
    }
    // Walks through every value the masked bits can take, which needs a mask of adjoining bits
    // from bit 0 upwards. With the mask 0x7 and the value 5 the word is 0xFFFFFFFD, and the reader
    // must see 5.
    for (std::uint32_t masked = 0; masked <= mask; ++masked) {
        device.setWord<std::uint32_t>(WORD.first, masked | ~mask);
        const auto read = reader(&device);
        const auto found = lowest.find(masked);
        if (found != lowest.end()) {
            EXPECT_EQ(read, core::ValueResult<Item>(found->second)) << masked;
            continue;
        }
        // The device answered, only the value has no item. The detail therefore names the masked
        // value and not the whole word, and there is no specific info, which is kept for failures
        // of the device.
        EXPECT_EQ(read.getGeneralErrorMessage(), "Value out of range!");
        EXPECT_EQ(read.getDetailErrorMessage(), "value: " + std::to_string(masked));
        EXPECT_EQ(read.getSpecificInfo(), nullptr);
    }
}

TEST(Kor640EnumerationKind, EveryEnumerationWithItsReadMask) {
// #E turns the enumeration's name into the text for the trace, so name and type cannot differ. The
// mask is written out by hand, as the expected result of getEnumReadMask.
#define ZAST_CHECK(E, mask) checkEnumeration<core::E>(mask, #E)
    ZAST_CHECK(AuxilaryPinTriggerMode, 0x3);
    ZAST_CHECK(AuxilaryPinTriggerState, 0x7);
    ZAST_CHECK(BaudrateKor640, 0xF);
    ZAST_CHECK(FirmwareType, 0xF);
    ZAST_CHECK(Framerate, 0x3);
    ZAST_CHECK(ImageEqualizationTypeKor640, 0x1);
    ZAST_CHECK(ImageGenerator, 0x7);
    ZAST_CHECK(InternalShutterState, 0x1);
    ZAST_CHECK(MotorFocusMode, 0x7);
    ZAST_CHECK(OnucState, 0x3);
    ZAST_CHECK(Plugin, 0xF);
    ZAST_CHECK(ReticleMode, 0x7);
    ZAST_CHECK(SensorCintKor640, 0x7);
    ZAST_CHECK(ShutterUpdateMode, 0x3);
    ZAST_CHECK(TimeDomainAveraging, 0x3);
    ZAST_CHECK(VideoFormat, 0x3);
    ZAST_CHECK(VideoStandartCvbs, 0x3);
    ZAST_CHECK(VideoStandartHdmi, 0x3);
#undef ZAST_CHECK
}

TEST(Kor640EnumerationKind, AnItemOutsideTheFamilyAndDeviceFailures) {
    FakeDeviceInterface device;
    const auto writer = PropertiesKor640::createEnumWriter<core::BaudrateKor640>(WORD);
    // The writer takes the items of the general Baudrate, so a rate this family lacks still
    // compiles and has to be refused at run time, before anything is written.
    const auto refused = writer(&device, core::Baudrate::Item::B_230400);
    EXPECT_EQ(refused.getGeneralErrorMessage(), "Value out of range!");
    EXPECT_EQ(refused.getDetailErrorMessage(), "value: 5");
    EXPECT_EQ(device.getWriteCount(), 0);

    // The mask of Plugin is 0xF, so 0x17 counts as 7, which is GIGE.
    device.setWord<std::uint32_t>(WORD.first, 0x17);
    const auto reader = PropertiesKor640::createEnumReader<core::Plugin>(WORD);
    EXPECT_EQ(reader(&device), core::ValueResult<core::Plugin::Item>(core::Plugin::Item::GIGE));
    // The second argument is the status the fake answers with: 2 comes back as
    // INFO_TRANSMISSION_FAILED, 4 as INFO_ACCESS_DENIED. The general message only tells read from
    // write; the cause is in the specific info.
    device.failReadsAt(WORD.first, 2);
    device.failWritesAt(WORD.first, 4);
    const auto readFailure = reader(&device);
    EXPECT_EQ(readFailure.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(readFailure.getSpecificInfo(), &core::connection::INFO_TRANSMISSION_FAILED);
    const auto writeFailure = PropertiesKor640::createEnumWriter<core::Plugin>(WORD)(&device, core::Plugin::Item::USB);
    EXPECT_EQ(writeFailure.getGeneralErrorMessage(), "Write error!");
    EXPECT_EQ(writeFailure.getSpecificInfo(), &core::connection::INFO_ACCESS_DENIED);
}

TEST(Kor640ScalarKinds, WordsReadAndWritten) {
    FakeDeviceInterface device;
    struct Read {
        const char* what;
        std::uint32_t word;
        std::function<std::string()> read;
        std::string expected;
    };
    // Wraps a reader into a function that runs later. The table is built before any word is set,
    // so reading at once would miss the row's word. The reader is copied into the closure, while
    // the device is held by reference and must be the one the loop fills.
    const auto text = [&device](auto reader) {
        return [&device, reader] {
            const auto result = reader(&device);
            return result.isOk() ? toText(result.getValue()) : "error " + result.getGeneralErrorMessage();
        };
    };
    // Two fraction bits, five bits in all, starting at bit 2. The field is thus mask 0x7C with
    // steps of 0.25, and 0xFF reads as 31 / 4 = 7.75.
    const PropertiesKor640::FixedPointField gamma{2, 5, 2};
    // The MCP9804 rows count sixteenths of a degree in the low 13 bits: 0x190 is 400 / 16 = 25,
    // and 0x1FFF is -1 / 16 when signed. Bits above these are ignored, as 0xE190 shows, and 0x1000
    // reads as -0. A version has one byte each for the first two numbers and two bytes for the
    // third: 0x1C01 is 7169.
    const std::vector<Read> reads{
        {"flag", 0x6, text(PropertiesKor640::createBoolReader(WORD, 0x1)), "0"},
        {"flag set", 0xFFFFFFF1, text(PropertiesKor640::createBoolReader(WORD, 0x1)), "1"},
        {"unsigned masked", 0xD, text(PropertiesKor640::createUnsignedReader(WORD, 0x7)), "5"},
        {"signed whole word", 0xFFFFFFFF, text(PropertiesKor640::createSignedReader(WORD)), "-1"},
        {"signed lowest", 0x80000000, text(PropertiesKor640::createSignedReader(WORD)), "-2147483648"},
        {"fixed point", 0xFF, text(PropertiesKor640::createFixedPointReader(WORD, gamma)), "7.75"},
        {"fixed point field only", 0xFFFFFF83, text(PropertiesKor640::createFixedPointReader(WORD, gamma)), "0"},
        {"MCP9804 signed -1/16", 0x1FFF, text(PropertiesKor640::createMCP9804Reader(WORD, true)), "-0.0625"},
        {"MCP9804 signed 25", 0xE190, text(PropertiesKor640::createMCP9804Reader(WORD, true)), "25"},
        {"MCP9804 signed -0.0", 0x1000, text(PropertiesKor640::createMCP9804Reader(WORD, true)), "-0"},
        {"MCP9804 signed lowest", 0x1800, text(PropertiesKor640::createMCP9804Reader(WORD, true)), "-128"},
        {"MCP9804 unsigned ignores the sign", 0x1190, text(PropertiesKor640::createMCP9804Reader(WORD, false)), "25"},
        {"MCP9804 unsigned -0.0", 0x1000, text(PropertiesKor640::createMCP9804Reader(WORD, false)), "-0"},
        {"MCP9804 second word ignored", 0xFFFF0190, text(PropertiesKor640::createMCP9804Reader(WORD, false)), "25"},
        {"version", 0x0301000D, text(PropertiesKor640::createVersionReader(WORD)), "3.1.13"},
        {"version, third number of two bytes", 0x02011C01, text(PropertiesKor640::createVersionReader(WORD)),
         "2.1.7169"},
    };
    for (const auto& r : reads) {
        device.setWord<std::uint32_t>(WORD.first, r.word);
        EXPECT_EQ(r.read(), r.expected) << r.what;
    }

    struct Write {
        const char* what;
        std::uint32_t before;
        std::function<core::VoidResult()> write;
        std::uint32_t after;
    };
    // The word before the write tells merging from replacing. A flag, a number and a temperature
    // replace the whole word, so 0x6 becomes 0x1. Fixed point changes only its field: 1.3 * 4 is
    // rounded to 5, shifted by 2 to 0x14, and joined with the kept bits 0x83 of 0xFF to 0x97.
    const std::vector<Write> writes{
        {"flag true", 0x6, [&] { return PropertiesKor640::createBoolWriter(WORD, 0x1)(&device, true); }, 0x1},
        {"flag false", 0xFF, [&] { return PropertiesKor640::createBoolWriter(WORD, 0x1)(&device, false); }, 0x0},
        {"unsigned unmasked", 0xFF, [&] { return PropertiesKor640::createUnsignedWriter(WORD)(&device, 0x1234U); },
         0x1234},
        {"signed", 0x0, [&] { return PropertiesKor640::createSignedWriter(WORD)(&device, -2); }, 0xFFFFFFFE},
        {"fixed point keeps the other bits", 0x0,
         [&] { return PropertiesKor640::createFixedPointWriter(WORD, gamma)(&device, 1.3); }, 0x14},
        {"fixed point over set bits", 0xFF,
         [&] { return PropertiesKor640::createFixedPointWriter(WORD, gamma)(&device, 1.3); }, 0x97},
        {"MCP9804 -1/16", 0xFFFFFFFF, [&] { return PropertiesKor640::createMCP9804Writer(WORD)(&device, -0.0625); },
         0x1FFF},
        {"MCP9804 25", 0xFFFFFFFF, [&] { return PropertiesKor640::createMCP9804Writer(WORD)(&device, 25.0); }, 0x0190},
        {"MCP9804 -0.0", 0x0, [&] { return PropertiesKor640::createMCP9804Writer(WORD)(&device, -0.0); }, 0x1000},
        {"MCP9804 -128", 0x0, [&] { return PropertiesKor640::createMCP9804Writer(WORD)(&device, -128.0); }, 0x1800},
    };
    for (const auto& w : writes) {
        device.setWord<std::uint32_t>(WORD.first, w.before);
        ASSERT_TRUE(w.write().isOk()) << w.what;
        EXPECT_EQ(device.getWord<std::uint32_t>(WORD.first), w.after) << w.what;
    }
}

// A fixed-point writer needs the current word to keep the bits around its field. If that read
// fails, the caller gets the read error, and no word with made-up neighbours is sent.
TEST(Kor640ScalarKinds, AFixedPointWriteWithoutTheCurrentWordWritesNothing) {
    FakeDeviceInterface device;
    device.failReadsAt(WORD.first, 1);
    const auto result = PropertiesKor640::createFixedPointWriter(WORD, {2, 5, 2})(&device, 1.0);
    EXPECT_EQ(result.getGeneralErrorMessage(), "Read error!");
    EXPECT_EQ(result.getSpecificInfo(), &core::connection::INFO_NO_RESPONSE);
    EXPECT_EQ(device.getWriteCount(), 0);
}

TEST(Kor640ScalarKinds, TransformsQuantiseInsideTheFieldAndLeaveTheRestToTheLimits) {
    // Three fraction bits in a field of six give steps of 0.125 up to 63 / 8 = 7.875; the gamma
    // field ends at 7.75.
    const auto amplification = PropertiesKor640::createFixedPointTransform({3, 6, 0});
    const auto gamma = PropertiesKor640::createFixedPointTransform({2, 5, 2});
    const auto signedTemperature = PropertiesKor640::createMCP9804Transform(true);
    const auto unsignedTemperature = PropertiesKor640::createMCP9804Transform(false);
    struct Case {
        const char* what;
        // Held by reference, so the transforms are named variables that live longer than the
        // cases.
        const PropertiesKor640::Transform<double>& transform;
        double value;
        double expected;
    };
    // Inside the field a value moves to the nearest step: 4.06 * 8 = 32.48 gives 32, which is 4.0,
    // and 25.03 * 16 = 400.48 gives 400, which is 25.0. Outside it the value passes unchanged
    // instead of being clamped, so a later limit check still sees what the caller asked for. The
    // edges are part of the field: -256 signed and 255.9375, or 4095 / 16, unsigned.
    for (const auto& c : {Case{"to the step", amplification, 4.06, 4.0},
                          Case{"largest step", amplification, 7.875, 7.875},
                          Case{"above the field", amplification, 8.25, 8.25},
                          Case{"negative", amplification, -0.5, -0.5},
                          Case{"gamma to the step", gamma, 1.3, 1.25},
                          Case{"gamma above", gamma, 8.25, 8.25},
                          Case{"signed sixteenths", signedTemperature, 25.03, 25.0},
                          Case{"signed lowest", signedTemperature, -256.0, -256.0},
                          Case{"signed below", signedTemperature, -256.0625, -256.0625},
                          Case{"signed above", signedTemperature, 256.0, 256.0},
                          Case{"unsigned above", unsignedTemperature, 256.25, 256.25},
                          Case{"unsigned negative", unsignedTemperature, -0.25, -0.25},
                          Case{"unsigned largest", unsignedTemperature, 255.9375, 255.9375}}) {
        EXPECT_EQ(c.transform(c.value, noTransaction()), c.expected) << c.what;
    }
    // EXPECT_EQ takes 0.0 and -0.0 as equal, so the sign is checked separately. A small negative
    // value such as -0.01 rounds to zero but keeps its sign.
    EXPECT_TRUE(std::signbit(signedTemperature(-0.0, noTransaction())));
    EXPECT_TRUE(std::signbit(signedTemperature(-0.01, noTransaction())));
    EXPECT_FALSE(std::signbit(unsignedTemperature(0.01, noTransaction())));
}

TEST(Kor640TextKind, PaddedOrCutToTheArea) {
    constexpr AddressRange AREA{0x200, 0x21F};
    FakeDeviceInterface device;
    const auto writer = PropertiesKor640::createStringWriter(AREA);
    const auto reader = PropertiesKor640::createStringReader(AREA);
    // Fills the area with other text first, so the 30 zero bytes after L1 must come from the
    // writer.
    device.setBytes(AREA.first, std::vector<unsigned char>(32, 'x'));
    ASSERT_TRUE(writer(&device, "L1").isOk());
    auto expected = std::vector<unsigned char>(32, 0);
    expected[0] = 'L';
    expected[1] = '1';
    EXPECT_EQ(device.getBytes(AREA.first, 32), expected);
    EXPECT_EQ(reader(&device).getValue(), "L1");

    // A marker byte right behind the area. The text of 40 characters is cut to 32, and the marker
    // must survive.
    device.setBytes(AREA.last + 1, std::vector<unsigned char>{0x55});
    ASSERT_TRUE(writer(&device, std::string(32, 'a').append("bcdefghi")).isOk());
    EXPECT_EQ(device.getBytes(AREA.first, 32), std::vector<unsigned char>(32, 'a'));
    EXPECT_EQ(device.getBytes(AREA.last + 1, 1), std::vector<unsigned char>{0x55});

    // Printable bytes after a zero byte are kept.
    const std::vector<unsigned char> stored{'A', 'B', 0, 'C', '\t', 'D', 0};
    device.setBytes(AREA.first, stored);
    // The zero byte and the tab are skipped, and reading goes on behind them. Only the start is
    // compared, because the seven bytes set here leave the letters of the previous write in the
    // rest of the area.
    EXPECT_EQ(reader(&device).getValue().substr(0, 4), "ABCD");
}

} // namespace
