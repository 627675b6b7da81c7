// Writing BMP files byte for byte, bringing bitmaps to 32 bits, and the 32-bit row view.

#include "picture/Errors.h"
#include "picture/FileIo.h"
#include "picture/TBitmap.h"
#include "support/BitmapProbe.h"
#include "support/BmpBuilder.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using picture::Colour;
using picture::RowOrder;
using picture::TBitmap;
using testsupport::BmpFile;
using testsupport::SameBytes;
using testsupport::toBytes;

// 2 × 2, 24 bits, bottom-up, with resolutions.
constexpr std::array<unsigned char, 70> Rgb24File = {
    'B', 'M',               // signature
    70, 0, 0, 0,            // file size
    0, 0, 0, 0,             // reserved
    54, 0, 0, 0,            // pixel offset
    40, 0, 0, 0,            // header size
    2, 0, 0, 0,             // width
    2, 0, 0, 0,             // height: bottom-up
    1, 0,                   // planes
    24, 0,                  // bit count
    0, 0, 0, 0,             // compression: plain
    16, 0, 0, 0,            // image size
    0x13, 0x0B, 0, 0,       // horizontal resolution 2835
    0x13, 0x0B, 0, 0,       // vertical resolution 2835
    0, 0, 0, 0,             // colours used
    0, 0, 0, 0,             // colours important
    1, 2, 3, 4, 5, 6, 0, 0, // bottom row: two pixels of blue, green, red; padding
    0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0, 0, // top row
};
static_assert(Rgb24File.size() == 14 + 40 + 2 * 8);

// Rgb24File converted: resolutions 0, 4 bytes per pixel, fourth bytes 0.
constexpr std::array<unsigned char, 70> Rgb24FileAt32 = {
    'B', 'M',         // signature
    70, 0, 0, 0,      // file size: 54 + 4WH
    0, 0, 0, 0,       // reserved
    54, 0, 0, 0,      // pixel offset: no table
    40, 0, 0, 0,      // header size
    2, 0, 0, 0,       // width
    2, 0, 0, 0,       // height: bottom-up
    1, 0,             // planes
    32, 0,            // bit count
    0, 0, 0, 0,       // compression: plain
    16, 0, 0, 0,      // image size: 4WH
    0, 0, 0, 0,       // horizontal resolution
    0, 0, 0, 0,       // vertical resolution
    0, 0, 0, 0,       // colours used: N = 0
    0, 0, 0, 0,       // colours important
    1, 2, 3, 0, 4, 5, 6, 0,                   // bottom row
    0x11, 0x12, 0x13, 0, 0x21, 0x22, 0x23, 0, // top row
};
static_assert(Rgb24FileAt32.size() == 54 + 4 * 2 * 2);

// 2 × 2, 8 bits, top-down, a 2-entry table (the first entry's reserved byte set).
constexpr std::array<unsigned char, 70> Pal8TopDownFile = {
    'B', 'M',              // signature
    70, 0, 0, 0,           // file size
    0, 0, 0, 0,            // reserved
    62, 0, 0, 0,           // pixel offset
    40, 0, 0, 0,           // header size
    2, 0, 0, 0,            // width
    0xFE, 0xFF, 0xFF, 0xFF, // height -2: top-down
    1, 0,                  // planes
    8, 0,                  // bit count
    0, 0, 0, 0,            // compression: plain
    0, 0, 0, 0,            // image size: unset
    100, 0, 0, 0,          // horizontal resolution
    200, 0, 0, 0,          // vertical resolution
    2, 0, 0, 0,            // colours used
    2, 0, 0, 0,            // colours important
    0x10, 0x20, 0x30, 0x77, // entry 0: blue, green, red, reserved
    0xA0, 0xB0, 0xC0, 0,    // entry 1
    0, 1, 0, 0,             // top row: indices 0, 1; padding
    1, 1, 0, 0,             // bottom row
};
static_assert(Pal8TopDownFile.size() == 14 + 40 + 2 * 4 + 2 * 4);

// Pal8TopDownFile written as read: the header as held (image size counted, reserved byte
// of the table dropped), rows still top-down.
constexpr std::array<unsigned char, 70> Pal8TopDownWritten = {
    'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0, // file header
    40, 0, 0, 0, 2, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 8, 0, // size, width, height, planes, bits
    0, 0, 0, 0,    // compression
    8, 0, 0, 0,    // image size: stride × height
    100, 0, 0, 0, 200, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, // resolutions, colours used, important
    0x10, 0x20, 0x30, 0, 0xA0, 0xB0, 0xC0, 0,           // table
    0, 1, 0, 0, 1, 1, 0, 0,                             // rows as stored
};
static_assert(Pal8TopDownWritten.size() == Pal8TopDownFile.size());

// Pal8TopDownFile converted: the table follows the header as the palette, rows bottom-up.
constexpr std::array<unsigned char, 78> Pal8FileAt32 = {
    'B', 'M',         // signature
    78, 0, 0, 0,      // file size: 54 + 4N + 4WH
    0, 0, 0, 0,       // reserved
    62, 0, 0, 0,      // pixel offset: 54 + 4N
    40, 0, 0, 0,      // header size
    2, 0, 0, 0,       // width
    2, 0, 0, 0,       // height: positive, bottom-up
    1, 0,             // planes
    32, 0,            // bit count
    0, 0, 0, 0,       // compression
    16, 0, 0, 0,      // image size
    0, 0, 0, 0,       // horizontal resolution
    0, 0, 0, 0,       // vertical resolution
    2, 0, 0, 0,       // colours used: N
    0, 0, 0, 0,       // colours important
    0x10, 0x20, 0x30, 0, 0xA0, 0xB0, 0xC0, 0,        // table: the palette
    0xA0, 0xB0, 0xC0, 0, 0xA0, 0xB0, 0xC0, 0,        // bottom row: 1, 1
    0x10, 0x20, 0x30, 0, 0xA0, 0xB0, 0xC0, 0,        // top row: 0, 1
};
static_assert(Pal8FileAt32.size() == 54 + 4 * 2 + 4 * 2 * 2);

// 1 × 2, 24 bits, 12-byte core header.
constexpr std::array<unsigned char, 34> CoreRgb24File = {
    'B', 'M',      // signature
    34, 0, 0, 0,   // file size
    0, 0, 0, 0,    // reserved
    26, 0, 0, 0,   // pixel offset
    12, 0, 0, 0,   // header size: core
    1, 0,          // width, 16 bits
    2, 0,          // height, 16 bits
    1, 0,          // planes
    24, 0,         // bit count
    1, 2, 3, 0,    // bottom row
    4, 5, 6, 0,    // top row
};
static_assert(CoreRgb24File.size() == 14 + 12 + 2 * 4);

constexpr std::array<unsigned char, 34> CoreRgb24FileAt32 = {
    'B', 'M',      // signature
    34, 0, 0, 0,   // file size: 26 + 4WH
    0, 0, 0, 0,    // reserved
    26, 0, 0, 0,   // pixel offset
    12, 0, 0, 0,   // header size: core
    1, 0,          // width
    2, 0,          // height
    1, 0,          // planes
    32, 0,         // bit count
    1, 2, 3, 0,    // bottom row
    4, 5, 6, 0,    // top row
};
static_assert(CoreRgb24FileAt32.size() == 26 + 4 * 1 * 2);

struct LiteralCase {
    const char* name;
    std::vector<std::byte> file;
    std::vector<std::byte> written; // WriteBmp straight after reading
    std::vector<std::byte> at32;    // WriteBmp after SetDepth32
};

void PrintTo(const LiteralCase& c, std::ostream* out) { *out << c.name; }

class BmpLiteralLayout : public ::testing::TestWithParam<LiteralCase> {};

TEST_P(BmpLiteralLayout, WritesTheExactBytesAsReadAndAfterConversion)
{
    const LiteralCase& c = GetParam();
    TBitmap bitmap = testsupport::ReadBitmap(c.file);
    EXPECT_TRUE(SameBytes(c.written, bitmap.WriteBmp()));
    bitmap.SetDepth32();
    EXPECT_TRUE(SameBytes(c.at32, bitmap.WriteBmp()));
    // And the converted file reads back with the same colours.
    EXPECT_EQ(testsupport::ColoursTopFirst(testsupport::ReadBitmap(c.at32)),
              testsupport::ColoursTopFirst(testsupport::ReadBitmap(c.file)));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BmpLiteralLayout,
    ::testing::Values(LiteralCase{"Rgb24", toBytes(Rgb24File), toBytes(Rgb24File), toBytes(Rgb24FileAt32)},
                      LiteralCase{"Pal8TopDown", toBytes(Pal8TopDownFile), toBytes(Pal8TopDownWritten),
                                  toBytes(Pal8FileAt32)},
                      LiteralCase{"CoreRgb24", toBytes(CoreRgb24File), toBytes(CoreRgb24File),
                                  toBytes(CoreRgb24FileAt32)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BmpWrite, CorePalettedPictureConvertsWithoutTableButKeepsItsPalette)
{
    BmpFile f;
    f.headerSize = 12;
    f.width = 3;
    f.height = 1;
    f.bitCount = 8;
    for (std::uint32_t i = 0; i < 256; ++i)
        f.table.push_back(0x010101 * i);
    f.pixels = testsupport::packRows({{5, 0, 255}}, 8);
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    bitmap.SetDepth32();
    EXPECT_TRUE(bitmap.CoreFamily());
    EXPECT_EQ(bitmap.Palette().size(), 256u);
    std::vector<std::uint32_t> words = {0x050505, 0, 0xFFFFFF};
    EXPECT_TRUE(SameBytes(testsupport::Depth32File(3, 1, {}, words, true), bitmap.WriteBmp()));
}

TEST(BmpWrite, DeepPictureWritesItsCarriedTableAsPalette)
{
    BmpFile f;
    f.width = 1;
    f.bitCount = 24;
    f.coloursUsed = 3;
    f.table = {0x111111, 0x222222, 0x333333};
    f.pixels = toBytes({9, 8, 7, 0});
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    EXPECT_EQ(bitmap.Palette().size(), 3u);

    BmpFile expected = f;
    expected.imageSize = 4;
    EXPECT_TRUE(SameBytes(expected.build(), bitmap.WriteBmp()));
    bitmap.SetDepth32();
    std::vector<std::uint32_t> words = {0x070809};
    EXPECT_TRUE(SameBytes(testsupport::Depth32File(1, 1, f.table, words), bitmap.WriteBmp()));
}

TEST(BmpWrite, CoreDeepPictureWritesNoTable)
{
    BmpFile f;
    f.headerSize = 12;
    f.width = 1;
    f.bitCount = 24;
    f.pixels = toBytes({9, 8, 7, 0});
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    EXPECT_TRUE(SameBytes(f.build(), bitmap.WriteBmp()));
}

// Already 32 bits plain: row order, resolutions, fourth bytes and table all stay.
TEST(BmpWrite, ThirtyTwoBitTopDownIsWrittenBackTopDown)
{
    BmpFile f;
    f.width = 2;
    f.height = -2;
    f.bitCount = 32;
    f.xPelsPerMeter = 5;
    f.yPelsPerMeter = 6;
    f.coloursUsed = 1;
    f.coloursImportant = 1;
    f.table = {0xABCDEF};
    f.pixels = testsupport::packRows({{0xFF000001, 0x80000002}, {0x00000003, 0x7F000004}}, 32);
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    int changes = 0;
    bitmap.setOnChange([&] { ++changes; });
    bitmap.SetDepth32();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(bitmap.Order(), RowOrder::TopDown);

    BmpFile expected = f;
    expected.imageSize = 16;
    EXPECT_TRUE(SameBytes(expected.build(), bitmap.WriteBmp()));

    // Scrambling goes through the rows, which forget the recorded colour counts; the
    // table still travels, so colours used is its length again.
    bitmap.PixelRow(0)[0] ^= 0x00FFFFFF;
    expected.coloursImportant = 0;
    expected.pixels = testsupport::packRows({{0xFFFFFFFE, 0x80000002}, {0x00000003, 0x7F000004}}, 32);
    EXPECT_TRUE(SameBytes(expected.build(), bitmap.WriteBmp()));
    EXPECT_EQ(changes, 0);
}

TEST(BmpWrite, ImageSizeIsAlwaysStrideTimesHeight)
{
    for (std::uint32_t field : {0u, 1u, 3u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("image size field " + std::to_string(field));
        BmpFile f;
        f.width = 1;
        f.imageSize = field;
        f.pixels = toBytes({1, 2, 3, 0});
        auto written = testsupport::ReadBitmap(f.build()).WriteBmp();
        ASSERT_EQ(written.size(), 58u);
        EXPECT_EQ(testsupport::loadU32(written, 2), 58u);  // file size
        EXPECT_EQ(testsupport::loadU32(written, 10), 54u); // pixel offset
        EXPECT_EQ(testsupport::loadU32(written, 34), 4u);  // image size
    }
}

TEST(BmpWrite, EmptyBitmapWritesNothingAndSavesAZeroByteFile)
{
    TBitmap bitmap;
    EXPECT_TRUE(bitmap.WriteBmp().empty());

    const testsupport::ScratchFolder folder("zandrel-bmp");
    ASSERT_TRUE(folder.made());
    const std::filesystem::path file = folder / "empty.bmp";
    {
        std::vector<std::byte> old = toBytes(Rgb24File);
        picture::ReplaceFile(file, old);
    }
    bitmap.SaveToFile(file);
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST(BmpDepth32, EmptyBitmapBecomesZeroByZeroAt32Bits)
{
    BmpFile f;
    f.width = 0;
    f.height = 5;
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    int changes = 0;
    bitmap.setOnChange([&] { ++changes; });
    bitmap.SetDepth32();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_TRUE(bitmap.Is32BitPlain());
    EXPECT_TRUE(bitmap.WriteBmp().empty());

    TBitmap fresh;
    fresh.setOnChange([&] { ++changes; });
    fresh.SetDepth32();
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(fresh.Is32BitPlain());
    fresh.SetDepth32();
    EXPECT_EQ(changes, 2);
}

TEST(BmpDepth32, ResetsTheRecordedHeaderValuesAndZeroesTheFourthByte)
{
    BmpFile f;
    f.headerSize = 124;
    f.width = 2;
    f.height = -1;
    f.bitCount = 32;
    f.compression = 3;
    f.masks = std::array<std::uint32_t, 3>{0x00FF0000, 0x0000FF00, 0x000000FF};
    f.xPelsPerMeter = 77;
    f.yPelsPerMeter = 88;
    f.coloursImportant = 9;
    f.pixels = testsupport::packRows({{0xFF102030, 0x12405060}}, 32); // alpha bits set
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    EXPECT_FALSE(bitmap.Is32BitPlain());
    bitmap.SetDepth32();
    EXPECT_TRUE(bitmap.Is32BitPlain());
    EXPECT_EQ(bitmap.Order(), RowOrder::BottomUp);
    EXPECT_EQ(bitmap.Masks(), picture::ChannelMasks{});
    EXPECT_EQ(bitmap.HorizontalResolution(), 0);
    EXPECT_EQ(bitmap.VerticalResolution(), 0);
    EXPECT_EQ(bitmap.ColoursUsed(), 0u);
    EXPECT_EQ(bitmap.ColoursImportant(), 0u);
    EXPECT_FALSE(bitmap.CoreFamily());
    EXPECT_EQ(bitmap.Stride(), 8u);
    auto row = bitmap.PixelRow(0);
    EXPECT_EQ(std::vector<std::uint32_t>(row.begin(), row.end()), (std::vector<std::uint32_t>{0x102030, 0x405060}));
}

// 24 bits to 32 and back: the written file reads as 32 bits plain, and converting it
// again changes nothing.
TEST(BmpDepth32, ConvertedFileIsAFixedPoint)
{
    TBitmap bitmap = testsupport::ReadBitmap(toBytes(Rgb24File));
    bitmap.SetDepth32();
    auto written = bitmap.WriteBmp();
    TBitmap again = testsupport::ReadBitmap(written);
    EXPECT_TRUE(again.Is32BitPlain());
    int changes = 0;
    again.setOnChange([&] { ++changes; });
    again.SetDepth32();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(SameBytes(written, again.WriteBmp()));
}

// 3 × 2 after conversion, a word per pixel telling its position: 0xYX.
TBitmap positionedBitmap(RowOrder order)
{
    BmpFile f;
    f.width = 3;
    f.height = order == RowOrder::TopDown ? -2 : 2;
    f.bitCount = 32;
    std::vector<std::vector<std::uint32_t>> top = {{0x00, 0x01, 0x02}, {0x10, 0x11, 0x12}};
    f.pixels = testsupport::packRows(order == RowOrder::TopDown ? top : decltype(top){top[1], top[0]}, 32);
    return testsupport::ReadBitmap(f.build());
}

TEST(BmpPixelRow, RowZeroIsTheTopRowInEitherOrder)
{
    for (RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
        SCOPED_TRACE(order == RowOrder::TopDown ? "top-down" : "bottom-up");
        TBitmap bitmap = positionedBitmap(order);
        for (std::int32_t y = 0; y < 2; ++y) {
            auto row = bitmap.PixelRow(y);
            ASSERT_EQ(row.size(), 3u);
            for (std::uint32_t x = 0; x < 3; ++x)
                EXPECT_EQ(row[x], std::uint32_t(y) << 4 | x);
        }
    }
}

TEST(BmpPixelRow, WritesReachTheNextSaveWithoutAChangeReport)
{
    TBitmap bitmap = positionedBitmap(RowOrder::BottomUp);
    int changes = 0;
    bitmap.setOnChange([&] { ++changes; });
    bitmap.PixelRow(0)[2] = 0xAABBCCDD;
    EXPECT_EQ(changes, 0);
    Colour colour = 0;
    bitmap.ReadColours(0, 2, 1, &colour);
    EXPECT_EQ(colour, 0xBBCCDDu);
    auto written = bitmap.WriteBmp();
    // The top row is stored last: pixel offset 54, one row of 12 bytes below it.
    EXPECT_EQ(testsupport::loadU32(written, 54 + 12 + 8), 0xAABBCCDDu);
}

TEST(BmpPixelRow, OutOfRangeFailsWithTheRowIndexErrorAndStillMarksChanged)
{
    for (std::int32_t y : {-1, 2, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()}) {
        SCOPED_TRACE("row " + std::to_string(y));
        // A run-length file: 3 × 2, index 1 everywhere, colours used and important set.
        BmpFile f;
        f.width = 3;
        f.height = 2;
        f.bitCount = 8;
        f.compression = 1;
        f.coloursUsed = 2;
        f.coloursImportant = 2;
        f.table = {0x000000, 0x445566};
        f.pixels = toBytes({3, 1, 0, 0, 3, 1, 0, 1});
        TBitmap bitmap = testsupport::ReadBitmap(f.build());
        ASSERT_TRUE(bitmap.SourceBytes().has_value());
        try {
            bitmap.PixelRow(y);
            FAIL() << "no error";
        } catch (const picture::InvalidGraphicOperation& e) {
            EXPECT_EQ(std::string(e.what()), picture::texts::RowIndexOutOfRange);
        }
        EXPECT_FALSE(bitmap.SourceBytes().has_value());
        EXPECT_EQ(bitmap.ColoursUsed(), 0u);
        EXPECT_EQ(bitmap.ColoursImportant(), 0u);
        // Written from the pixels now, not from the retained source.
        auto written = bitmap.WriteBmp();
        EXPECT_EQ(testsupport::loadU16(written, 28), 32u); // bit count
        EXPECT_EQ(testsupport::loadU32(written, 30), 0u);  // compression
    }
}

TEST(BmpPixelRow, RefusesAPictureNotHeldAt32BitsButMarksItChanged)
{
    TBitmap bitmap = testsupport::ReadBitmap(toBytes(Pal8TopDownFile));
    EXPECT_THROW(bitmap.PixelRow(0), picture::InvalidGraphicOperation);
    EXPECT_EQ(bitmap.ColoursUsed(), 0u);
    EXPECT_EQ(bitmap.ColoursImportant(), 0u);
    EXPECT_THROW(bitmap.Pixels(), picture::InvalidGraphicOperation);
}

TEST(BmpPixels, ViewMatchesPixelRowInEitherOrder)
{
    for (RowOrder order : {RowOrder::BottomUp, RowOrder::TopDown}) {
        SCOPED_TRACE(order == RowOrder::TopDown ? "top-down" : "bottom-up");
        TBitmap bitmap = positionedBitmap(order);
        scrambler::PicturePixels view = bitmap.Pixels();
        EXPECT_EQ(view.Width(), 3u);
        EXPECT_EQ(view.Height(), 2u);
        EXPECT_EQ(view.rowStep(), order == RowOrder::TopDown ? 3 : -3);
        for (std::uint32_t y = 0; y < 2; ++y)
            EXPECT_EQ(view.Row(y), bitmap.PixelRow(std::int32_t(y)).data());
        view.Row(1)[0] = 0x00ABCDEF;
        Colour colour = 0;
        bitmap.ReadColours(1, 0, 1, &colour);
        EXPECT_EQ(colour, 0xABCDEFu);
    }
}

TEST(BmpPixels, MarksChangedLikePixelRow)
{
    BmpFile f;
    f.width = 1;
    f.bitCount = 32;
    f.coloursUsed = 1;
    f.coloursImportant = 1;
    f.table = {0x010203};
    f.pixels = toBytes({1, 2, 3, 4});
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    bitmap.Pixels();
    EXPECT_EQ(bitmap.ColoursUsed(), 0u);
    EXPECT_EQ(bitmap.ColoursImportant(), 0u);
}

} // namespace
