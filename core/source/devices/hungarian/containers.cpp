#include "devices/hungarian/containers.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <sys/mman.h>

namespace core::hungarian {

namespace {

#ifdef MAP_POPULATE
// Linux fills a mapping at once on request: one call instead of a fault per page.
constexpr int POPULATE = MAP_POPULATE;
#else
// Elsewhere the pages of a dense mapping come as they are first written, as those of any other: the same memory.
constexpr int POPULATE = 0;
#endif

} // namespace

ZeroMemory::ZeroMemory(std::size_t bytes, bool dense) : m_bytes(std::max<std::size_t>(bytes, 1)) {
    if (m_bytes < MAPPED) {
        m_data = std::calloc(m_bytes, 1);
    } else {
        const int populate = dense ? POPULATE : 0;
        m_data = ::mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
        m_data = m_data == MAP_FAILED ? nullptr : m_data;
    }
    if (m_data == nullptr) {
        throw std::bad_alloc();
    }
}

ZeroMemory::~ZeroMemory() {
    if (m_data == nullptr) {
        return;
    }
    if (m_bytes < MAPPED) {
        std::free(m_data);
    } else {
        ::munmap(m_data, m_bytes);
    }
}

} // namespace core::hungarian
