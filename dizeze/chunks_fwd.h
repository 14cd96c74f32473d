#pragma once

// Forward declarations of the container's generated tables; their definitions come with the generated headers,
// which only the sources that read or build fields include.

#include <cstdint>

namespace flatbuffers {
class FlatBufferBuilder;
template <typename T>
class Vector;
template <typename T>
struct Offset;
} // namespace flatbuffers

namespace tfheader {
struct Header;
enum class Origin : std::uint32_t;
enum class Type : std::uint32_t;
} // namespace tfheader

namespace tfimage {
struct Image;
enum class DataType : std::uint32_t;
enum class Endianness : std::uint32_t;
} // namespace tfimage

namespace tffooter {
struct Footer;
struct Map;
enum class Type : std::uint32_t;
} // namespace tffooter
