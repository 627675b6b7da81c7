// LargeBuffer's own mappings on Linux: in 2 MiB pages where the kernel has them.

#include "LargeBufferSystem.h"

#include <cstdint>

#include <sys/mman.h>

namespace picture::system {

namespace {

// From this size on a buffer is mapped on its own.
constexpr std::size_t MappedFrom = std::size_t(1) << 20;
constexpr std::size_t HugePage = std::size_t(2) << 20;

} // namespace

bool MapsOnItsOwn(std::size_t size)
{
    return size >= MappedFrom;
}

// On a huge-page boundary.
std::byte* MapPages(std::size_t size, std::size_t& mapped)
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

std::byte* RemapPages(std::byte* data, std::size_t mapped, std::size_t size, std::size_t& remapped)
{
    if (size > SIZE_MAX - HugePage)
        return nullptr;
    const std::size_t length = (size + HugePage - 1) / HugePage * HugePage;
    void* at = ::mremap(data, mapped, length, MREMAP_MAYMOVE);
    if (at == MAP_FAILED)
        return nullptr;
    ::madvise(at, length, MADV_HUGEPAGE);
    remapped = length;
    return static_cast<std::byte*>(at);
}

void UnmapPages(std::byte* data, std::size_t mapped)
{
    ::munmap(data, mapped);
}

} // namespace picture::system
