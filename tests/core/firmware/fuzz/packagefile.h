#pragma once

#include "dizeze/fuzz/fuzzcheck.h"
#include "dizeze/fuzz/memoryfile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzsupport {

// The input bytes as a file in memory, reachable while the object lives by a path with the given ending
// (the package readers choose by it): a link in a folder made once per process.
class PackageFile {
public:
    PackageFile(const std::uint8_t* data, std::size_t size, const std::string& ending)
        : m_file(data, size), m_path(folder() / ("input" + ending)) {
        std::error_code error;
        std::filesystem::remove(m_path, error);
        std::filesystem::create_symlink(m_file.path(), m_path);
    }
    ~PackageFile() {
        std::error_code error;
        std::filesystem::remove(m_path, error);
    }
    PackageFile(const PackageFile&) = delete;
    PackageFile& operator=(const PackageFile&) = delete;

    std::string path() const { return m_path.string(); }

private:
    struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string name = (std::filesystem::temp_directory_path() / "zast-fuzz-XXXXXX").string();
            ZAST_FUZZ_REQUIRE(mkdtemp(name.data()) != nullptr);
            path = name;
        }
        ~Folder() {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    };
    static const std::filesystem::path& folder() {
        static const Folder made;
        return made.path;
    }

    MemoryFile m_file;
    std::filesystem::path m_path;
};

} // namespace fuzzsupport
