#pragma once

#include "dizeze/fuzz/fuzzcheck.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// The input bytes as a file in memory, reachable by path while the object lives.
class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size) : m_fd(memfd_create("fuzz-input", 0)) {
        ZAST_FUZZ_REQUIRE(m_fd >= 0);
        std::size_t written = 0;
        while (written < size) {
            const auto count = write(m_fd, data + written, size - written);
            ZAST_FUZZ_REQUIRE(count > 0);
            written += static_cast<std::size_t>(count);
        }
    }
    ~MemoryFile() { close(m_fd); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
};

} // namespace fuzzsupport
