#pragma once

#include <cstddef>
#include <span>

namespace picture {

// Zero-filled bytes for a picture's storage or a whole file, aligned for any word. A large
// buffer is taken from the system directly and, where it offers them, in huge pages: a
// picture of tens of megabytes otherwise costs one page fault per 4 KiB on first touch,
// which on virtual machines takes far longer than filling the bytes themselves.
class LargeBuffer {
public:
    LargeBuffer() = default;
    // Throws OutOfMemoryError when the system has no room.
    explicit LargeBuffer(std::size_t size);
    LargeBuffer(const LargeBuffer& other);
    LargeBuffer& operator=(const LargeBuffer& other);
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    ~LargeBuffer();

    std::byte* data() { return m_data; }
    const std::byte* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::span<std::byte> bytes() { return {m_data, m_size}; }
    std::span<const std::byte> bytes() const { return {m_data, m_size}; }

    // Keeps the first min(size(), size) bytes; new ones are zero.
    void resize(std::size_t size);

private:
    void release() noexcept;

    std::byte* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0; // bytes usable at m_data
    bool m_mapped = false;      // mapped from the system (m_capacity bytes), not allocated
};

} // namespace picture
