// Every depth and encoding × row order × header kind × awkward width: a built file reads
// with the colours a model of the format predicts, writes back as its 40-byte (or core)
// form byte for byte, reads again equal, and converts to the exact 32-bit layout.

#include "picture/TBitmap.h"
#include "support/BitmapProbe.h"
#include "support/BmpBuilder.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using picture::BitmapEncoding;
using picture::Colour;
using picture::RowOrder;
using picture::TBitmap;
using testsupport::BmpFile;

// How a pixel value is read, one kind per entry in Depths; colourOf gives the model's meaning for
// each.
enum class Pixels { Indexed, Rgb555, Rgb565Fields, Bgr24, Bgrx32, Xbgr32Fields };

struct Depth {
    const char* name;
    std::uint16_t bits;
    Pixels pixels;
};

// Eight pixel formats. The two ending in Fields are built with compression 3 and explicit masks,
// the rest with compression 0.
constexpr Depth Depths[] = {
    {"Pal1", 1, Pixels::Indexed},        {"Pal4", 4, Pixels::Indexed},
    {"Pal8", 8, Pixels::Indexed},        {"Rgb16", 16, Pixels::Rgb555},
    {"Rgb16Fields565", 16, Pixels::Rgb565Fields}, {"Rgb24", 24, Pixels::Bgr24},
    {"Rgb32", 32, Pixels::Bgrx32},       {"Rgb32FieldsXbgr", 32, Pixels::Xbgr32Fields},
};

// 12 selects the core header, 40 the info header, and the larger sizes its extended forms; the
// write check expects every non-core one to come back as 40.
constexpr std::uint32_t Headers[] = {12, 40, 52, 56, 108, 124};
// Widths straddle the byte and 32-bit boundaries of a row. At 1 bit, width 32 fills one word
// exactly and 33 spills into a second, for a stride of 8; widths 7, 8 and 9 do the same around a
// byte.
constexpr std::int32_t Widths[] = {1, 2, 3, 7, 8, 9, 17, 31, 32, 33};
constexpr std::int32_t Height = 3;

struct Case {
    Depth depth;
    RowOrder order;
    std::uint32_t headerSize;
    std::int32_t width;
};

// One test per depth, order and header; the widths run inside it, each traced.
struct Layout {
    Depth depth;
    RowOrder order;
    std::uint32_t headerSize;
};

void PrintTo(const Layout& l, std::ostream* out)
{
    *out << l.depth.name << (l.order == RowOrder::TopDown ? " top-down" : " bottom-up") << " header " << l.headerSize;
}

// 8 depths × 2 orders × 6 headers gives 96 layouts. Dropping the 8 top-down core ones and the 2
// bit-field core ones leaves 86.
std::vector<Layout> allLayouts()
{
    std::vector<Layout> layouts;
    for (const Depth& depth : Depths)
        for (RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown})
            for (std::uint32_t header : Headers) {
                bool core = header == 12;
                // A core header has no compression field and no sign for the height.
                if (core && (order == RowOrder::TopDown || depth.pixels == Pixels::Rgb565Fields
                             || depth.pixels == Pixels::Xbgr32Fields))
                    continue;
                layouts.push_back({depth, order, header});
            }
    return layouts;
}

// For example Pal8_TopDown_Header40; googletest accepts only letters, digits and underscores in
// parameter names.
std::string layoutName(const ::testing::TestParamInfo<Layout>& info)
{
    const Layout& l = info.param;
    return std::string(l.depth.name) + (l.order == RowOrder::TopDown ? "_TopDown" : "_BottomUp") + "_Header"
        + std::to_string(l.headerSize);
}

std::vector<Case> casesOf(const Layout& l)
{
    std::vector<Case> cases;
    for (std::int32_t width : Widths)
        cases.push_back({l.depth, l.order, l.headerSize, width});
    return cases;
}

bool bitFields(const Case& c)
{
    return c.depth.pixels == Pixels::Rgb565Fields || c.depth.pixels == Pixels::Xbgr32Fields;
}

std::array<std::uint32_t, 3> masksOf(const Case& c)
{
    if (c.depth.pixels == Pixels::Rgb565Fields)
        return {0xF800, 0x07E0, 0x001F};
    return {0xFF000000, 0x00FF0000, 0x0000FF00};
}

// 1 bit gives 2 entries and 4 bits gives 16. 8 bits gives 200 with an info header, declared
// through colours used, and 256 with a core one.
std::uint32_t tableSizeOf(const Case& c)
{
    if (c.depth.pixels != Pixels::Indexed)
        return 0;
    // 8 bits: a declared, shorter table, except that a core header always has 2^bits.
    if (c.depth.bits == 8 && c.headerSize != 12)
        return 200;
    return 1u << c.depth.bits;
}

// A value per pixel that reaches every bit of the depth and differs from its neighbours.
std::uint32_t valueAt(const Case& c, std::int32_t x, std::int32_t y)
{
    std::uint32_t h = (std::uint32_t(x) * 73856093u) ^ (std::uint32_t(y) * 19349663u) ^ (c.depth.bits * 83492791u);
    h *= 2654435761u;
    h ^= h >> 15;
    switch (c.depth.pixels) {
    case Pixels::Indexed:
        // Taking the value modulo the table size keeps every index inside the table, for example 0
        // or 1 at 1 bit.
        return h % tableSizeOf(c);
    case Pixels::Rgb555:
    case Pixels::Rgb565Fields:
        // For Rgb555 the top bit can be set even though colourOf ignores it, so the byte-for-byte
        // write check shows whether that bit is kept.
        return h & 0xFFFF;
    case Pixels::Bgr24:
        return h & 0xFFFFFF;
    case Pixels::Bgrx32:
    case Pixels::Xbgr32Fields:
        // All 32 bits are used, so the fourth byte that colourOf drops for Bgrx32 can be non-zero,
        // and the untouched-conversion check covers it.
        return h;
    }
    return 0;
}

// Widens a 5-bit channel to 8 bits by repeating its top bits below it: 31 gives 248 | 7 = 255, and
// 16 gives 128 | 4 = 132. widen6 does the same from 6 bits.
std::uint32_t widen5(std::uint32_t v) { return v << 3 | v >> 2; }
std::uint32_t widen6(std::uint32_t v) { return v << 2 | v >> 4; }

Colour tableColour(std::uint32_t index) { return (index * 0x9E3779B1u) & 0xFFFFFF; }

// The model: what a pixel value means at each depth.
Colour colourOf(const Case& c, std::uint32_t v)
{
    switch (c.depth.pixels) {
    case Pixels::Indexed:
        return tableColour(v);
    case Pixels::Rgb555: // x rrrrr ggggg bbbbb
        return widen5(v >> 10 & 31) << 16 | widen5(v >> 5 & 31) << 8 | widen5(v & 31);
    case Pixels::Rgb565Fields:
        return widen5(v >> 11 & 31) << 16 | widen6(v >> 5 & 63) << 8 | widen5(v & 31);
    case Pixels::Bgr24:
    case Pixels::Bgrx32:
        return v & 0xFFFFFF;
    case Pixels::Xbgr32Fields: // red in the top byte, then green, blue, spare
        // Example: 0xAABBCCDD gives red 0xAA, green 0xBB and blue 0xCC, so the colour is 0xAABBCC;
        // the low byte is dropped.
        return (v >> 24) << 16 | (v >> 16 & 0xFF) << 8 | (v >> 8 & 0xFF);
    }
    return 0;
}

struct Built {
    BmpFile file;
    std::vector<Colour> colours; // top row first
    std::vector<std::uint32_t> words; // raw 32-bit values top first (32-bit plain only)
};

Built build(const Case& c)
{
    Built built;
    BmpFile& f = built.file;
    f.headerSize = c.headerSize;
    f.width = c.width;
    // Negative height marks the file top-down.
    f.height = c.order == RowOrder::TopDown ? -Height : Height;
    f.bitCount = c.depth.bits;
    f.compression = bitFields(c) ? 3 : 0;
    if (bitFields(c))
        f.masks = masksOf(c);
    // A core header has no resolution or colour count fields. The negative vertical resolution
    // checks that the value stays signed.
    if (c.headerSize != 12) {
        f.xPelsPerMeter = 2835;
        f.yPelsPerMeter = -7;
        f.coloursImportant = 3;
        // Only the 8-bit table is shorter than its index range, so only it declares colours used.
        // 1 and 4 bits leave 0, yet the reader is expected to report the full table size.
        f.coloursUsed = c.depth.bits == 8 ? tableSizeOf(c) : 0;
    }
    for (std::uint32_t i = 0; i < tableSizeOf(c); ++i)
        f.table.push_back(tableColour(i));

    std::vector<std::vector<std::uint32_t>> stored(Height);
    for (std::int32_t y = 0; y < Height; ++y) {
        for (std::int32_t x = 0; x < c.width; ++x) {
            std::uint32_t v = valueAt(c, x, y);
            built.colours.push_back(colourOf(c, v));
            built.words.push_back(v);
        }
    }
    for (std::int32_t s = 0; s < Height; ++s) {
        // For bottom-up, stored row s is picture row Height - 1 - s: with Height 3, the first
        // stored row is y 2.
        std::int32_t y = c.order == RowOrder::BottomUp ? Height - 1 - s : s;
        stored[std::size_t(s)].assign(built.words.begin() + y * c.width, built.words.begin() + (y + 1) * c.width);
    }
    f.pixels = testsupport::packRows(stored, c.depth.bits);
    return built;
}

class BmpRoundTrip : public ::testing::TestWithParam<Layout> {};

void readsWithTheModelsColoursAndHoldsTheHeader(const Case& c)
{
    Built built = build(c);
    TBitmap bitmap = testsupport::ReadBitmap(built.file.build());

    EXPECT_EQ(bitmap.Width(), c.width);
    EXPECT_EQ(bitmap.Height(), Height);
    EXPECT_EQ(bitmap.BitCount(), c.depth.bits);
    EXPECT_EQ(bitmap.Order(), c.order);
    EXPECT_EQ(bitmap.Encoding(), bitFields(c) ? BitmapEncoding::BitFields : BitmapEncoding::Plain);
    if (bitFields(c)) {
        auto m = masksOf(c);
        EXPECT_EQ(bitmap.Masks(), (picture::ChannelMasks{m[0], m[1], m[2]}));
    }
    EXPECT_EQ(bitmap.CoreFamily(), c.headerSize == 12);
    EXPECT_EQ(bitmap.ColourTable().size(), tableSizeOf(c));
    // ColoursUsed reports the table size even where the file said 0.
    EXPECT_EQ(bitmap.ColoursUsed(), tableSizeOf(c));
    // Core files carry no colours important or resolution fields, so all three read 0.
    EXPECT_EQ(bitmap.ColoursImportant(), c.headerSize == 12 ? 0u : 3u);
    EXPECT_EQ(bitmap.HorizontalResolution(), c.headerSize == 12 ? 0 : 2835);
    EXPECT_EQ(bitmap.VerticalResolution(), c.headerSize == 12 ? 0 : -7);
    // Rows round up to 32-bit words. Width 3 at 24 bits is 72 bits, and (72 + 31) / 32 = 3 words,
    // which is 12 bytes.
    EXPECT_EQ(bitmap.Stride(), std::size_t((c.width * c.depth.bits + 31) / 32 * 4));
    // An uncompressed file keeps no source bytes, unlike an RLE one.
    EXPECT_FALSE(bitmap.SourceBytes().has_value());
    // Only Bgrx32 counts as plain; Xbgr32Fields is 32 bits but uses masks.
    EXPECT_EQ(bitmap.Is32BitPlain(), c.depth.pixels == Pixels::Bgrx32);
    EXPECT_EQ(testsupport::ColoursTopFirst(bitmap), built.colours);

    // Pixel by pixel from every column, so sub-byte offsets inside a row are exercised.
    for (std::int32_t y = 0; y < Height; ++y)
        for (std::int32_t x = 0; x < c.width; ++x) {
            // Sentinel: if ReadColours failed to write the pixel, this value would be left behind.
            Colour one = 0xDEADBEEF;
            bitmap.ReadColours(y, x, 1, &one);
            ASSERT_EQ(one, built.colours[std::size_t(y * c.width + x)]) << "x " << x << " y " << y;
        }
}

void writesItsInfoOrCoreFormByteForByteAndReadsBackEqual(const Case& c)
{
    Built built = build(c);
    TBitmap bitmap = testsupport::ReadBitmap(built.file.build());

    // What the held header says, in a 40-byte info header (masks after it) or a core one,
    // with the image size counted exactly and colours used set to the table written.
    BmpFile expected = built.file;
    // Any non-core header is written back as the 40-byte info header, whatever size the file had.
    expected.headerSize = c.headerSize == 12 ? 12 : 40;
    expected.imageSize = std::uint32_t(bitmap.Stride()) * Height;
    expected.coloursUsed = tableSizeOf(c);
    std::vector<std::byte> written = bitmap.WriteBmp();
    ASSERT_TRUE(testsupport::SameBytes(expected.build(), written));

    TBitmap again = testsupport::ReadBitmap(written);
    EXPECT_EQ(testsupport::ColoursTopFirst(again), built.colours);
    EXPECT_EQ(again.Order(), c.order);
    EXPECT_TRUE(testsupport::SameBytes(written, again.WriteBmp()));
}

void convertsToTheExact32BitLayout(const Case& c)
{
    Built built = build(c);
    TBitmap bitmap = testsupport::ReadBitmap(built.file.build());
    std::vector<std::byte> before = bitmap.WriteBmp();
    // Counts change reports; the callback is set before SetDepth32 so that it sees the
    // conversion's report.
    int changes = 0;
    bitmap.setOnChange([&] { ++changes; });
    bitmap.SetDepth32();

    if (c.depth.pixels == Pixels::Bgrx32) {
        // Already 32 bits plain: untouched, no change report, fourth bytes and row order kept.
        EXPECT_EQ(changes, 0);
        EXPECT_EQ(bitmap.Order(), c.order);
        EXPECT_TRUE(testsupport::SameBytes(before, bitmap.WriteBmp()));
        return;
    }
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(bitmap.Is32BitPlain());
    EXPECT_EQ(bitmap.Order(), RowOrder::BottomUp);
    std::vector<Colour> palette(built.file.table.begin(), built.file.table.end());
    // The expected 32-bit file keeps the source table as its palette, and keeps the core form when
    // the source was core.
    std::vector<std::byte> expected = testsupport::Depth32File(c.width, Height, palette, built.colours, c.headerSize == 12);
    std::vector<std::byte> written = bitmap.WriteBmp();
    ASSERT_TRUE(testsupport::SameBytes(expected, written));

    // Read back, it is already 32 bits: converting again changes nothing.
    TBitmap again = testsupport::ReadBitmap(written);
    EXPECT_EQ(testsupport::ColoursTopFirst(again), built.colours);
    again.setOnChange([&] { ++changes; });
    again.SetDepth32();
    // Still 1: converting a file that is already plain 32 bits reports nothing.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(testsupport::SameBytes(written, again.WriteBmp()));
}

// Runs one check for each width under a trace that names it. An ASSERT inside a helper leaves only
// the helper, so HasFatalFailure stops the loop before later widths pile on more failures.
#define FOR_EVERY_WIDTH(check)                                                                                \
    for (const Case& c : casesOf(GetParam())) {                                                               \
        SCOPED_TRACE("width " + std::to_string(c.width));                                                     \
        check(c);                                                                                             \
        if (HasFatalFailure())                                                                                \
            return;                                                                                           \
    }

TEST_P(BmpRoundTrip, ReadsWithTheModelsColoursAndHoldsTheHeader)
{
    FOR_EVERY_WIDTH(readsWithTheModelsColoursAndHoldsTheHeader);
}

TEST_P(BmpRoundTrip, WritesItsInfoOrCoreFormByteForByteAndReadsBackEqual)
{
    FOR_EVERY_WIDTH(writesItsInfoOrCoreFormByteForByteAndReadsBackEqual);
}

TEST_P(BmpRoundTrip, ConvertsToTheExact32BitLayout)
{
    FOR_EVERY_WIDTH(convertsToTheExact32BitLayout);
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, BmpRoundTrip, ::testing::ValuesIn(allLayouts()), layoutName);

} // namespace
