#pragma once

// Reading metafile records: little-endian fields at offsets inside one record, where a read
// past the record's end gives 0 and never touches memory outside it. Players still check a
// record's size before trusting its fields; this is the floor under those checks.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::gdi {

class RecordReader {
public:
    RecordReader() = default;
    explicit RecordReader(std::span<const std::byte> bytes) : m_bytes(bytes) {}

    std::size_t size() const { return m_bytes.size(); }
    // n bytes from `at` lie inside the record.
    bool has(std::size_t at, std::size_t n) const { return at <= m_bytes.size() && m_bytes.size() - at >= n; }

    std::uint8_t u8(std::size_t at) const { return has(at, 1) ? std::to_integer<std::uint8_t>(m_bytes[at]) : 0; }
    std::uint16_t u16(std::size_t at) const
    {
        return has(at, 2) ? static_cast<std::uint16_t>(u8(at) | u8(at + 1) << 8) : 0;
    }
    std::uint32_t u32(std::size_t at) const
    {
        return has(at, 4) ? u16(at) | static_cast<std::uint32_t>(u16(at + 2)) << 16 : 0;
    }
    std::int16_t i16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::int32_t i32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    float f32(std::size_t at) const { return std::bit_cast<float>(u32(at)); }

    // The n bytes from `at`, or nothing when they do not all lie inside the record.
    std::span<const std::byte> bytes(std::size_t at, std::size_t n) const
    {
        return has(at, n) ? m_bytes.subspan(at, n) : std::span<const std::byte>();
    }
    std::span<const std::byte> all() const { return m_bytes; }

private:
    std::span<const std::byte> m_bytes;
};

} // namespace platform::gdi
