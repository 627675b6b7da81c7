#pragma once

#include "BmpFormat.h"
#include "FileIo.h"
#include "LargeBuffer.h"
#include "TGraphic.h"
#include "scrambler/PicturePixels.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace picture {

// A device-independent bitmap as read from a BMP file: its pixels in the file's own layout
// (any of 1, 4, 8, 16, 24 and 32 bits, plain or bit-fields, either row order), or decoded
// at 32 bits from a run-length file whose bytes it keeps until something changes it.
class TBitmap : public TGraphic {
public:
    std::int32_t Width() const override { return m_state.width; }
    std::int32_t Height() const override { return m_state.height; }

    void ReadData(std::span<const std::byte> bytes) override { ReadBmp(bytes); }
    std::vector<std::byte> WriteData() const override { return WriteBmp(); }
    // ReadBmp that keeps the file's buffer as the pixel storage (or, for a run-length file,
    // as the retained source) instead of copying out of it, where its rows lie on word
    // boundaries and make up most of it.
    void ReadFile(FileImage&& file) override;
    // WriteBmp's bytes: the headers, then the pixels straight from the storage.
    void WriteTo(const ByteSink& sink) const override;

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
    // 0 <= y < Height(). Needs 32-bit plain storage: Is32BitPlain(), or a run-length picture
    // decoded at the screen's depth (whose rows are such words too); else throws
    // InvalidGraphicOperation too.
    std::span<std::uint32_t> PixelRow(std::int32_t y);

    // The whole 32-bit view at once, with the same marking and needs as PixelRow.
    scrambler::PicturePixels Pixels();

    // Colours of `count` pixels of row y (0 = top) from column x, as 32-bit words with the
    // fourth byte 0, whatever the depth and encoding. For painting and conversion; the
    // caller keeps y, x and count inside the picture.
    void ReadColours(std::int32_t y, std::int32_t x, std::int32_t count, Colour* out) const;

    // --- state, as read or converted ---
    std::uint16_t BitCount() const { return m_state.bitCount; }
    // 32 bits, plain encoding, and not a picture decoded from run-length data at the
    // screen's depth: the state SetDepth32 produces and leaves alone.
    bool Is32BitPlain() const;
    BitmapEncoding Encoding() const { return m_state.encoding; }
    ChannelMasks Masks() const { return m_state.masks; }
    RowOrder Order() const { return m_state.order; }
    // The colour table as the file declared it, at most 256 entries.
    std::span<const Colour> ColourTable() const;
    // Colours that travel with a picture of more than 8 bits (a table it carried, or the
    // one it had before conversion).
    std::span<const Colour> Palette() const { return m_state.palette; }
    std::int32_t HorizontalResolution() const { return m_state.xPelsPerMeter; }
    std::int32_t VerticalResolution() const { return m_state.yPelsPerMeter; }
    std::uint32_t ColoursUsed() const { return m_state.coloursUsed; }
    std::uint32_t ColoursImportant() const { return m_state.coloursImportant; }
    bool CoreFamily() const { return m_state.coreFamily; }
    std::optional<std::span<const std::byte>> SourceBytes() const;
    std::size_t Stride() const { return m_state.stride; }

private:
    // Everything a read or a conversion replaces, in one piece, so that a new state is built
    // aside and swapped in whole (a failed read leaves the old one untouched).
    struct State {
        std::int32_t width = 0;
        std::int32_t height = 0; // always the number of rows, whatever the order
        std::uint16_t bitCount = 0;
        bool screenDepth = false; // decoded from run-length data, not yet converted
        BitmapEncoding encoding = BitmapEncoding::Plain;
        ChannelMasks masks;
        RowOrder order = RowOrder::BottomUp;
        // Always 256 entries, unused ones black, so no pixel index can leave the table;
        // tableEntries is how many the file declared and we kept (8 bits or fewer only).
        std::array<Colour, BmpMaxTableEntries> colourTable{};
        std::uint32_t tableEntries = 0;
        std::vector<Colour> palette;
        std::int32_t xPelsPerMeter = 0;
        std::int32_t yPelsPerMeter = 0;
        std::uint32_t coloursUsed = 0;
        std::uint32_t coloursImportant = 0;
        bool coreFamily = false;
        std::optional<FileImage> sourceBytes;
        std::size_t stride = 0;
        // Height rows of stride bytes (always a multiple of 4), in `order`, from
        // pixelStart (a multiple of 4) in `storage`, which may be the buffer of the file
        // they were read from. Their bytes are the file's own layout.
        LargeBuffer storage;
        std::size_t pixelStart = 0;
        std::size_t pixelSize = 0;
        BmpRowDecoder decoder; // for the stored rows' bit count and encoding

        std::span<std::byte> pixelBytes() { return storage.bytes().subspan(pixelStart, pixelSize); }
        std::span<const std::byte> pixelBytes() const { return storage.bytes().subspan(pixelStart, pixelSize); }
        std::uint32_t* words() { return reinterpret_cast<std::uint32_t*>(storage.data() + pixelStart); }
    };

    // `owned`, when given, holds `file` and may be taken over.
    static State decode(std::span<const std::byte> file, FileImage* owned);
    BmpHeaderFields headerFields() const;
    bool has32BitStorage() const;
    void markChanged();
    std::size_t storedRow(std::int32_t y) const;

    State m_state;
};

} // namespace picture
