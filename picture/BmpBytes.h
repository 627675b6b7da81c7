#pragma once

// Bounds-checked access to a file's bytes and arithmetic that cannot wrap: every size, stride
// and offset taken from a BMP file goes through these, so no file can steer a read or a write
// outside its buffer.

#include "Errors.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace picture {

inline std::optional<std::uint64_t> checkedMul(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

// Little-endian loads from a buffer the caller has already sized.
inline std::uint16_t loadU16(const std::byte* p)
{
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) | std::to_integer<unsigned>(p[1]) << 8);
}

inline std::uint32_t loadU32(const std::byte* p)
{
    return std::to_integer<std::uint32_t>(p[0]) | std::to_integer<std::uint32_t>(p[1]) << 8
        | std::to_integer<std::uint32_t>(p[2]) << 16 | std::to_integer<std::uint32_t>(p[3]) << 24;
}

// The same at `at` in a span; the caller has checked that the bytes lie inside it.
inline std::uint16_t loadU16(std::span<const std::byte> bytes, std::size_t at)
{
    return loadU16(bytes.data() + at);
}

inline std::uint32_t loadU32(std::span<const std::byte> bytes, std::size_t at)
{
    return loadU32(bytes.data() + at);
}

// A cursor over a file's bytes. Reads past the end raise ReadError; has() lets a tolerant
// caller (the run-length decoder) stop instead.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::byte> bytes) : m_bytes(bytes) {}

    std::size_t size() const { return m_bytes.size(); }
    std::size_t position() const { return m_position; }
    // Invariant m_position <= size(), so the subtraction cannot wrap.
    std::size_t remaining() const { return m_bytes.size() - m_position; }
    bool has(std::size_t count) const { return count <= remaining(); }

    void seek(std::size_t offset)
    {
        if (offset > m_bytes.size())
            throw ReadError();
        m_position = offset;
    }

    void skip(std::size_t count)
    {
        need(count);
        m_position += count;
    }

    std::uint8_t u8()
    {
        need(1);
        return std::to_integer<std::uint8_t>(m_bytes[m_position++]);
    }

    std::uint16_t u16()
    {
        need(2);
        std::uint16_t value = loadU16(m_bytes.data() + m_position);
        m_position += 2;
        return value;
    }

    std::uint32_t u32()
    {
        need(4);
        std::uint32_t value = loadU32(m_bytes.data() + m_position);
        m_position += 4;
        return value;
    }

    std::span<const std::byte> bytes(std::size_t count)
    {
        need(count);
        auto result = m_bytes.subspan(m_position, count);
        m_position += count;
        return result;
    }

private:
    void need(std::size_t count) const
    {
        if (!has(count))
            throw ReadError();
    }

    std::span<const std::byte> m_bytes;
    std::size_t m_position = 0;
};

} // namespace picture
