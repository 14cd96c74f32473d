#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;

namespace core {

// Read-only view of a zip archive, opened from a file or from bytes. Entries are found by their exact
// stored name and read whole into memory under a size limit; nothing is extracted to disk. The names are
// indexed once at opening.
class ZipArchiveReader {
public:
    enum class ReadStatus {
        OK,
        OPEN_FAILED, // libzip cannot open the entry (method, encryption, damaged header)
        TOO_LARGE,   // the declared size is above the limit; nothing was read
        READ_FAILED, // read error, short or surplus data, or a failed CRC check
    };

    struct ReadOutcome {
        ReadStatus status;
        std::uint64_t declaredSize;
        std::vector<std::uint8_t> data;
    };

    ZipArchiveReader(ZipArchiveReader&& other) noexcept;
    ZipArchiveReader& operator=(ZipArchiveReader&& other) noexcept;
    ZipArchiveReader(const ZipArchiveReader&) = delete;
    ZipArchiveReader& operator=(const ZipArchiveReader&) = delete;
    ~ZipArchiveReader();

    // Empty when libzip cannot open the archive; errorCode then holds libzip's code.
    static std::optional<ZipArchiveReader> openFile(const std::string& path, int& errorCode);
    static std::optional<ZipArchiveReader> openBytes(std::vector<std::uint8_t> bytes, int& errorCode);
    // Reads the caller's bytes in place: they must outlive the reader and stay unchanged.
    static std::optional<ZipArchiveReader> openView(std::span<const std::uint8_t> bytes, int& errorCode);

    std::uint64_t getEntryCount() const;
    // The index of the first entry stored under exactly this name.
    std::optional<std::uint64_t> findEntry(std::string_view name) const;
    // The first name stored under a second entry, if any: readers refuse such an archive, since another
    // reader may take the other entry.
    const std::optional<std::string>& getDuplicateName() const { return m_duplicateName; }
    // The uncompressed size the archive declares for the entry.
    std::optional<std::uint64_t> getDeclaredSize(std::uint64_t index) const;
    // Reads in bounded chunks up to the declared size, then expects the end of the entry.
    ReadOutcome readEntry(std::uint64_t index, std::uint64_t maxSize) const;

private:
    ZipArchiveReader(zip* archive, std::unique_ptr<std::vector<std::uint8_t>> bytes);
    static zip* openSource(std::span<const std::uint8_t> bytes, int& errorCode);

    void indexNames();

    zip* m_archive;
    // Backing store of an archive opened from bytes; libzip reads it until the archive is discarded.
    std::unique_ptr<std::vector<std::uint8_t>> m_bytes;
    // Stored name -> first index; the names are libzip's and live as long as the archive.
    std::unordered_map<std::string_view, std::uint64_t> m_names;
    std::optional<std::string> m_duplicateName;
};

} // namespace core
