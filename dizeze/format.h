#pragma once

// Entry points of the thermal image container.

#include <cstdint>
#include <memory>
#include <string>

namespace dizeze {

class FileReader;
class FileWriter;
class ImageReader;
class MemoryReader;

class Format {
public:
    // Nothing when the open or parse does not succeed.
    static std::unique_ptr<FileReader> readFile(const std::string& path);
    static std::unique_ptr<MemoryReader> readMemory(const unsigned char* bytes, std::uint64_t size);
    static std::unique_ptr<MemoryReader> readMemory(std::unique_ptr<unsigned char[]> bytes, std::uint64_t size);
    // An opened writer, or nothing.
    static std::unique_ptr<FileWriter> writeFile(const std::string& path);
    // The image chunk when it verifies.
    static std::unique_ptr<ImageReader> getImage(std::unique_ptr<unsigned char[]> bytes, std::uint32_t size);
};

} // namespace dizeze
