/*
 * Gives tests a scratch folder and whole-file helpers. A TempDir creates its folder when built and
 * hands out paths below it, which the read and write functions take; the folder goes when the
 * object does, so paths must not be used after that. The helpers report no errors.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace dizezetesting {

// A fresh folder below the system's temporary folder, removed with its contents at the end.
class TempDir {
public:
    TempDir() {
        std::random_device random;
        m_path = std::filesystem::temp_directory_path() / ("dizeze-" + std::to_string(random()) + "-" +
                                                           std::to_string(random()));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() {
        // The error_code form keeps remove_all from throwing file system errors, which would end
        // the program in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // Joins the path and creates nothing.
    std::string file(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// A file that cannot be opened gives an empty vector.
inline std::vector<unsigned char> readBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void writeText(const std::string& path, const std::string& text) {
    // Binary mode keeps line endings as given on any platform.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

} // namespace dizezetesting
