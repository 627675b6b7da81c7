// LargeBuffer on systems whose mappings it does not use: every buffer is allocated.

#include "LargeBufferSystem.h"

namespace picture::system {

bool MapsOnItsOwn(std::size_t)
{
    return false;
}

std::byte* MapPages(std::size_t, std::size_t&)
{
    return nullptr;
}

std::byte* RemapPages(std::byte*, std::size_t, std::size_t, std::size_t&)
{
    return nullptr;
}

void UnmapPages(std::byte*, std::size_t) {}

} // namespace picture::system
