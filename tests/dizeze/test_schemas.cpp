/*
 * Pins the binary layout of three FlatBuffers schemas as the generated headers present it, so that
 * a schema edit which would alter how stored containers are read fails here. Field positions are
 * checked at run time from one list and, for a few further tables, at compile time; accessor types
 * and enumeration widths are checked by static_assert, so a mismatch there stops the build. The
 * last test opens the schema sources themselves, because it asks about declarations rather than
 * fields. No buffer is built or parsed.
 */
#include "tffooter_generated.h"
#include "tfheader_generated.h"
#include "tfimage_generated.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ZAST_UNITY_ID {

// Slot n of a table sits at vtable offset 4 + 2n.
TEST(ContainerSchemas, FieldsStandInTheirSlots) {
    // The name serves the failure message; offset comes from the generated header, while slot is
    // the position written down here by hand.
    struct Field {
        const char* name;
        int offset;
        int slot;
    };
    // Sensor, Image and Footer exist in more than one namespace, so their entries carry a prefix
    // such as HeaderSensor or ImageSensor to tell them apart in a failure.
    const std::vector<Field> fields = {
        {"Header.general", tfheader::Header::VT_GENERAL, 0},
        {"Header.sensor", tfheader::Header::VT_SENSOR, 1},
        {"Header.core", tfheader::Header::VT_CORE, 2},
        {"Header.camera", tfheader::Header::VT_CAMERA, 3},
        {"Header.software", tfheader::Header::VT_SOFTWARE, 4},
        {"Header.image", tfheader::Header::VT_IMAGE, 5},
        {"Header.sequence", tfheader::Header::VT_SEQUENCE, 6},
        {"Header.footer", tfheader::Header::VT_FOOTER, 7},
        {"General.version", tfheader::General::VT_VERSION, 0},
        {"General.timestamp", tfheader::General::VT_TIMESTAMP, 1},
        {"General.origin", tfheader::General::VT_ORIGIN, 2},
        {"General.type", tfheader::General::VT_TYPE, 3},
        {"HeaderSensor.name", tfheader::Sensor::VT_NAME, 0},
        {"HeaderSensor.serial_number", tfheader::Sensor::VT_SERIAL_NUMBER, 1},
        {"Core.name", tfheader::Core::VT_NAME, 0},
        {"Core.width", tfheader::Core::VT_WIDTH, 1},
        {"Core.height", tfheader::Core::VT_HEIGHT, 2},
        {"Core.firmware_version", tfheader::Core::VT_FIRMWARE_VERSION, 3},
        {"Core.serial_number", tfheader::Core::VT_SERIAL_NUMBER, 4},
        {"Core.article_number", tfheader::Core::VT_ARTICLE_NUMBER, 5},
        {"Software.name", tfheader::Software::VT_NAME, 0},
        {"Software.version", tfheader::Software::VT_VERSION, 1},
        {"Software.time", tfheader::Software::VT_TIME, 2},
        {"HeaderImage.first", tfheader::Image::VT_FIRST, 0},
        {"HeaderImage.second", tfheader::Image::VT_SECOND, 1},
        {"HeaderFooter.offset", tfheader::Footer::VT_OFFSET, 0},
        {"HeaderFooter.size", tfheader::Footer::VT_SIZE, 1},
        {"Image.data", tfimage::Image::VT_DATA, 0},
        {"Image.geometry", tfimage::Image::VT_GEOMETRY, 1},
        {"Image.information", tfimage::Image::VT_INFORMATION, 2},
        {"Image.sensor", tfimage::Image::VT_SENSOR, 3},
        {"Image.palette", tfimage::Image::VT_PALETTE, 4},
        {"Image.gps", tfimage::Image::VT_GPS, 5},
        {"Geometry.width", tfimage::Geometry::VT_WIDTH, 0},
        {"Geometry.height", tfimage::Geometry::VT_HEIGHT, 1},
        {"Geometry.pixel_size", tfimage::Geometry::VT_PIXEL_SIZE, 2},
        {"Geometry.data_type", tfimage::Geometry::VT_DATA_TYPE, 3},
        {"Geometry.endianness", tfimage::Geometry::VT_ENDIANNESS, 4},
        {"Information.timestamp", tfimage::Information::VT_TIMESTAMP, 0},
        {"ImageSensor.frame_rate", tfimage::Sensor::VT_FRAME_RATE, 0},
        {"ImageSensor.horizontal_flip", tfimage::Sensor::VT_HORIZONTAL_FLIP, 1},
        {"ImageSensor.vertical_flip", tfimage::Sensor::VT_VERTICAL_FLIP, 2},
        {"ImageSensor.gain", tfimage::Sensor::VT_GAIN, 3},
        {"ImageSensor.integration", tfimage::Sensor::VT_INTEGRATION, 4},
        {"ImageSensor.interframe", tfimage::Sensor::VT_INTERFRAME, 5},
        {"ImageSensor.interline", tfimage::Sensor::VT_INTERLINE, 6},
        {"ImageSensor.t_sensitivity", tfimage::Sensor::VT_T_SENSITIVITY, 7},
        {"ImageSensor.gfid", tfimage::Sensor::VT_GFID, 8},
        {"ImageSensor.gsk", tfimage::Sensor::VT_GSK, 9},
        {"ImageSensor.voff1", tfimage::Sensor::VT_VOFF1, 10},
        {"ImageSensor.fpa_temperature", tfimage::Sensor::VT_FPA_TEMPERATURE, 11},
        {"ImageSensor.shutter_temperature", tfimage::Sensor::VT_SHUTTER_TEMPERATURE, 12},
        {"ImageSensor.fpga_temperature", tfimage::Sensor::VT_FPGA_TEMPERATURE, 13},
        {"Footer.maps", tffooter::Footer::VT_MAPS, 0},
        {"Map.offset", tffooter::Map::VT_OFFSET, 0},
        {"Map.size", tffooter::Map::VT_SIZE, 1},
        {"Map.time_offset", tffooter::Map::VT_TIME_OFFSET, 2},
        {"Map.type", tffooter::Map::VT_TYPE, 3},
        {"Map.compression", tffooter::Map::VT_COMPRESSION, 4},
    };
    for (const auto& field : fields) {
        // The 4 skips the two 16-bit sizes at the start of a vtable, and each slot takes 2 bytes:
        // slot 7, Header.footer, sits at 18. A field inserted ahead of others moves them all, and
        // old buffers would then be read through the wrong slots.
        EXPECT_EQ(field.offset, 4 + 2 * field.slot) << field.name;
    }
}


// Names the exact type the const accessor returns, without needing a table object. is_same_v
// allows no conversion, so a field narrowed from 64 to 32 bits fails although its callers would
// still compile. The message is the table and field as written, such as
// "tfheader::General.timestamp".
#define ZAST_EXPECT_FIELD_TYPE(Table, field, Type)                                                                    \
    static_assert(std::is_same_v<decltype(std::declval<const Table&>().field()), Type>, #Table "." #field)

// Scalars and enumerations come back by value; when the field is absent from a buffer the accessor
// gives the schema's default.
ZAST_EXPECT_FIELD_TYPE(tfheader::General, timestamp, std::uint64_t);
ZAST_EXPECT_FIELD_TYPE(tfheader::General, origin, tfheader::Origin);
ZAST_EXPECT_FIELD_TYPE(tfheader::General, type, tfheader::Type);
// Vectors and strings come back as pointers into the buffer, null when the field is absent, so
// readers have to test them.
ZAST_EXPECT_FIELD_TYPE(tfheader::General, version, const flatbuffers::Vector<std::uint32_t>*);
ZAST_EXPECT_FIELD_TYPE(tfheader::Sensor, serial_number, const flatbuffers::Vector<std::uint32_t>*);
ZAST_EXPECT_FIELD_TYPE(tfheader::Core, width, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfheader::Core, height, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfheader::Core, firmware_version, const flatbuffers::Vector<std::uint32_t>*);
// A string here, while the Sensor table's field of the same name is a vector of 32-bit numbers;
// the two cannot be read by the same code.
ZAST_EXPECT_FIELD_TYPE(tfheader::Core, serial_number, const flatbuffers::String*);
ZAST_EXPECT_FIELD_TYPE(tfheader::Software, time, std::uint64_t);
ZAST_EXPECT_FIELD_TYPE(tfheader::Image, first, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfheader::Image, second, std::uint32_t);
// The position is 64 bits wide and the size 32, so a footer may lie beyond 4 GiB in a container
// but must itself stay below that length.
ZAST_EXPECT_FIELD_TYPE(tfheader::Footer, offset, std::uint64_t);
ZAST_EXPECT_FIELD_TYPE(tfheader::Footer, size, std::uint32_t);
// Image data is a vector of plain bytes; the type says nothing about sample width or byte order,
// for which Geometry has pixel_size, data_type and endianness.
ZAST_EXPECT_FIELD_TYPE(tfimage::Image, data, const flatbuffers::Vector<std::uint8_t>*);
ZAST_EXPECT_FIELD_TYPE(tfimage::Geometry, width, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfimage::Geometry, pixel_size, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfimage::Geometry, data_type, tfimage::DataType);
ZAST_EXPECT_FIELD_TYPE(tfimage::Geometry, endianness, tfimage::Endianness);
ZAST_EXPECT_FIELD_TYPE(tfimage::Information, timestamp, std::uint64_t);
// A double, like gain and the three temperatures; the flips and t_sensitivity are bool, and the
// remaining Sensor fields checked here are unsigned 32-bit numbers.
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, frame_rate, double);
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, horizontal_flip, bool);
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, vertical_flip, bool);
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, gain, double);
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, integration, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, interframe, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, interline, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, t_sensitivity, bool);
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, gfid, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, gsk, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, voff1, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, fpa_temperature, double);
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, shutter_temperature, double);
ZAST_EXPECT_FIELD_TYPE(tfimage::Sensor, fpga_temperature, double);
// Same split as in the header's Footer: a 64-bit offset with a 32-bit size.
ZAST_EXPECT_FIELD_TYPE(tffooter::Map, offset, std::uint64_t);
ZAST_EXPECT_FIELD_TYPE(tffooter::Map, size, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tffooter::Map, time_offset, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tffooter::Map, type, tffooter::Type);

// The tables the library never touches keep their kinds and widths.
ZAST_EXPECT_FIELD_TYPE(tfheader::Camera, name, const flatbuffers::String*);
// All three Camera texts are strings, whereas its version is a vector of numbers like the Core's
// firmware_version.
ZAST_EXPECT_FIELD_TYPE(tfheader::Camera, model, const flatbuffers::String*);
ZAST_EXPECT_FIELD_TYPE(tfheader::Camera, serial_number, const flatbuffers::String*);
ZAST_EXPECT_FIELD_TYPE(tfheader::Camera, version, const flatbuffers::Vector<std::uint32_t>*);
ZAST_EXPECT_FIELD_TYPE(tfheader::Sequence, count, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfheader::Sequence, index, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfheader::Sequence, interval, std::uint32_t);
// The one 64-bit field among the Sequence checks; count, index and interval are 32 bits wide.
ZAST_EXPECT_FIELD_TYPE(tfheader::Sequence, start, std::uint64_t);
ZAST_EXPECT_FIELD_TYPE(tfimage::Palette, name, const flatbuffers::String*);
ZAST_EXPECT_FIELD_TYPE(tfimage::Palette, kind, std::uint32_t);
// Colours are raw bytes, with no entry structure visible in the type.
ZAST_EXPECT_FIELD_TYPE(tfimage::Palette, colors, const flatbuffers::Vector<std::uint8_t>*);
ZAST_EXPECT_FIELD_TYPE(tfimage::Gps, fix, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tfimage::Gps, latitude, double);
ZAST_EXPECT_FIELD_TYPE(tfimage::Gps, longitude, double);
ZAST_EXPECT_FIELD_TYPE(tfimage::Gps, altitude, double);
ZAST_EXPECT_FIELD_TYPE(tfimage::Gps, time, std::uint64_t);
ZAST_EXPECT_FIELD_TYPE(tffooter::Compression, method, std::uint32_t);
ZAST_EXPECT_FIELD_TYPE(tffooter::Compression, level, std::uint32_t);

// These tables are absent from the run-time list, so one late field of each stands for its layout:
// slot 3 gives 10. A field added or removed ahead of it would shift it and stop the build.
static_assert(tfheader::Camera::VT_VERSION == 4 + 2 * 3);
static_assert(tfheader::Sequence::VT_START == 4 + 2 * 3);
static_assert(tfimage::Palette::VT_COLORS == 4 + 2 * 2);
static_assert(tfimage::Gps::VT_TIME == 4 + 2 * 4);
static_assert(tffooter::Compression::VT_LEVEL == 4 + 2 * 1);

// An enumeration is stored as its underlying integer, so this type fixes how many bytes a field
// takes. Being constexpr, the check can sit inside a static_assert.
template <typename Enum>
constexpr bool isUintEnum() {
    return std::is_same_v<std::underlying_type_t<Enum>, std::uint32_t>;
}
static_assert(isUintEnum<tfheader::Origin>() && isUintEnum<tfheader::Type>() && isUintEnum<tfimage::DataType>() &&
              isUintEnum<tfimage::Endianness>() && isUintEnum<tffooter::Type>());

// Buffers hold the numbers, not the names, so renumbering would change the meaning of stored data.
// Each enumeration checked here keeps 0 for Unknown, which is also what a field without a declared
// default reads as when absent.
TEST(ContainerSchemas, EnumerationsHoldTheirNumbers) {
    EXPECT_EQ(static_cast<std::uint32_t>(tfheader::Origin::Unknown), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(tfheader::Origin::Device), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(tfheader::Type::Unknown), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(tfheader::Type::Single), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(tfimage::DataType::Unknown), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(tfimage::DataType::Raw16), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(tfimage::Endianness::Unknown), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(tfimage::Endianness::Little), 1u);
    EXPECT_EQ(static_cast<std::uint32_t>(tffooter::Type::Unknown), 0u);
    EXPECT_EQ(static_cast<std::uint32_t>(tffooter::Type::Image), 1u);
}

TEST(ContainerSchemas, NoSchemaDeclaresAFileIdentifier) {
    for (const auto* schema : {"tfheader.fbs", "tfimage.fbs", "tffooter.fbs"}) {
        // DIZEZE_SOURCE_DIR has to be a string literal supplied by the build; the schemas are read
        // from the source tree.
        std::ifstream file(std::string(DIZEZE_SOURCE_DIR) + "/" + schema);
        ASSERT_TRUE(file.is_open()) << schema;
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // A plain text search, so the word would count inside a schema comment as well.
        EXPECT_EQ(text.find("file_identifier"), std::string::npos) << schema;
        // Shows that a real schema was read; an empty text would pass the check above.
        EXPECT_NE(text.find("root_type"), std::string::npos) << schema;
    }
}

} // namespace
