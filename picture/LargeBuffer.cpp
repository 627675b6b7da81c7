/*
 * Storage comes from the system layer when MapsOnItsOwn says so, and from calloc otherwise;
 * m_mapped records which, so that release and resize use the matching calls. Copying builds a
 * fresh buffer and copies m_size bytes, and copy assignment moves that copy in, so a failed
 * allocation leaves the target as it was. Resizing stays in place within the capacity, remaps a
 * mapped buffer, and otherwise copies into a larger one.
 */
#include "LargeBuffer.h"

#include "Errors.h"
#include "LargeBufferSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace picture {

LargeBuffer::LargeBuffer(std::size_t size)
{
    // A zero size holds nothing: data() stays null and release has nothing to free.
    if (size == 0)
        return;
    if (system::MapsOnItsOwn(size)) {
        // The capacity may exceed the size: MapPages can round it up, for example 3 MiB to 4 MiB
        // in 2 MiB pages.
        m_data = system::MapPages(size, m_capacity);
        if (m_data == nullptr)
            throw OutOfMemoryError();
        m_mapped = true;
        m_size = size;
        return;
    }
    // calloc zeroes the bytes, just as freshly mapped pages are zero.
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
        // Shrinking keeps old bytes: sized 10, then 4, then 8, bytes 4 to 7 must be zeroed again.
        if (size > m_size)
            std::memset(m_data + m_size, 0, size - m_size);
        m_size = size;
        return;
    }
    // A mapped buffer grows by remapping: its pages move without being copied or touched.
    if (m_mapped) {
        std::size_t capacity = 0;
        std::byte* moved = system::RemapPages(m_data, m_capacity, size, capacity);
        if (moved == nullptr)
            throw OutOfMemoryError();
        m_data = moved;
        // Past the old capacity the pages are new and zero; before it, bytes past the old
        // size may have been used.
        std::memset(m_data + m_size, 0, m_capacity - m_size);
        m_capacity = capacity;
        m_size = size;
        return;
    }
    // The new buffer may be mapped if the size now reaches the mapping threshold.
    LargeBuffer grown(size);
    if (m_size != 0)
        std::memcpy(grown.m_data, m_data, m_size);
    *this = std::move(grown);
}

void LargeBuffer::release() noexcept
{
    if (m_data == nullptr)
        return;
    // Unmapping takes m_capacity, the length that was mapped, not m_size.
    if (m_mapped)
        system::UnmapPages(m_data, m_capacity);
    else
        std::free(m_data);
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    m_mapped = false;
}

} // namespace picture
