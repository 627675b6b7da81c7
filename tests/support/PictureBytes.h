#pragma once

// Building the files a picture loads, byte by byte, for tests: small BMP files, icon files
// with DIB or PNG images, and enhanced and placeable Windows metafiles record by record.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "support/BmpBuilder.h"
#include "support/Files.h"

namespace picturetest {

using testsupport::Bytes;
using testsupport::patchU32;

// The bytes of a string literal, embedded zeros included, without its terminating zero.
template <std::size_t N>
std::vector<std::byte> toBytes(const char (&literal)[N])
{
    std::vector<std::byte> bytes(N - 1);
    for (std::size_t i = 0; i + 1 < N; ++i)
        bytes[i] = std::byte(static_cast<unsigned char>(literal[i]));
    return bytes;
}

inline void patchU16(std::vector<std::byte>& bytes, std::size_t at, std::uint32_t v)
{
    bytes.at(at) = std::byte(v & 0xFF);
    bytes.at(at + 1) = std::byte((v >> 8) & 0xFF);
}

using testsupport::bytesIn;
using testsupport::writeFile;

// The BMP files below are all written by testsupport::BmpFile; these only lay out the
// pixels the way their tests describe them.

// Rows of pixel values (indices below 8 bits, else raw little-endian values), top row
// first, packed most significant bits first and padded to 4 bytes, stored bottom-up.
inline std::vector<std::byte> PackRowsBottomUp(int width, int height, unsigned bits,
                                               const std::vector<std::uint32_t>& topFirst)
{
    std::vector<std::vector<std::uint32_t>> stored;
    for (int y = height - 1; y >= 0; --y) {
        const auto row = topFirst.begin() + std::ptrdiff_t(y) * width;
        stored.emplace_back(row, row + width);
    }
    return testsupport::packRows(stored, bits);
}

// A 24-bit bottom-up BMP of the given colours (0x00RRGGBB, top row first).
inline std::vector<std::byte> Bmp24(int width, int height, const std::vector<std::uint32_t>& topFirst)
{
    testsupport::BmpFile file;
    file.width = width;
    file.height = height;
    file.pixels = PackRowsBottomUp(width, height, 24, topFirst);
    file.imageSize = std::uint32_t(file.pixels.size());
    return file.build();
}

// A bottom-up BMP of any plain depth with a colour table (0x00RRGGBB entries), or of 16 or
// 32 bits with bit-field masks (red, green, blue) after its 40-byte header.
inline std::vector<std::byte> Bmp(int width, int height, unsigned bits, const std::vector<std::uint32_t>& topFirst,
                                  const std::vector<std::uint32_t>& table = {},
                                  const std::vector<std::uint32_t>& masks = {})
{
    testsupport::BmpFile file;
    file.width = width;
    file.height = height;
    file.bitCount = std::uint16_t(bits);
    if (!masks.empty()) {
        file.compression = 3;
        file.masks = {masks.at(0), masks.at(1), masks.at(2)};
    }
    file.table = table;
    file.coloursUsed = std::uint32_t(table.size());
    file.pixels = PackRowsBottomUp(width, height, bits, topFirst);
    file.imageSize = std::uint32_t(file.pixels.size());
    return file.build();
}

// --- icons ---

// A DIB icon image: info header (height doubled), colour table, colour rows and mask rows
// bottom-up. `pixels` are indices (1, 4, 8 bits) or raw values (24: 0xRRGGBB, 32:
// 0xAARRGGBB), top row first; `mask` holds 1 where the screen shows through, top row first
// (empty: no mask rows at all).
inline std::vector<std::byte> DibIconImage(int width, int height, unsigned bits, const std::vector<std::uint32_t>& pixels,
                                           const std::vector<std::uint32_t>& table = {},
                                           const std::vector<int>& mask = {})
{
    // A BMP file without its 14-byte file header.
    testsupport::BmpFile file;
    file.width = width;
    file.height = height * 2;
    file.bitCount = std::uint16_t(bits);
    file.table = table;
    file.coloursUsed = std::uint32_t(table.size());
    file.pixels = PackRowsBottomUp(width, height, bits, pixels);
    if (!mask.empty()) {
        const std::vector<std::byte> maskRows =
            PackRowsBottomUp(width, height, 1, std::vector<std::uint32_t>(mask.begin(), mask.end()));
        file.pixels.insert(file.pixels.end(), maskRows.begin(), maskRows.end());
    }
    const std::vector<std::byte> whole = file.build();
    return {whole.begin() + 14, whole.end()};
}

// The start of a PNG file: signature and an IHDR chunk (enough for the icon's checks; a
// test that paints one makes a whole PNG instead).
inline std::vector<std::byte> PngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    Bytes out;
    for (unsigned c : {0x89u, 'P' + 0u, 'N' + 0u, 'G' + 0u, 0x0Du, 0x0Au, 0x1Au, 0x0Au})
        out.u8(c);
    auto be32 = [&](std::uint32_t v) { out.u8(v >> 24).u8(v >> 16).u8(v >> 8).u8(v); };
    be32(13);
    out.u8('I').u8('H').u8('D').u8('R');
    be32(width);
    be32(height);
    out.u8(8).u8(6).u8(0).u8(0).u8(0);
    be32(0); // CRC, not checked here
    return out.bytes();
}

struct IconDirectoryEntry {
    std::vector<std::byte> image;
    int directoryWidth = 0; // what the directory claims; 0 means 256
    int directoryHeight = 0;
    int directoryBits = 32;
};

// An icon file: header (reserved, kind, count), directory, then the images in order.
inline std::vector<std::byte> IconFile(const std::vector<IconDirectoryEntry>& entries, std::uint16_t kind = 1)
{
    Bytes out;
    out.u16(0).u16(kind).u16(std::uint32_t(entries.size()));
    std::uint32_t offset = std::uint32_t(6 + 16 * entries.size());
    for (const auto& e : entries) {
        out.u8(std::uint32_t(e.directoryWidth)).u8(std::uint32_t(e.directoryHeight)).u8(0).u8(0);
        out.u16(1).u16(std::uint32_t(e.directoryBits)).u32(std::uint32_t(e.image.size())).u32(offset);
        offset += std::uint32_t(e.image.size());
    }
    for (const auto& e : entries)
        out.append(e.image);
    return out.bytes();
}

// --- enhanced metafiles ---

// Records are added with 32-bit parameters (after the type and size); bytes() adds the
// header (frame in 0.01 mm, a reference device of `devicePixels` over `deviceMm`) and the
// end record, and fills in the counts.
class EmfBuilder {
public:
    EmfBuilder(std::int32_t frameLeft, std::int32_t frameTop, std::int32_t frameRight, std::int32_t frameBottom,
               std::int32_t devicePixelsX = 1000, std::int32_t devicePixelsY = 1000, std::int32_t deviceMmX = 254,
               std::int32_t deviceMmY = 254)
        : m_frame{frameLeft, frameTop, frameRight, frameBottom}, m_device{devicePixelsX, devicePixelsY},
          m_mm{deviceMmX, deviceMmY}
    {
    }

    EmfBuilder& record(std::uint32_t type, std::initializer_list<std::int64_t> params)
    {
        Bytes p;
        for (std::int64_t v : params)
            p.u32(std::uint32_t(v));
        return raw(type, p.bytes());
    }
    EmfBuilder& raw(std::uint32_t type, std::span<const std::byte> params)
    {
        Bytes r;
        r.u32(type).u32(std::uint32_t(8 + (params.size() + 3) / 4 * 4)).append(params);
        r.zeros((4 - params.size() % 4) % 4);
        m_records.append(r.bytes());
        ++m_count;
        return *this;
    }
    EmfBuilder& handles(std::uint16_t count)
    {
        m_handles = count;
        return *this;
    }

    std::vector<std::byte> bytes() const
    {
        Bytes out;
        const std::uint32_t headerSize = 108;
        out.u32(1).u32(headerSize);
        out.i32(0).i32(0).i32(0).i32(0); // bounds, not used for playing
        for (std::int32_t v : m_frame)
            out.i32(v);
        out.u32(0x464D4520).u32(0x10000);
        out.u32(0); // nBytes, filled in below
        out.u32(m_count + 2).u16(m_handles).u16(0);
        out.u32(0).u32(0).u32(0); // description, palette
        out.i32(m_device[0]).i32(m_device[1]).i32(m_mm[0]).i32(m_mm[1]);
        out.u32(0).u32(0).u32(0);                 // pixel format, OpenGL
        out.i32(m_mm[0] * 1000).i32(m_mm[1] * 1000); // micrometres
        out.append(m_records.bytes());
        out.u32(14).u32(20).u32(0).u32(16).u32(20); // end record: no palette
        std::vector<std::byte> bytes = out.bytes();
        patchU32(bytes, 48, std::uint32_t(bytes.size()));
        return bytes;
    }

private:
    std::int32_t m_frame[4];
    std::int32_t m_device[2];
    std::int32_t m_mm[2];
    Bytes m_records;
    std::uint32_t m_count = 0;
    std::uint16_t m_handles = 16;
};

// EMF record types used by the tests.
namespace emr {
inline constexpr std::uint32_t Polygon = 3, Polyline = 4, SetWindowExtEx = 9, SetWindowOrgEx = 10,
                               SetViewportExtEx = 11, SetViewportOrgEx = 12, SetMapMode = 17, SetBkMode = 18,
                               SetTextAlign = 22, SetTextColor = 24, MoveToEx = 27, ExcludeClipRect = 29,
                               IntersectClipRect = 30, SaveDc = 33, RestoreDc = 34, SetWorldTransform = 35,
                               SelectObject = 37, CreatePen = 38, CreateBrushIndirect = 39, DeleteObject = 40,
                               Ellipse = 42, Rectangle = 43, LineTo = 54, BeginPath = 59, EndPath = 60,
                               FillPath = 62, SelectClipPath = 67, ExtSelectClipRgn = 75,
                               StretchDiBits = 81, ExtCreateFontIndirectW = 82, ExtTextOutW = 84,
                               Polygon16 = 86, ExtCreatePen = 95;
}

// GDI+ record types used by the tests, carried in EMF comment records.
namespace plus {
inline constexpr std::uint16_t Header = 0x4001, EndOfFile = 0x4002, Object = 0x4008, FillRects = 0x400A,
                               DrawLines = 0x400D, FillEllipse = 0x400E, FillPath = 0x4014, FillClosedCurve = 0x4016,
                               DrawClosedCurve = 0x4017, DrawImage = 0x401A,
                               DrawString = 0x401C, Save = 0x4025, Restore = 0x4026,
                               TranslateWorldTransform = 0x402D, SetPageTransform = 0x4030, ResetClip = 0x4031,
                               SetClipRect = 0x4032;
// Flags: the brush field is a colour, not an object; points and rectangles are 16-bit.
inline constexpr std::uint16_t SolidColour = 0x8000, SmallPoints = 0x4000;
// An Object record's flags: the object's type, shifted, with its id in the low byte; a
// continued object's first part also sets Continued.
inline constexpr std::uint16_t BrushObject = 0x0100, PenObject = 0x0200, PathObject = 0x0300,
                               ImageObject = 0x0500, FontObject = 0x0600, Continued = 0x8000;
// The page unit of SetPageTransform, in its flags.
inline constexpr std::uint16_t UnitPixel = 2;
} // namespace plus

inline constexpr std::uint32_t StockNullPen = 0x80000008u;
inline constexpr std::uint32_t StockNullBrush = 0x80000005u;

// 0x00BBGGRR, as GDI stores colours.
constexpr std::uint32_t colourRef(std::uint32_t rgb)
{
    return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16;
}

// --- placeable Windows metafiles ---

// Records are added with 16-bit parameters as the format stores them (mostly y before x);
// bytes() adds the placeable header with its checksum, the metafile header and the end record.
class WmfBuilder {
public:
    WmfBuilder(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom, std::uint16_t inch)
        : m_box{left, top, right, bottom}, m_inch(inch)
    {
    }

    WmfBuilder& record(std::uint16_t function, std::initializer_list<std::int32_t> words)
    {
        Bytes p;
        for (std::int32_t w : words)
            p.u16(std::uint32_t(w) & 0xFFFF);
        return raw(function, p.bytes());
    }
    WmfBuilder& raw(std::uint16_t function, std::span<const std::byte> params)
    {
        Bytes r;
        const std::size_t words = 3 + (params.size() + 1) / 2;
        r.u32(std::uint32_t(words)).u16(function).append(params);
        if (params.size() % 2)
            r.u8(0);
        m_records.append(r.bytes());
        m_largest = std::max<std::uint32_t>(m_largest, std::uint32_t(words));
        return *this;
    }
    WmfBuilder& objects(std::uint16_t count)
    {
        m_objects = count;
        return *this;
    }

    std::vector<std::byte> bytes() const
    {
        Bytes out;
        out.u32(0x9AC6CDD7).u16(0);
        for (std::int16_t v : m_box)
            out.i16(v);
        out.u16(m_inch).u32(0);
        std::uint16_t checksum = 0;
        for (std::size_t i = 0; i < 20; i += 2)
            checksum ^= std::uint16_t(std::to_integer<unsigned>(out.bytes()[i]) |
                                      std::to_integer<unsigned>(out.bytes()[i + 1]) << 8);
        out.u16(checksum);
        const std::size_t totalWords = (18 + m_records.size() + 6) / 2;
        out.u16(1).u16(9).u16(0x300).u32(std::uint32_t(totalWords)).u16(m_objects).u32(m_largest).u16(0);
        out.append(m_records.bytes());
        out.u32(3).u16(0); // end record
        return out.bytes();
    }

private:
    std::int16_t m_box[4];
    std::uint16_t m_inch;
    Bytes m_records;
    std::uint16_t m_objects = 16;
    std::uint32_t m_largest = 3;
};

// WMF functions used by the tests.
namespace meta {
inline constexpr std::uint16_t SetBkMode = 0x0102, SetWindowOrg = 0x020B, SetWindowExt = 0x020C,
                               SetTextColor = 0x0209, LineTo = 0x0213, MoveTo = 0x0214,
                               IntersectClipRect = 0x0416, Ellipse = 0x0418, Rectangle = 0x041B,
                               TextOut = 0x0521, Polygon = 0x0324, SelectObject = 0x012D,
                               SetTextAlign = 0x012E, DeleteObject = 0x01F0, CreatePenIndirect = 0x02FA,
                               CreateFontIndirect = 0x02FB, CreateBrushIndirect = 0x02FC;
}

} // namespace picturetest
