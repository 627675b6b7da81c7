#include "LargeBuffer.h"

#include "Errors.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace picture {

namespace {

#if defined(__linux__)
// From this size on a buffer is mapped on its own, in 2 MiB pages where the kernel has them.
constexpr std::size_t MappedFrom = std::size_t(1) << 20;
constexpr std::size_t HugePage = std::size_t(2) << 20;

// Maps at least `size` bytes on a huge-page boundary; the bytes mapped go to `mapped`.
std::byte* mapAligned(std::size_t size, std::size_t& mapped)
{
    if (size > SIZE_MAX - 2 * HugePage)
        return nullptr;
    const std::size_t length = (size + HugePage - 1) / HugePage * HugePage;
    const std::size_t span = length + HugePage;
    void* at = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        return nullptr;
    // Trim the slack before and after the aligned part.
    auto* base = static_cast<std::byte*>(at);
    const auto address = reinterpret_cast<std::uintptr_t>(base);
    const std::size_t lead = (HugePage - address % HugePage) % HugePage;
    if (lead != 0)
        ::munmap(base, lead);
    if (HugePage - lead != 0)
        ::munmap(base + lead + length, HugePage - lead);
    // Only a hint: without huge pages the buffer works all the same.
    ::madvise(base + lead, length, MADV_HUGEPAGE);
    mapped = length;
    return base + lead;
}
#endif

} // namespace

LargeBuffer::LargeBuffer(std::size_t size)
{
    if (size == 0)
        return;
#if defined(__linux__)
    if (size >= MappedFrom) {
        m_data = mapAligned(size, m_capacity);
        if (m_data == nullptr)
            throw OutOfMemoryError();
        m_mapped = true;
        m_size = size;
        return;
    }
#endif
    m_data = static_cast<std::byte*>(std::calloc(size, 1));
    if (m_data == nullptr)
        throw OutOfMemoryError();
    m_size = size;
    m_capacity = size;
}

LargeBuffer::LargeBuffer(const LargeBuffer& other) : LargeBuffer(other.m_size)
{
    if (m_size != 0)
        std::memcpy(m_data, other.m_data, m_size);
}

LargeBuffer& LargeBuffer::operator=(const LargeBuffer& other)
{
    if (this != &other) {
        LargeBuffer copy(other);
        *this = std::move(copy);
    }
    return *this;
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)), m_mapped(std::exchange(other.m_mapped, false))
{
}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept
{
    if (this != &other) {
        release();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

LargeBuffer::~LargeBuffer()
{
    release();
}

void LargeBuffer::resize(std::size_t size)
{
    if (size <= m_capacity) {
        if (size > m_size)
            std::memset(m_data + m_size, 0, size - m_size);
        m_size = size;
        return;
    }
#if defined(__linux__)
    // A mapped buffer grows by remapping: its pages move without being copied or touched.
    if (m_mapped && size <= SIZE_MAX - HugePage) {
        const std::size_t length = (size + HugePage - 1) / HugePage * HugePage;
        void* at = ::mremap(m_data, m_capacity, length, MREMAP_MAYMOVE);
        if (at == MAP_FAILED)
            throw OutOfMemoryError();
        m_data = static_cast<std::byte*>(at);
        ::madvise(m_data, length, MADV_HUGEPAGE);
        // Past the old capacity the pages are new and zero; before it, bytes past the old
        // size may have been used.
        std::memset(m_data + m_size, 0, m_capacity - m_size);
        m_capacity = length;
        m_size = size;
        return;
    }
#endif
    LargeBuffer grown(size);
    if (m_size != 0)
        std::memcpy(grown.m_data, m_data, m_size);
    *this = std::move(grown);
}

void LargeBuffer::release() noexcept
{
    if (m_data == nullptr)
        return;
#if defined(__linux__)
    if (m_mapped)
        ::munmap(m_data, m_capacity);
    else
        std::free(m_data);
#else
    std::free(m_data);
#endif
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_mapped = false;
}

} // namespace picture
