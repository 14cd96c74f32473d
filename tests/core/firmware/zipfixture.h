#pragma once

// Archives for the package tests, written with libzip directly so a fault of the package writer cannot hide
// one of the reader.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fwtest {

struct ZipEntry {
    std::string name;
    std::vector<std::uint8_t> bytes;
    bool deflate = false;
    // A folder entry: the name ends in "/" and the bytes are ignored.
    bool folder = false;
};

std::vector<std::uint8_t> bytesOf(const std::string& text);

// Writes the entries in the given order; throws on a libzip failure.
void writeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Sets the uncompressed size that the central directory declares for the named entry.
void forgeDeclaredSize(const std::filesystem::path& path, const std::string& name, std::uint32_t size);
// Sets the compression method of the named entry in its local header and in the central directory.
void forgeMethod(const std::filesystem::path& path, const std::string& name, std::uint16_t method);
// Renames the named entry in its local header and in the central directory; the new name has the same length.
// libzip writes no archive with two entries of one name, this makes one.
void forgeName(const std::filesystem::path& path, const std::string& name, const std::string& newName);
// Flips the first byte of the first occurrence of the pattern in the file.
void flipByteOf(const std::filesystem::path& path, const std::vector<std::uint8_t>& pattern);

// The names of everything directly inside a folder, sorted.
std::vector<std::string> listFolder(const std::filesystem::path& folder);

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

} // namespace fwtest
