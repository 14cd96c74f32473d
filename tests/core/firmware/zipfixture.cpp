/*
 * Builds test archives with libzip and then damages them byte by byte, in ways the library would
 * not write itself. writeZip produces a correct file; the forge functions load it whole, find
 * headers by their signatures, change fields of unchanged length and write the file back. Since no
 * byte moves, the offsets stored in the archive stay right and only the intended fault remains.
 * TempDir supplies the folder the files live in.
 */
#include "zipfixture.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fwtest {

std::vector<std::uint8_t> bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

void writeZip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        throw std::runtime_error("zip_open failed: " + std::to_string(error));
    }
    for (const ZipEntry& entry : entries) {
        zip_int64_t index = -1;
        if (entry.folder) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // The last argument 0 leaves the bytes with the caller. libzip does not copy them and
            // reads them only in zip_close, so the entries must stay alive and unchanged until
            // then.
            zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
            if (source == nullptr) {
                zip_discard(archive);
                throw std::runtime_error("zip_source_buffer failed");
            }
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_RAW);
            if (index < 0) {
                // The archive takes over the source only when adding succeeds; after a failure it
                // must be freed here.
                zip_source_free(source);
            } else {
                // Stored entries appear in the file byte for byte, which flipByteOf needs to find
                // them.
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                         entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
            }
        }
        if (index < 0) {
            // The text belongs to the archive, so it is copied before the archive is discarded.
            const std::string message = zip_strerror(archive);
            zip_discard(archive);
            throw std::runtime_error("adding " + entry.name + " failed: " + message);
        }
    }
    // The file is written here. If that fails, the archive stays open and still has to be
    // discarded.
    if (zip_close(archive) != 0) {
        const std::string message = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("zip_close failed: " + message);
    }
}

// A file that cannot be opened gives an empty vector, not an exception.
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// Reads up to four bytes, least significant first, by starting at the last one: 50 4b 01 02
// becomes 0x02, 0x0201, 0x02014b and finally 0x02014b50. A read past the end throws through at().
std::uint32_t readLe(const std::vector<std::uint8_t>& bytes, std::size_t offset, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | bytes.at(offset + static_cast<std::size_t>(i));
    }
    return value;
}

} // namespace

// Changes the first matching central record only; the local header and the data keep the true
// size.
void forgeDeclaredSize(const std::filesystem::path& path, const std::string& name, std::uint32_t size) {
    std::vector<std::uint8_t> bytes = readFileBytes(path);
    // A central record has 46 fixed bytes before the name. The sum on the left avoids an unsigned
    // wrap-around when the file is shorter than that.
    for (std::size_t i = 0; i + 46 <= bytes.size(); ++i) {
        if (readLe(bytes, i, 4) != 0x02014b50) {
            continue;
        }
        const std::size_t nameLength = readLe(bytes, i + 28, 2);
        if (i + 46 + nameLength <= bytes.size()
            && std::string(bytes.begin() + static_cast<std::ptrdiff_t>(i + 46),
                           bytes.begin() + static_cast<std::ptrdiff_t>(i + 46 + nameLength))
                   == name) {
            // Least significant byte first: 2097152 is 0x200000 and is written as 00 00 20 00.
            for (int k = 0; k < 4; ++k) {
                bytes[i + 24 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(size >> (8 * k));
            }
            writeFileBytes(path, bytes);
            return;
        }
    }
    throw std::runtime_error("no central directory record for " + name);
}

namespace {

// Calls patch(offset of the header, whether it is the central one, offset of the name) for the local and the
// central header of the named entry, and saves the file; both must be found.
template <typename Patch>
void patchHeadersOf(const std::filesystem::path& path, const std::string& name, Patch&& patch) {
    std::vector<std::uint8_t> bytes = readFileBytes(path);
    int patched = 0;
    // A local header has only 30 fixed bytes, but the central directory follows it, so the bound
    // of 46 skips none.
    for (std::size_t i = 0; i + 46 <= bytes.size(); ++i) {
        const std::uint32_t signature = readLe(bytes, i, 4);
        const bool central = signature == 0x02014b50;
        if (!central && signature != 0x04034b50) {
            continue;
        }
        const std::size_t nameOffset = i + (central ? 46 : 30);
        const std::size_t nameLength = readLe(bytes, i + (central ? 28 : 26), 2);
        // The bounds test must come first, since a chance signature inside entry data can give any
        // name length.
        if (nameOffset + nameLength > bytes.size()
            || std::string(bytes.begin() + static_cast<std::ptrdiff_t>(nameOffset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(nameOffset + nameLength))
                   != name) {
            continue;
        }
        patch(bytes, i, central, nameOffset);
        ++patched;
    }
    // One local and one central header are expected. With two entries of the same name the count
    // would be 4, and the function throws before the file is touched.
    if (patched != 2) {
        throw std::runtime_error("headers of " + name + " not found");
    }
    writeFileBytes(path, bytes);
}

} // namespace

void forgeMethod(const std::filesystem::path& path, const std::string& name, std::uint16_t method) {
    patchHeadersOf(path, name, [method](std::vector<std::uint8_t>& bytes, std::size_t header, bool central, std::size_t) {
        // The two header kinds hold the method at different offsets. It is written low byte first,
        // so 77 becomes 4d 00.
        const std::size_t methodOffset = header + (central ? 10 : 8);
        bytes[methodOffset] = static_cast<std::uint8_t>(method);
        bytes[methodOffset + 1] = static_cast<std::uint8_t>(method >> 8);
    });
}

void forgeName(const std::filesystem::path& path, const std::string& name, const std::string& newName) {
    // Another length would shift everything behind the name and make the stored offsets and name
    // lengths wrong.
    if (newName.size() != name.size()) {
        throw std::runtime_error("a forged name keeps the length");
    }
    patchHeadersOf(path, name, [&newName](std::vector<std::uint8_t>& bytes, std::size_t, bool, std::size_t at) {
        std::copy(newName.begin(), newName.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    });
}

void flipByteOf(const std::filesystem::path& path, const std::vector<std::uint8_t>& pattern) {
    std::vector<std::uint8_t> bytes = readFileBytes(path);
    // Searches the raw file, so the pattern must belong to an entry that was stored and not
    // deflated. The checksum in the headers is left as it was, which lets a reader notice the
    // change.
    const auto found = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
    if (found == bytes.end()) {
        throw std::runtime_error("pattern not found");
    }
    *found ^= 0x01;
    writeFileBytes(path, bytes);
}

std::vector<std::string> listFolder(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // The order of a directory iteration is unspecified, so sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    return names;
}

TempDir::TempDir() {
    std::random_device random;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
        m_path = base / ("zastfw-" + std::to_string(random()) + std::to_string(random()));
        // Returns false if the folder already exists, and another name is tried, so a folder left
        // by another run is not reused. Other failures throw.
        if (std::filesystem::create_directory(m_path)) {
            break;
        }
    }
}

TempDir::~TempDir() {
    // With an error code remove_all reports failures without throwing a filesystem error, which
    // must not leave a destructor.
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

} // namespace fwtest
