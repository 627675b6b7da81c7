#pragma once

// Inside picture/: what LargeBuffer asks of the system it runs on, for buffers taken from
// the system directly. LargeBufferLinux.cpp maps them in huge pages; LargeBufferPlain.cpp,
// for systems without such mappings, maps none and every buffer is allocated.

#include <cstddef>

namespace picture::system {

// Whether a buffer of `size` bytes is mapped from the system on its own.
bool MapsOnItsOwn(std::size_t size);
// At least `size` zero bytes; how many were mapped goes to `mapped`. Null when the system
// has no room.
std::byte* MapPages(std::size_t size, std::size_t& mapped);
// The `mapped` bytes at `data` grown to at least `size`, moved without being copied or
// touched; how many are mapped now goes to `remapped`. Null when the system has no room,
// and then `data` stays as it was.
std::byte* RemapPages(std::byte* data, std::size_t mapped, std::size_t size, std::size_t& remapped);
void UnmapPages(std::byte* data, std::size_t mapped);

} // namespace picture::system
