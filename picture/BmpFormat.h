#pragma once

// The BMP file format, apart from any bitmap object: the parsed layout of a file, the
// conversion of one stored row to 32-bit colours, and the headers a written file starts with.
// TBitmap is built on these; a streaming reader or writer can use them directly and produce
// exactly the same results.
//
// Header variants, told apart by the header size that follows the 14-byte file header:
//   12        BmpCoreHeaderSize, the core header (OS/2 1.x, Windows 2.x): 16-bit unsigned
//             width and height, planes, bit count; 3-byte colour entries; rows always
//             bottom-up.
//   40        BmpInfoHeaderSize, the info header (Windows 3); bit-field masks, when used,
//             follow it.
//   52, 56    BmpInfoV2HeaderSize, BmpInfoV3HeaderSize: the info header with the red, green,
//             blue (and alpha) masks inside it.
//   108, 124  BmpV4HeaderSize, BmpV5HeaderSize: masks inside, then colour space fields we do
//             not use.
//   others    (16 and 64 for OS/2 2.x, anything else) read in the info layout: fields the
//             header is too short to hold count as 0, fields past 56 bytes are ignored.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace picture {

enum class BitmapEncoding { Plain, BitFields };
enum class RowOrder { BottomUp, TopDown };

struct ChannelMasks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;
    friend bool operator==(const ChannelMasks&, const ChannelMasks&) = default;
};

// A colour as the 32-bit view holds it: blue bits 0-7, green 8-15, red 16-23, 0 above.
using Colour = std::uint32_t;

enum class BmpHeaderKind { Core, Info };
enum class BmpCompression : std::uint32_t { Plain = 0, Rle8 = 1, Rle4 = 2, BitFields = 3 };

inline constexpr std::size_t BmpFileHeaderSize = 14;
inline constexpr std::uint32_t BmpCoreHeaderSize = 12;
inline constexpr std::uint32_t BmpInfoHeaderSize = 40;
inline constexpr std::uint32_t BmpInfoV2HeaderSize = 52;
inline constexpr std::uint32_t BmpInfoV3HeaderSize = 56;
inline constexpr std::uint32_t BmpV4HeaderSize = 108;
inline constexpr std::uint32_t BmpV5HeaderSize = 124;
inline constexpr std::size_t BmpMaskBytes = 12;
inline constexpr std::size_t BmpMaxTableEntries = 256;
// A run-length file can describe a huge picture in a few bytes; its decoded 32-bit form is
// refused past this size before anything is allocated.
inline constexpr std::uint64_t BmpMaxDecodedBytes = std::uint64_t(1) << 30;
// Pixel bytes held or produced by conversion: the written file size must fit its 32-bit
// field, with room for the largest headers and table we write.
inline constexpr std::uint64_t BmpMaxImageBytes = 0xFFFFFFFFu - 2048u;

// Bytes of one stored row: width pixels of bitCount bits, padded to a 4-byte boundary.
// Cannot overflow: width < 2^31 and bitCount <= 32.
inline std::uint64_t BmpStride(std::uint32_t width, std::uint32_t bitCount)
{
    return (std::uint64_t(width) * bitCount + 31) / 32 * 4;
}

// A BMP file after every check of its headers. Offsets are from the start of the file and
// every region they name lies inside it.
struct BmpLayout {
    BmpHeaderKind headerKind = BmpHeaderKind::Info;
    std::uint32_t headerSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0; // rows, whatever the order
    RowOrder order = RowOrder::BottomUp;
    std::uint16_t bitCount = 0;
    BmpCompression compression = BmpCompression::Plain;
    ChannelMasks masks; // as read for bit-fields, else 0
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    // The entries the colour table keeps (at most 256), which is also the colours used
    // recorded for the picture.
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;
    std::uint32_t tableEntries = 0;
    std::size_t tableOffset = 0;
    std::size_t tableEntrySize = 0; // 3 for the core header, else 4
    std::size_t pixelOffset = 0;
    // Plain and bit-field pictures: stride × height, all inside the file. Run-length
    // pictures: the encoded stream, from the pixel offset to the end of the file.
    std::size_t pixelSize = 0;
    // Bytes per stored row: for run-length pictures of the decoded 32-bit rows.
    std::size_t stride = 0;

    bool Empty() const { return width == 0 || height == 0; }
    bool RunLength() const { return compression == BmpCompression::Rle8 || compression == BmpCompression::Rle4; }
    BitmapEncoding Encoding() const
    {
        return compression == BmpCompression::BitFields ? BitmapEncoding::BitFields : BitmapEncoding::Plain;
    }
};

// Parses and checks the headers, masks and colour table position of a BMP file. A 0-byte
// file gives an empty layout (0 × 0, no table, no pixels). Throws ReadError when the file
// ends inside its headers, masks, colour table or (uncompressed) pixels, InvalidGraphic for
// anything else this reader does not take.
BmpLayout ParseBmpLayout(std::span<const std::byte> file);

// The colour table of a parsed file: always 256 entries, those the file does not supply
// black, so that no pixel index can leave the table.
std::array<Colour, BmpMaxTableEntries> ReadColourTable(std::span<const std::byte> file, const BmpLayout& layout);

// Turns stored rows of one bit count and encoding into 32-bit colours with the fourth byte 0.
// 16-bit and bit-field channels of fewer than 8 bits widen by bit replication (0 stays 0,
// full scale becomes 255); wider channels keep their top 8 bits.
class BmpRowDecoder {
public:
    // Decodes nothing; Decode must not be called.
    BmpRowDecoder() = default;
    // bitCount 1, 4, 8, 16, 24 or 32; masks are used for BitFields only (16-bit plain is
    // 5-5-5, 32-bit plain is blue, green, red, spare byte). `table` serves indexed rows.
    BmpRowDecoder(std::uint16_t bitCount, BitmapEncoding encoding, const ChannelMasks& masks,
                  const std::array<Colour, BmpMaxTableEntries>& table);

    // `count` pixels from column x of one stored row. Throws std::out_of_range when they do
    // not all lie inside `row`.
    void Decode(std::span<const std::byte> row, std::uint32_t x, std::uint32_t count, Colour* out) const;

private:
    enum class Kind { None, Indexed1, Indexed4, Indexed8, Fields16, Bgr24, Bgrx32, Fields32, WideFields32 };

    Kind m_kind = Kind::None;
    // WideFields32, where no channel is narrower than 8 bits (or each is missing): widening
    // keeps the top 8 bits, so a channel is the pixel masked and shifted, four pixels at a
    // time. Red, green, blue.
    std::array<std::uint32_t, 3> m_wideMasks{};
    std::array<unsigned, 3> m_wideShifts{};
    std::uint16_t m_bitCount = 0;
    std::array<Colour, BmpMaxTableEntries> m_table{};
    // For 16- and 32-bit fields: the colour that each value of each byte of a pixel gives
    // alone. Masking, shifting and bit replication all work bit by bit, so a pixel's colour
    // is the OR of its bytes' colours: two or four look-ups instead of three channels'
    // worth of masks, shifts and widening.
    std::array<std::array<Colour, 256>, 4> m_byteColours{};
};

// What a written file says about its picture; the pixel bytes follow the headers.
struct BmpHeaderFields {
    BmpHeaderKind headerKind = BmpHeaderKind::Info; // Core: the 12-byte header, else 40 bytes
    std::int32_t width = 0;
    std::int32_t height = 0; // rows; written negative for top-down
    RowOrder order = RowOrder::BottomUp;
    std::uint16_t bitCount = 0;
    BitmapEncoding encoding = BitmapEncoding::Plain; // masks written for BitFields above 8 bits
    ChannelMasks masks;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t coloursUsed = 0;
    std::uint32_t coloursImportant = 0;
    std::span<const Colour> table; // the entries written, at most 256
};

// Bytes of the headers, masks and table that AppendBmpHeaders writes.
std::size_t BmpHeadersSize(const BmpHeaderFields& fields);
// Bytes of the pixels that follow them: stride × height, which the image size field, the
// pixel offset and the file size count exactly.
std::uint64_t BmpImageSize(const BmpHeaderFields& fields);
// Appends the file header, the info or core header, the masks and the table. Throws
// OutOfMemoryError when the file would pass the format's 32-bit sizes.
void AppendBmpHeaders(std::vector<std::byte>& out, const BmpHeaderFields& fields);

} // namespace picture
