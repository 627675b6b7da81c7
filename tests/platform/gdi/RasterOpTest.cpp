// The raster operations of the blitting records against their definitions: every pixel of
// brush, source and destination combined bit by bit as the operation's formula says, for
// the canvas itself and for each record that carries an operation.

#include "support/GuiApplication.h"
#include "support/PictureBytes.h"

#include "platform/gdi/GdiCanvas.h"
#include "platform/gdi/PicturePainter.h"
#include "platform/gdi/RasterOps.h"

#include "picture/TPicture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace picturetest;
using platform::gdi::Canvas;

using Formula = std::function<std::uint32_t(std::uint32_t p, std::uint32_t s, std::uint32_t d)>;

// A named raster operation: the code word as a record carries it, and a formula written out by
// hand to act bit by bit on whole 32-bit words as the reference the renderer is checked against.
struct Operation {
    const char* name;
    std::uint32_t code;
    Formula formula;
};

// Each with the formula its name stands for, written out, not taken from its code.
const Operation Operations[] = {
    {"SRCCOPY", 0x00CC0020, [](auto, auto s, auto) { return s; }},
    {"SRCPAINT", 0x00EE0086, [](auto, auto s, auto d) { return s | d; }},
    {"SRCAND", 0x008800C6, [](auto, auto s, auto d) { return s & d; }},
    {"SRCINVERT", 0x00660046, [](auto, auto s, auto d) { return s ^ d; }},
    {"SRCERASE", 0x00440328, [](auto, auto s, auto d) { return s & ~d; }},
    {"NOTSRCCOPY", 0x00330008, [](auto, auto s, auto) { return ~s; }},
    {"NOTSRCERASE", 0x001100A6, [](auto, auto s, auto d) { return ~(s | d); }},
    {"MERGECOPY", 0x00C000CA, [](auto p, auto s, auto) { return p & s; }},
    {"MERGEPAINT", 0x00BB0226, [](auto, auto s, auto d) { return ~s | d; }},
    {"PATCOPY", 0x00F00021, [](auto p, auto, auto) { return p; }},
    {"PATPAINT", 0x00FB0A09, [](auto p, auto s, auto d) { return p | ~s | d; }},
    {"PATINVERT", 0x005A0049, [](auto p, auto, auto d) { return p ^ d; }},
    {"DSTINVERT", 0x00550009, [](auto, auto, auto d) { return ~d; }},
    {"BLACKNESS", 0x00000042, [](auto, auto, auto) { return 0u; }},
    {"WHITENESS", 0x00FF0062, [](auto, auto, auto) { return ~0u; }},
    {"NOP", 0x00AA0029, [](auto, auto, auto d) { return d; }},
    {"DSPDxax", 0x00E20746, [](auto p, auto s, auto d) { return ((d ^ p) & s) ^ d; }},
    {"PSDPxax", 0x00B8074A, [](auto p, auto s, auto d) { return ((p ^ d) & s) ^ p; }},
    {"DPSao", 0x00EA02E9, [](auto p, auto s, auto d) { return (p & s) | d; }},
    {"PDSxxn", 0x00690145, [](auto p, auto s, auto d) { return ~(p ^ d ^ s); }},
    {"SPDSxax", 0x00AC0744, [](auto p, auto s, auto d) { return ((s ^ d) & p) ^ s; }},
    {"DPa", 0x00A000C9, [](auto p, auto, auto d) { return d & p; }},
    {"PDSnao", 0x00F20B45, [](auto p, auto s, auto d) { return (d & ~s) | p; }},
};

QRgb colourAt(std::mt19937& random)
{
    // The alpha byte is forced to 0xFF so that random pixels compare equal to the opaque pixels
    // the canvas writes back into a Format_RGB32 image.
    return 0xFF000000u | (random() & 0xFFFFFF);
}

// Seeded, so each image is the same on every run; the seeds 1, 2 and 3 below keep pattern, source
// and destination different from each other.
QImage randomImage(int width, int height, std::uint32_t seed)
{
    std::mt19937 random(seed);
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, colourAt(random));
    return image;
}

// Gives each instance the operation's own name, so a failure reads as, for example,
// TruthTable.…/SRCAND.
std::string testName(const testing::TestParamInfo<Operation>& info)
{
    return info.param.name;
}

class TruthTable : public testing::TestWithParam<Operation> {};

TEST_P(TruthTable, EveryIndexBitIsTheFormulasResultForItsThreeInputBits)
{
    const Operation& op = GetParam();
    // Rop3Index takes the operation's third byte, so SRCCOPY's 0x00CC0020 gives the truth table
    // 0xCC.
    const std::uint8_t index = platform::gdi::Rop3Index(op.code);
    // Bit k of the index is the result for pattern = bit 2 of k, source = bit 1 and destination =
    // bit 0. For SRCCOPY, 0xCC = 11001100 has bit 2 set (source only) and bit 4 clear (pattern
    // only), as its formula returns s.
    for (int k = 0; k < 8; ++k) {
        // Each input is all ones or all zeros, so every bit of the formula's result equals its low
        // bit, and one word tests one row of the table.
        const std::uint32_t p = k & 4 ? ~0u : 0, s = k & 2 ? ~0u : 0, d = k & 1 ? ~0u : 0;
        EXPECT_EQ((index >> k) & 1, op.formula(p, s, d) & 1) << k;
        // Rop3 must agree on all 32 bits, not only the low one, so WHITENESS has to give ~0u here.
        EXPECT_EQ(platform::gdi::Rop3(index, p, s, d), op.formula(p, s, d)) << k;
    }
}

// The canvas with a pattern brush over a destination, a source bitmap blitted 1:1.
TEST_P(TruthTable, TheCanvasCombinesBrushSourceAndDestinationPixelByPixel)
{
    const Operation& op = GetParam();
    // A 12 x 12 blit at (2, 2) into a 16 x 16 destination leaves a two-pixel frame that must come
    // out unchanged.
    constexpr int Size = 12;
    const QImage pattern = randomImage(8, 8, 1);
    const QImage source = randomImage(Size, Size, 2);
    const QImage before = randomImage(Size + 4, Size + 4, 3);
    QImage image = before;
    {
        QPainter painter(&image);
        platform::gdi::CanvasSetup setup;
        Canvas canvas(painter, setup);
        canvas.state().brush.style = platform::gdi::Brush::Style::Pattern;
        canvas.state().brush.pattern = pattern;
        // Source rectangle and destination rectangle are the same size, so source pixel (x - 2, y
        // - 2) lands on (x, y) with no scaling.
        canvas.image(source, QRectF(0, 0, Size, Size), QRectF(2, 2, Size, Size), op.code);
    }
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const bool inside = x >= 2 && y >= 2 && x < Size + 2 && y < Size + 2;
            const QRgb d = before.pixel(x, y);
            // The brush pattern is indexed from the image origin, not from the blit's corner:
            // pixel (10, 3) takes pattern (2, 3) and source (8, 1). Only the formula's low 24 bits
            // are kept, under an opaque alpha.
            const QRgb want = inside ? 0xFF000000u | (op.formula(pattern.pixel(x % 8, y % 8), source.pixel(x - 2, y - 2), d) & 0xFFFFFF)
                                     : d;
            ASSERT_EQ(image.pixel(x, y), want) << x << "," << y;
        }
}

// Without a source bitmap, as PatBlt draws: an operation that uses one meets black.
TEST_P(TruthTable, APatternBlitCombinesBrushAndDestination)
{
    const Operation& op = GetParam();
    const QImage before = randomImage(10, 10, 4);
    QImage image = before;
    {
        QPainter painter(&image);
        platform::gdi::CanvasSetup setup;
        Canvas canvas(painter, setup);
        // A solid brush colour, so the formula gets p = 0x12F05A at every pixel and, with no
        // source, s = 0.
        canvas.state().brush.colour = QColor(0x12, 0xF0, 0x5A);
        // An 8 x 8 rectangle at (1, 1) in a 10 x 10 image, leaving a one-pixel frame that must
        // stay as it was.
        canvas.patternBlit(QRectF(1, 1, 8, 8), op.code);
    }
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 1 && y >= 1 && x < 9 && y < 9;
            const QRgb d = before.pixel(x, y);
            const QRgb want = inside ? 0xFF000000u | (op.formula(0x12F05A, 0, d) & 0xFFFFFF) : d;
            ASSERT_EQ(image.pixel(x, y), want) << x << "," << y;
        }
}

// Each entry of Operations runs all three TruthTable tests.
INSTANTIATE_TEST_SUITE_P(Operations, TruthTable, testing::ValuesIn(Operations), testName);

TEST(RasterOps, ReadTheIndexFromTheThirdByteAndKnowWhatTheyUse)
{
    using namespace platform::gdi;
    EXPECT_EQ(Rop3Index(0x00E20746), 0xE2);
    // PATINVERT (index 0x5A) reads pattern and destination but no source; SRCAND reads no pattern,
    // SRCCOPY no destination, and NOP only the destination.
    EXPECT_FALSE(Rop3UsesSource(Rop3Index(0x005A0049)));
    EXPECT_TRUE(Rop3UsesPattern(Rop3Index(0x005A0049)));
    EXPECT_FALSE(Rop3UsesPattern(Rop3Index(0x008800C6)));
    EXPECT_FALSE(Rop3UsesDestination(Rop3Index(0x00CC0020)));
    EXPECT_TRUE(Rop3UsesDestination(Rop3Index(0x00AA0029)));
    EXPECT_TRUE(Rop3UsesSource(Rop3Index(0x00E20746)));
}

// --- through the records ---

constexpr QRgb Background = 0xFF203040;
// The same colour is written as colourRef(Brush) in the EMF builder and as two 16-bit words in the
// WMF builder, and the checker passes it as the pattern to Rop3 for every record.
constexpr std::uint32_t Brush = 0x3C96E1; // the solid brush selected before each blit
// The picture's size in pixels; paint() adds a 10-pixel margin on the right and bottom, where
// every pixel must stay the fill colour.
constexpr int Width = 40, Height = 30;
// The 4 x 3 source bitmap, blitted at (4, 5) 1:1 (or from 2 x 3 of it, stretched twice as wide).
constexpr int DestX = 4, DestY = 5;

// Twelve colours, one per pixel of the 4 x 3 source, row by row; seed 7 makes the file builders
// and the checker agree on them, and the checker reads them at sy * 4 + sx.
std::vector<std::uint32_t> sourceColours()
{
    std::vector<std::uint32_t> colours;
    std::mt19937 random(7);
    for (int i = 0; i < 12; ++i)
        colours.push_back(random() & 0xFFFFFF);
    return colours;
}

// Drops the 14-byte BMP file header, leaving the info header, any colour table and the bits, as
// records embed them.
std::vector<std::byte> dibOf(const std::vector<std::byte>& bmp)
{
    return std::vector<std::byte>(bmp.begin() + 14, bmp.end());
}

// EMR_BITBLT, EMR_STRETCHBLT or EMR_MASKBLT parameters of a 4 x 3 24-bit DIB onto (4, 5).
std::vector<std::byte> emfBlit(std::uint32_t type, std::uint32_t op, const std::vector<std::byte>& dib,
                               const std::vector<std::byte>& maskDib = {})
{
    // Where the bitmap info starts in the record: 100 for type 76, 108 for 77 (which adds the
    // source extent), 128 for 78 (which adds the mask fields). For 76 the bits then start at 140.
    const std::uint32_t fixed = type == 76 ? 100 : type == 77 ? 108 : 128;
    const bool stretch = type == 77;
    Bytes p;
    // Bounds, destination origin and 4 x 3 extent, the operation, the source origin (0, 0), then
    // an identity transform stored as float bits.
    p.zeros(16).i32(DestX).i32(DestY).i32(4).i32(3).u32(op).i32(0).i32(0);
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f})
        p.u32(std::bit_cast<std::uint32_t>(f));
    // Two zero words, then the offsets and sizes of the info header and of the bits; the info
    // header is taken to be 40 bytes, as Bmp24's is.
    p.u32(0).u32(0).u32(fixed).u32(40).u32(fixed + 40).u32(std::uint32_t(dib.size() - 40));
    if (stretch)
        p.i32(2).i32(3); // the left half, stretched onto 4 x 3
    if (type == 78) {
        // The mask DIB is appended right after the source DIB, so its offset is the header size
        // plus the source DIB's size. Its 48-byte info is the 40-byte header plus two 4-byte
        // colours, black and white.
        const std::uint32_t at = fixed + std::uint32_t(dib.size());
        p.i32(0).i32(0).u32(0).u32(at).u32(48).u32(at + 48).u32(std::uint32_t(maskDib.size() - 48));
    }
    p.append(dib);
    p.append(maskDib);
    return p.bytes();
}

struct Blit {
    const char* name;
    std::uint32_t op;
    std::function<std::vector<std::byte>(std::uint32_t op)> file;
    // When set, destination column sx reads source column sx / 2.
    bool stretched = false; // the source's left half, stretched twice as wide
    // When set, the background operation is the op's top byte, and the checker applies it only in
    // the mask's column 0.
    bool masked = false;    // a mask blit: its left column black (background operation), the rest white
};

// A 4 x 3 mask, 1 bit: the left column 0, the rest 1.
std::vector<std::byte> maskDib()
{
    // Row by row, 0 in column 0 and 1 elsewhere, so the background operation meets the blit's left
    // column only.
    std::vector<std::uint32_t> bits;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            bits.push_back(x == 0 ? 0 : 1);
    return dibOf(Bmp(4, 3, 1, bits, {0x000000, 0xFFFFFF}));
}

// Before the blit: a band of a second colour over the top rows, ending inside the blit's
// rows, so the operation meets two destinations.
EmfBuilder emfWithBrushAndBand()
{
    // The frame is the picture size in hundredths of a millimetre at 96 pixels per inch: 40 * 2540
    // / 96 = 1058 by integer division.
    EmfBuilder emf(0, 0, Width * 2540 / 96, Height * 2540 / 96, 960, 960, 254, 254);
    // Equal window and viewport extents, so one logical unit is one pixel and the blit lands at
    // pixel (4, 5).
    emf.record(emr::SetMapMode, {8}).record(emr::SetWindowExtEx, {Width, Height}).record(emr::SetViewportExtEx, {Width, Height});
    emf.record(emr::SelectObject, {StockNullPen});
    emf.record(emr::CreateBrushIndirect, {1, 0, colourRef(0x9A2B77), 0}).record(emr::SelectObject, {1});
    // With the null pen, the band fills the top rows from the second brush. The test later asserts
    // it differs at row DestY but not at row DestY + 2, so the 3-row blit meets two destinations.
    emf.record(emr::Rectangle, {0, 0, Width + 1, DestY + 2});
    emf.record(emr::CreateBrushIndirect, {2, 0, colourRef(Brush), 0}).record(emr::SelectObject, {2});
    return emf;
}

WmfBuilder wmfWithBrushAndBand()
{
    // 1440 units per inch and 15 units per pixel give 96 pixels per inch, so 600 x 450 units are
    // 40 x 30 pixels.
    WmfBuilder wmf(0, 0, Width * 15, Height * 15, 1440); // 40 x 30 pixels
    // Record parameters are stored last first, so y comes before x and height before width here,
    // and the rectangle below lists bottom, right, top, left.
    wmf.record(meta::SetWindowOrg, {0, 0}).record(meta::SetWindowExt, {Height, Width});
    wmf.record(meta::CreatePenIndirect, {5, 0, 0, 0, 0}).record(meta::SelectObject, {0});
    wmf.record(meta::CreateBrushIndirect, {0, 0x2B9A, 0x0077, 0}).record(meta::SelectObject, {1});
    wmf.record(meta::Rectangle, {DestY + 2, Width + 1, 0, 0});
    wmf.record(meta::CreateBrushIndirect, {0, 0x963C, 0x00E1, 0}).record(meta::SelectObject, {2});
    return wmf;
}

// Builds a DIB record whose words are given in the record's stored order, last parameter first, so
// each list ends with DestY, DestX.
std::vector<std::byte> wmfDib(std::uint16_t function, std::uint32_t op, std::initializer_list<std::int32_t> words)
{
    Bytes p;
    // Function 0x0D33 is the one entry (WmfSetDibToDev) whose record carries no raster operation,
    // so nothing is written for it.
    if (function != 0x0D33)
        p.u32(op);
    for (std::int32_t w : words)
        p.u16(std::uint32_t(w) & 0xFFFF);
    p.append(dibOf(Bmp24(4, 3, sourceColours())));
    WmfBuilder wmf = wmfWithBrushAndBand();
    wmf.raw(function, p.bytes());
    return wmf.bytes();
}

// An old device-dependent bitmap of the source colours: type, width, height, bytes per row,
// one plane, 24 bits, the rows top first.
Bytes bitmap16(const std::vector<std::uint32_t>& colours)
{
    // Bytes per row is 12: four pixels of three bytes, needing no padding.
    Bytes b;
    b.u16(0).u16(4).u16(3).u16(12).u8(1).u8(24);
    for (std::uint32_t c : colours)
        b.u8(c & 0xFF).u8(c >> 8 & 0xFF).u8(c >> 16 & 0xFF);
    return b;
}

std::vector<std::byte> wmfBitmap(std::uint16_t function, std::uint32_t op, std::initializer_list<std::int32_t> words)
{
    Bytes p;
    p.u32(op);
    for (std::int32_t w : words)
        p.u16(std::uint32_t(w) & 0xFFFF);
    p.append(bitmap16(sourceColours()).bytes());
    WmfBuilder wmf = wmfWithBrushAndBand();
    wmf.raw(function, p.bytes());
    return wmf.bytes();
}

// Each record type with an operation that, across the table, uses pattern, source, destination or
// several of them, and the checker derives every pixel from op alone.
const Blit Blits[] = {
    {"EmfBitBlt", 0x00E20746, [](std::uint32_t op) {
         return emfWithBrushAndBand().raw(76, emfBlit(76, op, dibOf(Bmp24(4, 3, sourceColours())))).bytes();
     }},
    {"EmfStretchBlt", 0x008800C6, [](std::uint32_t op) {
         return emfWithBrushAndBand().raw(77, emfBlit(77, op, dibOf(Bmp24(4, 3, sourceColours())))).bytes();
     }, true},
    {"EmfMaskBlt", 0x00CC0000 | (0x66u << 24) | 0x0020, [](std::uint32_t op) {
         return emfWithBrushAndBand().raw(78, emfBlit(78, op, dibOf(Bmp24(4, 3, sourceColours())), maskDib())).bytes();
     }, false, true},
    {"EmfStretchDiBits", 0x00B8074A, [](std::uint32_t op) {
         const auto dib = dibOf(Bmp24(4, 3, sourceColours()));
         Bytes p;
         // Bounds, destination origin, source origin (0, 0) and source extent 4 x 3.
         p.zeros(16).i32(DestX).i32(DestY).i32(0).i32(0).i32(4).i32(3);
         // An 80-byte header puts the info at 80 and the bits at 120; after the usage word come
         // the operation and the 4 x 3 destination extent, so the copy is 1:1.
         p.u32(80).u32(40).u32(120).u32(std::uint32_t(dib.size() - 40)).u32(0).u32(op).i32(4).i32(3).append(dib);
         return emfWithBrushAndBand().raw(81, p.bytes()).bytes();
     }},
    {"EmfSetDiBitsToDevice", 0x00CC0020, [](std::uint32_t) {
         const auto dib = dibOf(Bmp24(4, 3, sourceColours()));
         Bytes p;
         p.zeros(16).i32(DestX).i32(DestY).i32(0).i32(0).i32(4).i32(3);
         // No operation is carried, and the checker uses SRCCOPY; the trailing words are usage 0,
         // first scan 0 and 3 scans.
         p.u32(76).u32(40).u32(116).u32(std::uint32_t(dib.size() - 40)).u32(0).u32(0).u32(3).append(dib);
         return emfWithBrushAndBand().raw(80, p.bytes()).bytes();
     }},
    {"EmfBitBltWithoutSource", 0x005A0049, [](std::uint32_t op) {
         Bytes p;
         // Offsets and sizes left zero, so no bitmap goes with the record; PATINVERT reads only
         // brush and destination.
         p.zeros(16).i32(DestX).i32(DestY).i32(4).i32(3).u32(op).zeros(56);
         return emfWithBrushAndBand().raw(76, p.bytes()).bytes();
     }},
    {"EmfBitBltThatKeepsTheDestination", 0x00AA0029, [](std::uint32_t op) {
         Bytes p;
         // NOP over the whole picture: with whole set, the checker expects every pixel, margin
         // included, to equal the picture drawn without the blit.
         p.zeros(16).i32(0).i32(0).i32(Width).i32(Height).u32(op).zeros(56);
         return emfWithBrushAndBand().raw(76, p.bytes()).bytes();
     }},
    {"WmfDibBitBlt", 0x00660046, [](std::uint32_t op) { return wmfDib(0x0940, op, {0, 0, 3, 4, DestY, DestX}); }},
    {"WmfDibStretchBlt", 0x00E20746, [](std::uint32_t op) {
         // Source extent 3 x 2 and destination extent 3 x 4, both height first, stretch the left
         // two columns twice as wide.
         return wmfDib(0x0B41, op, {3, 2, 0, 0, 3, 4, DestY, DestX});
     }, true},
    {"WmfStretchDib", 0x00EE0086, [](std::uint32_t op) {
         // Usage 0, then a 3 x 4 source and a 3 x 4 destination, so this stretch record copies 1:1
         // and stretched stays false.
         return wmfDib(0x0F43, op, {0, 3, 4, 0, 0, 3, 4, DestY, DestX});
     }},
    {"WmfSetDibToDev", 0x00CC0020, [](std::uint32_t) {
         // Colour use 0, 3 scan lines from scan 0, source (0, 0), a 3 x 4 extent, then the
         // destination.
         return wmfDib(0x0D33, 0, {0, 3, 0, 0, 0, 3, 4, DestY, DestX});
     }},
    {"WmfBitmapBitBlt", 0x00E20746, [](std::uint32_t op) { return wmfBitmap(0x0922, op, {0, 0, 3, 4, DestY, DestX}); }},
    {"WmfBitmapStretchBlt", 0x00660046, [](std::uint32_t op) {
         return wmfBitmap(0x0B23, op, {3, 2, 0, 0, 3, 4, DestY, DestX});
     }, true},
    {"WmfBitmapBitBltWithoutSource", 0x005A0049, [](std::uint32_t op) {
         WmfBuilder wmf = wmfWithBrushAndBand();
         Bytes p;
         // No bitmap is appended after the seven words; PATINVERT needs none.
         p.u32(op).i16(0).i16(0).i16(0).i16(3).i16(4).i16(DestY).i16(DestX);
         wmf.raw(0x0922, p.bytes());
         return wmf.bytes();
     }},
    {"WmfPatBlt", 0x00A000C9, [](std::uint32_t op) {
         WmfBuilder wmf = wmfWithBrushAndBand();
         Bytes p;
         // Height 3, width 4, then the destination; DPa ands the brush into the destination.
         p.u32(op).i16(3).i16(4).i16(DestY).i16(DestX);
         wmf.raw(0x061D, p.bytes());
         return wmf.bytes();
     }},
};

std::string blitName(const testing::TestParamInfo<Blit>& info)
{
    return info.param.name;
}

// Paints picture files as the view does, from a scratch folder of the fixture's own.
template <class Param>
class PaintedFiles : public testing::TestWithParam<Param> {
protected:
    // A failure to make the scratch folder stops the test before any file is written.
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.made());
    }
    // Fills with Background first, so any pixel the picture leaves untouched reads as that colour.
    static QImage paint(const picture::TPicture& picture)
    {
        QImage image(Width + 10, Height + 10, QImage::Format_RGB32);
        image.fill(Background);
        QPainter painter(&image);
        platform::gdi::PaintPicture(painter, picture, image.rect());
        return image;
    }
    // Declared before m_dir, so it is built first and m_dir can take its path.
    testsupport::ScratchFolder m_scratch{"zandrel-rop"};
    const fs::path m_dir = m_scratch.path();
};

class BlitRecords : public PaintedFiles<Blit> {};

TEST_P(BlitRecords, CombineBrushSourceAndDestinationAsTheirOperationSays)
{
    const Blit& blit = GetParam();
    // Builds the record around the table's own op, so the file and the checker's expectation share
    // one value.
    const std::vector<std::byte> bytes = blit.file(blit.op);
    const bool emf = std::string(blit.name).starts_with("Emf");
    const fs::path path = m_dir / (emf ? "blit.emf" : "blit.wmf");
    writeFile(path, bytes);
    picture::TPicture picture;
    picture.LoadFromPath(path);
    ASSERT_EQ(picture.Width(), Width);
    ASSERT_EQ(picture.Height(), Height);

    const QImage image = paint(picture);
    // Reuses the path for the same picture without the blit; the expected pixels then come from
    // the renderer's own drawing of band and background, not from hand-picked colours.
    writeFile(path, emf ? emfWithBrushAndBand().bytes() : wmfWithBrushAndBand().bytes());
    picture::TPicture withoutBlit;
    withoutBlit.LoadFromPath(path);
    const QImage before = paint(withoutBlit);
    // Guards the precondition that the band ends inside the blit's rows; without it one
    // destination colour could hide a destination mix-up.
    ASSERT_NE(before.pixel(DestX, DestY), before.pixel(DestX, DestY + 2));
    const std::vector<std::uint32_t> colours = sourceColours();
    const std::uint8_t fore = platform::gdi::Rop3Index(blit.op);
    // Only a mask blit has a separate background index; for every other entry back equals fore, so
    // the sx == 0 case below changes nothing.
    const std::uint8_t back = blit.masked ? std::uint8_t(blit.op >> 24) : fore;
    const bool whole = blit.op == 0x00AA0029;
    for (int y = 0; y < Height + 10; ++y)
        for (int x = 0; x < Width + 10; ++x) {
            const QRgb d = before.pixel(x, y);
            QRgb want = d;
            const int sx = x - DestX, sy = y - DestY;
            if (whole || (sx >= 0 && sx < 4 && sy >= 0 && sy < 3)) {
                // For whole, the source is 0, which NOP ignores. Stretched example: pixel (7, 6)
                // gives sx = 3, sy = 1 and source index 1 * 4 + 1 = 5.
                const std::uint32_t s = whole ? 0 : colours[std::size_t(sy * 4 + (blit.stretched ? sx / 2 : sx))];
                const std::uint8_t index = sx == 0 ? back : fore;
                // The brush is passed as the pattern for each record; operations that do not use
                // the pattern ignore it.
                want = 0xFF000000u | (platform::gdi::Rop3(index, Brush, s, d) & 0xFFFFFF);
            }
            ASSERT_EQ(image.pixel(x, y), want) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Records, BlitRecords, testing::ValuesIn(Blits), blitName);

// An alpha blend that asks for the source's own alpha (AC_SRC_ALPHA) lets what lies below
// show through the source's clear pixels, whether its 32-bit DIB is plain or has bit fields
// that keep the plain byte order (as office documents write it). The source: a clear
// column, a half-clear one, then two opaque ones, its colours multiplied by alpha already.
struct AlphaBlendCase {
    const char* name;
    // Red, green and blue masks, 4 bytes each, written after the 40-byte header.
    std::vector<std::uint32_t> masks; // empty: a plain DIB
};

class AlphaBlends : public PaintedFiles<AlphaBlendCase> {};

TEST_P(AlphaBlends, ShowWhatLiesBelowTheSourcesClearPixels)
{
    // Colours are already multiplied by alpha: Half's alpha 0x80 with channels 0x20, 0x40, 0x60.
    constexpr std::uint32_t Opaque = 0xFF3366CC, Half = 0x80204060;
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < 3; ++y)
        for (std::uint32_t pixel : {0x00000000u, Half, Opaque, Opaque})
            pixels.push_back(pixel);
    const AlphaBlendCase& sample = GetParam();
    const auto dib = dibOf(Bmp(4, 3, 32, pixels, {}, sample.masks));
    // 40 bytes plus 4 per mask: 52 for the bit-field case, 40 for the plain one.
    const std::uint32_t infoSize = std::uint32_t(40 + sample.masks.size() * 4);
    // The blend word: the source-alpha flag in its top byte and a full constant alpha of 0xFF in
    // bits 16 to 23.
    constexpr std::uint32_t SourceAlpha = 0x01000000, ConstantAlphaFull = 0x00FF0000;
    Bytes p;
    p.zeros(16).i32(DestX).i32(DestY).i32(4).i32(3).u32(SourceAlpha | ConstantAlphaFull).i32(0).i32(0);
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f})
        p.u32(std::bit_cast<std::uint32_t>(f));
    // A 108-byte header, then the info and the bits right after it.
    p.u32(0).u32(0).u32(108).u32(infoSize).u32(108 + infoSize).u32(std::uint32_t(dib.size() - infoSize));
    // Source extent 4 x 3 equals the destination's, so the blend is 1:1.
    p.i32(4).i32(3).append(dib);
    constexpr std::uint32_t EmrAlphaBlend = 114;
    const fs::path path = m_dir / "blend.emf";
    writeFile(path, emfWithBrushAndBand().raw(EmrAlphaBlend, p.bytes()).bytes());
    picture::TPicture picture;
    picture.LoadFromPath(path);
    const QImage image = paint(picture);
    writeFile(path, emfWithBrushAndBand().bytes());
    picture::TPicture withoutBlend;
    withoutBlend.LoadFromPath(path);
    const QImage before = paint(withoutBlend);

    // Rows 5 and 6 lie under the band and row 7 under the background, so the half-clear check
    // meets two colours below.
    for (int y = DestY; y < DestY + 3; ++y) {
        EXPECT_EQ(image.pixel(DestX, y), before.pixel(DestX, y)) << "clear, row " << y;
        const QRgb below = before.pixel(DestX + 1, y), half = image.pixel(DestX + 1, y);
        // Source plus what lies below times what the source leaves of it.
        const auto over = [](int source, int under) { return source + under * (255 - 0x80) / 255; };
        EXPECT_NEAR(qRed(half), over(0x20, qRed(below)), 2) << "half-clear, row " << y;
        EXPECT_NEAR(qGreen(half), over(0x40, qGreen(below)), 2) << "half-clear, row " << y;
        EXPECT_NEAR(qBlue(half), over(0x60, qBlue(below)), 2) << "half-clear, row " << y;
        // Fully opaque, so exactly the source colour whatever lies below.
        EXPECT_EQ(image.pixel(DestX + 2, y), 0xFF3366CCu) << "opaque, row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Dibs, AlphaBlends,
                         testing::Values(AlphaBlendCase{"Plain", {}},
                                         AlphaBlendCase{"BitFieldsInThePlainOrder", {0xFF0000, 0x00FF00, 0x0000FF}}),
                         [](const testing::TestParamInfo<AlphaBlendCase>& info) { return std::string(info.param.name); });

// A one-bit old bitmap is drawn as GDI draws a monochrome source on a colour device: its
// 0 bits in the text colour, its 1 bits in the background colour.
TEST_F(BlitRecords, AMonochromeOldBitmapTakesTheTextAndBackgroundColours)
{
    // Uses the fixture only for its scratch folder and paint(); no band is drawn here, so
    // everything around the bitmap stays Background.
    WmfBuilder wmf(0, 0, Width * 15, Height * 15, 1440);
    wmf.record(meta::SetWindowOrg, {0, 0}).record(meta::SetWindowExt, {Height, Width});
    // Text colour words 0x2211, 0x0033 and background words 0x5544, 0x0066, checked below as
    // 0x112233 and 0x445566.
    wmf.record(meta::SetTextColor, {0x2211, 0x0033}).record(0x0201, {0x5544, 0x0066}); // SetBkColor
    Bytes p;
    // SRCCOPY, source (0, 0), height 2, width 8, then the destination, in stored order.
    p.u32(0x00CC0020).i16(0).i16(0).i16(2).i16(8).i16(DestY).i16(DestX);
    // The old bitmap header: type 0, 8 x 2 pixels, 2 bytes per row, one plane, one bit per pixel.
    p.u16(0).u16(8).u16(2).u16(2).u8(1).u8(1);
    // Each 8-pixel row fills one byte and is padded with a zero byte to the row's two bytes.
    p.u8(0xF0).u8(0).u8(0x0F).u8(0); // row 0: four 1s then four 0s; row 1 the other way
    wmf.raw(0x0922, p.bytes());
    const fs::path path = m_dir / "mono.wmf";
    writeFile(path, wmf.bytes());
    picture::TPicture picture;
    picture.LoadFromPath(path);
    const QImage image = paint(picture);
    const QRgb text = 0xFF112233u, background = 0xFF445566u;
    for (int x = 0; x < 8; ++x) {
        // Row 0's leading 1 bits take the background colour, its trailing 0 bits the text colour;
        // row 1 the reverse.
        EXPECT_EQ(image.pixel(DestX + x, DestY), x < 4 ? background : text) << x;
        EXPECT_EQ(image.pixel(DestX + x, DestY + 1), x < 4 ? text : background) << x;
    }
    // The pixel just past the 8-pixel width is untouched, so the bitmap is not drawn wider than
    // its width.
    EXPECT_EQ(image.pixel(DestX + 8, DestY), Background);
}

} // namespace
