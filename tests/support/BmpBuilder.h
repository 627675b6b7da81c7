#pragma once

// Building BMP files byte by byte for tests: a little-endian byte appender, a description of
// a file with every header field settable (so a test can break exactly one), and a packer
// that turns pixel values into padded rows of any bit count. BmpFile is the one BMP writer
// of the tests; the other builders (PictureBytes.h) lay out pixels and call it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace testsupport {

class Bytes {
public:
    Bytes& u8(std::uint32_t value)
    {
        m_bytes.push_back(std::byte(value & 0xFF));
        return *this;
    }
    Bytes& u16(std::uint32_t value) { return u8(value).u8(value >> 8); }
    Bytes& i16(std::int32_t value) { return u16(static_cast<std::uint32_t>(value) & 0xFFFF); }
    Bytes& u32(std::uint32_t value) { return u16(value & 0xFFFF).u16(value >> 16); }
    Bytes& i32(std::int32_t value) { return u32(static_cast<std::uint32_t>(value)); }
    Bytes& zeros(std::size_t count)
    {
        m_bytes.insert(m_bytes.end(), count, std::byte{0});
        return *this;
    }
    Bytes& append(std::span<const std::byte> bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    std::size_t size() const { return m_bytes.size(); }
    const std::vector<std::byte>& bytes() const { return m_bytes; }

private:
    std::vector<std::byte> m_bytes;
};

// Literal byte lists, as written in fixtures.
template <std::size_t N>
std::vector<std::byte> toBytes(const std::array<unsigned char, N>& literal)
{
    std::vector<std::byte> bytes(N);
    for (std::size_t i = 0; i < N; ++i)
        bytes[i] = std::byte(literal[i]);
    return bytes;
}

inline std::vector<std::byte> toBytes(std::initializer_list<unsigned> literal)
{
    std::vector<std::byte> bytes;
    for (unsigned value : literal)
        bytes.push_back(std::byte(value & 0xFF));
    return bytes;
}

inline std::uint32_t loadU32(std::span<const std::byte> bytes, std::size_t offset)
{
    return std::to_integer<std::uint32_t>(bytes[offset]) | std::to_integer<std::uint32_t>(bytes[offset + 1]) << 8
        | std::to_integer<std::uint32_t>(bytes[offset + 2]) << 16
        | std::to_integer<std::uint32_t>(bytes[offset + 3]) << 24;
}

inline std::uint16_t loadU16(std::span<const std::byte> bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(bytes[offset])
                                      | std::to_integer<unsigned>(bytes[offset + 1]) << 8);
}

// Overwrites one little-endian field of a built file, for values the builder cannot lay out
// (a header size larger than the file).
inline void patchU32(std::vector<std::byte>& bytes, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        bytes.at(offset + i) = std::byte(value >> (8 * i) & 0xFF);
}

// Stored rows of pixel values (indices, or raw 16/24/32-bit values, little-endian) packed
// most significant bits first within a byte, each row padded to a 4-byte boundary.
inline std::vector<std::byte> packRows(const std::vector<std::vector<std::uint32_t>>& storedRows, unsigned bits)
{
    std::vector<std::byte> out;
    for (const auto& row : storedRows) {
        std::size_t stride = (row.size() * bits + 31) / 32 * 4;
        std::size_t start = out.size();
        out.resize(start + stride);
        for (std::size_t x = 0; x < row.size(); ++x) {
            std::uint32_t value = row[x];
            if (bits < 8) {
                std::size_t bit = x * bits;
                unsigned shift = 8 - bits - unsigned(bit % 8);
                out[start + bit / 8] |= std::byte((value & ((1u << bits) - 1)) << shift);
            } else {
                for (unsigned b = 0; b < bits / 8; ++b)
                    out[start + x * (bits / 8) + b] = std::byte(value >> (8 * b) & 0xFF);
            }
        }
    }
    return out;
}

// A BMP file with every field settable. Defaults make a valid 1 × 1 24-bit info file once
// pixels are given.
struct BmpFile {
    char signature[2] = {'B', 'M'};
    std::uint32_t headerSize = 40; // 12 = core header; any other in the info layout
    std::int32_t width = 1;
    std::int32_t height = 1; // negative: top-down
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;
    // Red, green, blue: written after a 40-byte header, inside (offset 40) a longer one.
    std::optional<std::array<std::uint32_t, 3>> masks;
    std::vector<std::uint32_t> table; // 0x00RRGGBB, written as B, G, R (, 0)
    std::size_t gap = 0;              // bytes between the table and the pixels
    std::optional<std::uint32_t> pixelOffset; // default: where the pixels really start
    std::vector<std::byte> pixels;            // written as given

    std::vector<std::byte> build() const
    {
        bool core = headerSize == 12;
        std::size_t maskBytes = masks && headerSize == 40 ? 12 : 0;
        std::size_t tableBytes = table.size() * (core ? 3 : 4);
        std::size_t offset = 14 + headerSize + maskBytes + tableBytes + gap;

        Bytes file;
        file.u8(std::uint8_t(signature[0])).u8(std::uint8_t(signature[1]));
        file.u32(std::uint32_t(offset + pixels.size())); // file size
        file.u16(0).u16(0);                              // reserved
        file.u32(pixelOffset.value_or(std::uint32_t(offset)));

        Bytes header;
        header.u32(headerSize);
        if (core) {
            header.u16(std::uint32_t(width)).u16(std::uint32_t(height)).u16(planes).u16(bitCount);
        } else {
            header.i32(width).i32(height).u16(planes).u16(bitCount).u32(compression).u32(imageSize);
            header.i32(xPelsPerMeter).i32(yPelsPerMeter).u32(coloursUsed).u32(coloursImportant);
            if (masks && headerSize >= 52)
                header.u32((*masks)[0]).u32((*masks)[1]).u32((*masks)[2]);
        }
        // Cut or pad the header to its declared size.
        std::vector<std::byte> headerBytes = header.bytes();
        headerBytes.resize(headerSize, std::byte{0});
        file.append(headerBytes);

        if (maskBytes != 0)
            file.u32((*masks)[0]).u32((*masks)[1]).u32((*masks)[2]);
        for (std::uint32_t colour : table) {
            file.u8(colour).u8(colour >> 8).u8(colour >> 16);
            if (!core)
                file.u8(0);
        }
        file.zeros(gap);
        file.append(pixels);
        return file.bytes();
    }
};

// A plain file of `bits` per pixel holding the given stored rows, with a full colour table
// (2^bits entries, as `tableOf` makes them) where the depth has one.
inline BmpFile plainWithTable(std::int32_t width, std::int32_t height, std::uint16_t bits, std::vector<std::byte> pixels,
                              const std::function<std::vector<std::uint32_t>(std::size_t entries)>& tableOf)
{
    BmpFile file;
    file.width = width;
    file.height = height;
    file.bitCount = bits;
    if (bits <= 8)
        file.table = tableOf(std::size_t(1) << bits);
    file.pixels = std::move(pixels);
    return file;
}

} // namespace testsupport
