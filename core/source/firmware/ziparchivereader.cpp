/*
 * Wraps a libzip handle for reading entries out of an archive. Each open function gets a handle,
 * from a path or through openSource from bytes, and passes it to the private constructor, which
 * indexes the names at once. A caller looks up an entry number by name and hands it to readEntry,
 * which relies on the size the archive declares. The reader owns the handle, and a move leaves
 * null behind so that it is discarded once.
 */
#include "firmware/ziparchivereader.h"

#include <zip.h>

#include <algorithm>
#include <string>
#include <utility>

namespace core {

namespace {

constexpr std::uint64_t READ_CHUNK_SIZE = 1024 * 1024;

// Lets a unique_ptr close the entry on every return path of readEntry.
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

} // namespace

ZipArchiveReader::ZipArchiveReader(zip* archive, std::unique_ptr<std::vector<std::uint8_t>> bytes)
    : m_archive(archive), m_bytes(std::move(bytes)) {
    indexNames();
}

// The string_view keys stay valid after the move, since they point into memory of the libzip
// handle, which moves along. m_bytes is a pointer to the vector, so the buffer libzip reads keeps
// its address too.
ZipArchiveReader::ZipArchiveReader(ZipArchiveReader&& other) noexcept
    : m_archive(std::exchange(other.m_archive, nullptr)), m_bytes(std::move(other.m_bytes)),
      m_names(std::move(other.m_names)), m_duplicateName(std::move(other.m_duplicateName)) {}

ZipArchiveReader& ZipArchiveReader::operator=(ZipArchiveReader&& other) noexcept {
    if (this != &other) {
        // The old archive must go before m_bytes is replaced, because libzip may still refer to
        // those bytes.
        if (m_archive != nullptr) {
            zip_discard(m_archive);
        }
        m_archive = std::exchange(other.m_archive, nullptr);
        m_bytes = std::move(other.m_bytes);
        m_names = std::move(other.m_names);
        m_duplicateName = std::move(other.m_duplicateName);
    }
    return *this;
}

ZipArchiveReader::~ZipArchiveReader() {
    // The destructor body runs before the members are destroyed, so m_bytes still exists during
    // the discard.
    if (m_archive != nullptr) {
        zip_discard(m_archive);
    }
}

std::optional<ZipArchiveReader> ZipArchiveReader::openFile(const std::string& path, int& errorCode) {
    errorCode = ZIP_ER_OK;
    zip* archive = zip_open(path.c_str(), ZIP_RDONLY, &errorCode);
    if (archive == nullptr) {
        return std::nullopt;
    }
    return ZipArchiveReader(archive, nullptr);
}

zip* ZipArchiveReader::openSource(std::span<const std::uint8_t> bytes, int& errorCode) {
    errorCode = ZIP_ER_OK;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer; it stays with the caller.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        errorCode = zip_error_code_zip(&error);
        zip_error_fini(&error);
        return nullptr;
    }
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        errorCode = zip_error_code_zip(&error);
        // libzip takes over the source only when the open succeeds, so a failed open leaves it to
        // be freed here.
        zip_source_free(source);
    }
    zip_error_fini(&error);
    return archive;
}

std::optional<ZipArchiveReader> ZipArchiveReader::openBytes(std::vector<std::uint8_t> bytes, int& errorCode) {
    auto store = std::make_unique<std::vector<std::uint8_t>>(std::move(bytes));
    zip* archive = openSource(*store, errorCode);
    if (archive == nullptr) {
        return std::nullopt;
    }
    return ZipArchiveReader(archive, std::move(store));
}

std::optional<ZipArchiveReader> ZipArchiveReader::openView(std::span<const std::uint8_t> bytes, int& errorCode) {
    zip* archive = openSource(bytes, errorCode);
    if (archive == nullptr) {
        return std::nullopt;
    }
    return ZipArchiveReader(archive, nullptr);
}

std::uint64_t ZipArchiveReader::getEntryCount() const {
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    // A negative count is an error answer and is read as an empty archive; the plain cast would
    // make it a huge number.
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

void ZipArchiveReader::indexNames() {
    const std::uint64_t count = getEntryCount();
    m_names.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t index = 0; index < count; ++index) {
        // The raw flag returns the name bytes as stored, without conversion, which is what makes
        // the lookup in findEntry exact.
        const char* name = zip_get_name(m_archive, index, ZIP_FL_ENC_RAW);
        if (name == nullptr) {
            continue;
        }
        // emplace keeps the first entry on a repeat. For the names a, b, a the map holds a -> 0
        // and b -> 1, and index 2 sets the duplicate name to a.
        const auto [at, added] = m_names.emplace(name, index);
        if (!added && !m_duplicateName) {
            m_duplicateName = std::string(at->first);
        }
    }
}

std::optional<std::uint64_t> ZipArchiveReader::findEntry(std::string_view name) const {
    const auto found = m_names.find(name);
    if (found == m_names.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::uint64_t> ZipArchiveReader::getDeclaredSize(std::uint64_t index) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // libzip flags in valid which fields it filled in; without this flag the size means nothing.
    if (zip_stat_index(m_archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0) {
        return std::nullopt;
    }
    return stat.size;
}

ZipArchiveReader::ReadOutcome ZipArchiveReader::readEntry(std::uint64_t index, std::uint64_t maxSize) const {
    // Starting from OPEN_FAILED lets the early returns below pass the outcome on without setting a
    // status.
    ReadOutcome outcome{ReadStatus::OPEN_FAILED, 0, {}};
    const auto declared = getDeclaredSize(index);
    if (!declared) {
        return outcome;
    }
    outcome.declaredSize = *declared;
    if (*declared > maxSize) {
        outcome.status = ReadStatus::TOO_LARGE;
        return outcome;
    }
    const std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(m_archive, index, 0));
    if (!file) {
        return outcome;
    }
    outcome.status = ReadStatus::READ_FAILED;
    std::vector<std::uint8_t>& data = outcome.data;
    // The vector grows one chunk at a time, so a large declared size is not allocated ahead of the
    // data. A declared size of 0 skips the loop, and the end check still runs.
    while (data.size() < *declared) {
        const std::uint64_t chunk = std::min(READ_CHUNK_SIZE, *declared - data.size());
        const std::size_t offset = data.size();
        data.resize(offset + chunk);
        const zip_int64_t got = zip_fread(file.get(), data.data() + offset, chunk);
        // 0 means the entry ended before its declared size, a negative value a read error; both
        // drop the partial data.
        if (got <= 0) {
            data.clear();
            return outcome;
        }
        data.resize(offset + static_cast<std::size_t>(got));
    }
    // The end of the entry must follow; libzip checks the CRC there.
    std::uint8_t surplus = 0;
    if (zip_fread(file.get(), &surplus, 1) != 0) {
        data.clear();
        return outcome;
    }
    outcome.status = ReadStatus::OK;
    return outcome;
}

} // namespace core
