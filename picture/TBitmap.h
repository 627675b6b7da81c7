#pragma once

#include "TGraphic.h"
#include "scrambler/PicturePixels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// A device-independent bitmap as read from a BMP file: its pixels in the file's own layout
// (any of 1, 4, 8, 16, 24 and 32 bits, plain or bit-fields, either row order), or decoded
// at 32 bits from a run-length file whose bytes it keeps until something changes it.
class TBitmap : public TGraphic {
public:
    std::int32_t Width() const override { return m_width; }
    std::int32_t Height() const override { return m_height; }

    void ReadData(std::span<const std::byte> bytes) override { ReadBmp(bytes); }
    std::vector<std::byte> WriteData() const override { return WriteBmp(); }

    // Fills the bitmap from a BMP file's bytes; a 0-byte file makes it empty. On failure
    // the bitmap is exactly as before.
    void ReadBmp(std::span<const std::byte> file);
    // The bytes of a BMP file: the retained run-length source unchanged when there is one,
    // nothing for an empty bitmap, else the headers, table and pixels as held.
    std::vector<std::byte> WriteBmp() const;

    // Brings the bitmap to 32 bits per pixel, plain, bottom-up; one that is already so is
    // left untouched. Reports a change when it converts.
    void SetDepth32();

    // Row y (0 = top) of the 32-bit view, the bitmap's own storage. Marks the bitmap as
    // changed for writing first (drops the run-length source and the recorded colour
    // counts), even when y is out of range; then throws InvalidGraphicOperation unless
    // 0 <= y < Height(). Needs Is32BitPlain(), else throws InvalidGraphicOperation too.
    std::span<std::uint32_t> PixelRow(std::int32_t y);

    // The whole 32-bit view at once, with the same marking as PixelRow. Needs Is32BitPlain().
    scrambler::PicturePixels Pixels();

    // Colours of `count` pixels of row y (0 = top) from column x, as 32-bit words with the
    // fourth byte 0, whatever the depth and encoding. For painting and conversion; the
    // caller keeps y, x and count inside the picture.
    void ReadColours(std::int32_t y, std::int32_t x, std::int32_t count, Colour* out) const;

    // --- state, as read or converted ---
    std::uint16_t BitCount() const { return m_bitCount; }
    // 32 bits, plain encoding, and not a picture decoded from run-length data at the
    // screen's depth: the state SetDepth32 produces and leaves alone.
    bool Is32BitPlain() const;
    BitmapEncoding Encoding() const { return m_encoding; }
    ChannelMasks Masks() const { return m_masks; }
    RowOrder Order() const { return m_order; }
    // The colour table as the file declared it, at most 256 entries.
    std::span<const Colour> ColourTable() const;
    // Colours that travel with a picture of more than 8 bits (a table it carried, or the
    // one it had before conversion).
    std::span<const Colour> Palette() const { return m_palette; }
    std::int32_t HorizontalResolution() const { return m_xPelsPerMeter; }
    std::int32_t VerticalResolution() const { return m_yPelsPerMeter; }
    std::uint32_t ColoursUsed() const { return m_coloursUsed; }
    std::uint32_t ColoursImportant() const { return m_coloursImportant; }
    bool CoreFamily() const { return m_coreFamily; }
    const std::optional<std::vector<std::byte>>& SourceBytes() const { return m_sourceBytes; }
    std::size_t Stride() const { return m_stride; }

private:
    std::int32_t m_width = 0;
    std::int32_t m_height = 0; // always the number of rows, whatever the order
    std::uint16_t m_bitCount = 0;
    bool m_screenDepth = false; // decoded from run-length data, not yet converted
    BitmapEncoding m_encoding = BitmapEncoding::Plain;
    ChannelMasks m_masks;
    RowOrder m_order = RowOrder::BottomUp;
    // Always 256 entries, unused ones black, so no pixel index can leave the table;
    // m_tableEntries is how many the file declared (and WriteBmp writes back).
    std::array<Colour, 256> m_colourTable{};
    std::uint32_t m_tableEntries = 0;
    std::vector<Colour> m_palette;
    std::int32_t m_xPelsPerMeter = 0;
    std::int32_t m_yPelsPerMeter = 0;
    std::uint32_t m_coloursUsed = 0;
    std::uint32_t m_coloursImportant = 0;
    bool m_coreFamily = false;
    std::optional<std::vector<std::byte>> m_sourceBytes;
    std::size_t m_stride = 0;
    // Height rows of m_stride bytes (always a multiple of 4), in m_order; words, so the
    // 32-bit view needs no casts.
    std::vector<std::uint32_t> m_pixels;
};

} // namespace picture
