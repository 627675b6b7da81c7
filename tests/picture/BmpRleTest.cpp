// Run-length files: the decoder's escapes and its edges, and what a bitmap read from such a
// file keeps, converts and writes.

#include "picture/BmpRle.h"
#include "picture/TBitmap.h"
#include "support/BitmapProbe.h"
#include "support/BmpBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using picture::BmpCompression;
using picture::Colour;
using picture::RowOrder;
using picture::TBitmap;
using testsupport::BmpFile;
using testsupport::SameBytes;
using testsupport::toBytes;

// Index i shows as colour 0x100 + i, so a painted pixel differs from a skipped (black) one.
std::array<Colour, 256> indexTable()
{
    // Only indices 0 to 15 get a colour, and every other entry stays 0, the value a skipped pixel
    // keeps. So the 200 in Rle8IndexPastTheTableIsBlack also reads as black.
    std::array<Colour, 256> table{};
    for (std::size_t i = 0; i < 16; ++i)
        table[i] = Colour(0x100 + i);
    return table;
}

// Marker for RleCase::stored only; the expected picture turns it into the 0 the target starts
// with.
constexpr int B = -1; // black: skipped or never reached

// One decoder scenario: the stream, the picture size it paints into, and one expected index per
// pixel, width times height entries in stored row order.
struct RleCase {
    const char* name;
    BmpCompression compression;
    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::byte> stream;
    std::vector<int> stored; // indices, stored row 0 first; B for black
};

void PrintTo(const RleCase& c, std::ostream* out) { *out << c.name; }

std::vector<RleCase> rleCases()
{
    using C = BmpCompression;
    // Trace of Rle8DeltaSkipsRightAndDown: after one 5 the cursor is at x 1, the delta 0,2,1,1
    // moves it to x 2 of row 1, and the 6 lands there at index 5. In Rle8RunPastTheRowIsCut the
    // clipped run leaves the cursor at the row's end, so the following 2,2 adds nothing until 0,0
    // starts row 1.
    return {
        {"Rle8RunsAndEndOfLine", C::Rle8, 3, 2, toBytes({3, 1, 0, 0, 2, 2, 1, 3, 0, 1}), {1, 1, 1, 2, 2, 3}},
        {"Rle8LiteralOddIsPadded", C::Rle8, 4, 2, toBytes({0, 3, 4, 5, 6, 0xEE, 0, 0, 1, 7, 0, 1}),
         {4, 5, 6, B, 7, B, B, B}},
        {"Rle8LiteralEvenHasNoPad", C::Rle8, 4, 1, toBytes({0, 4, 1, 2, 3, 4, 0, 1}), {1, 2, 3, 4}},
        {"Rle8DeltaSkipsRightAndDown", C::Rle8, 3, 3, toBytes({1, 5, 0, 2, 1, 1, 1, 6, 0, 1}),
         {5, B, B, B, B, 6, B, B, B}},
        {"Rle8RunPastTheRowIsCut", C::Rle8, 3, 2, toBytes({5, 1, 2, 2, 0, 0, 1, 3, 0, 1}), {1, 1, 1, 3, B, B}},
        {"Rle8LiteralPastTheRowIsCut", C::Rle8, 2, 2, toBytes({0, 3, 7, 8, 9, 0, 0, 0, 1, 4, 0, 1}),
         {7, 8, 4, B}},
        {"Rle8EndOfBitmapEarly", C::Rle8, 2, 2, toBytes({1, 3, 0, 1, 2, 4}), {3, B, B, B}},
        {"Rle8StreamEndsWithoutEndOfBitmap", C::Rle8, 2, 2, toBytes({2, 3, 0, 0, 1}), {3, 3, B, B}},
        {"Rle8LiteralCutByTheStreamEnd", C::Rle8, 4, 1, toBytes({0, 4, 5, 6}), {5, 6, B, B}},
        {"Rle8DeltaCutByTheStreamEnd", C::Rle8, 2, 1, toBytes({1, 2, 0, 2, 1}), {2, B}},
        {"Rle8DeltaPastTheTopStops", C::Rle8, 2, 2, toBytes({1, 2, 0, 2, 0, 200, 1, 3, 0, 1}), {2, B, B, B}},
        {"Rle8DeltaPastTheRightDropsTheRestOfTheLine", C::Rle8, 2, 2, toBytes({0, 2, 255, 0, 2, 3, 0, 0, 1, 4, 0, 1}),
         {B, B, 4, B}},
        {"Rle8EndOfLinePastTheTopStops", C::Rle8, 1, 1, toBytes({0, 0, 0, 0, 1, 5, 0, 1}), {B}},
        {"Rle8IndexPastTheTableIsBlack", C::Rle8, 2, 1, toBytes({1, 200, 1, 1, 0, 1}), {B, 1}},
        {"Rle4RunAlternatesNibbles", C::Rle4, 5, 1, toBytes({5, 0x12, 0, 1}), {1, 2, 1, 2, 1}},
        // 3 nibbles take 2 bytes, an even count: no pad byte.
        {"Rle4LiteralOddNibbles", C::Rle4, 4, 2, toBytes({0, 3, 0x34, 0x50, 0, 0, 1, 0x60, 0, 1}),
         {3, 4, 5, B, 6, B, B, B}},
        // 5 nibbles take 3 bytes, padded to 4.
        {"Rle4LiteralPadded", C::Rle4, 5, 2, toBytes({0, 5, 0x12, 0x34, 0x50, 0xEE, 0, 0, 1, 0x70, 0, 1}),
         {1, 2, 3, 4, 5, 7, B, B, B, B}},
        {"Rle4RunPastTheRowIsCut", C::Rle4, 3, 1, toBytes({9, 0xAB, 0, 1}), {10, 11, 10}},
        {"Rle4DeltaAndCut", C::Rle4, 3, 2, toBytes({0, 2, 2, 1, 2, 0x99, 0, 1}), {B, B, B, B, B, 9}},
        {"EmptyStream", C::Rle8, 2, 1, {}, {B, B}},
    };
}

class BmpRleDecode : public ::testing::TestWithParam<RleCase> {};

TEST_P(BmpRleDecode, PaintsTheStreamAndLeavesTheRestBlack)
{
    const RleCase& c = GetParam();
    auto table = indexTable();
    // Guard words after the picture must survive whatever the stream says.
    std::vector<std::uint32_t> target(c.width * c.height + 4, 0);
    // 0xDEAD differs from the zeroed words after it, so this check also catches a stray write of
    // black just past the last pixel.
    target[c.width * c.height] = 0xDEAD;
    // The span handed over is four words longer than width times height, so only the given width
    // and height keep the decoder inside the picture.
    picture::DecodeRle(c.stream, c.compression, c.width, c.height, table,
                       std::span(target).first(c.width * c.height + 4));
    std::vector<std::uint32_t> expected;
    for (int index : c.stored)
        expected.push_back(index == B ? 0 : table[std::size_t(index)]);
    expected.insert(expected.end(), {0xDEAD, 0, 0, 0});
    EXPECT_EQ(target, expected);
}

// The same streams read a piece at a time, in pieces of every size from one byte up, so
// that every command, literal group and delta is split somewhere.
TEST_P(BmpRleDecode, ReadPieceByPieceGivesTheSamePicture)
{
    const RleCase& c = GetParam();
    auto table = indexTable();
    std::vector<std::uint32_t> whole(c.width * c.height, 0);
    picture::DecodeRle(c.stream, c.compression, c.width, c.height, table, whole);
    // Piece sizes run up to one past the stream length, so the last pass delivers everything in
    // one call; an empty stream gets only the size 1 pass.
    for (std::size_t piece = 1; piece <= c.stream.size() + 1; ++piece) {
        std::vector<std::uint32_t> target(c.width * c.height, 0);
        std::size_t at = 0;
        // Each call copies at most piece bytes into the decoder's buffer and returns how many it
        // copied; once at reaches the stream's end it returns 0.
        const picture::RleRead read = [&](std::span<std::byte> into) {
            // The count is bounded three ways: the piece size, the room the decoder asked for, and
            // the bytes still unread.
            const std::size_t count = std::min({piece, into.size(), c.stream.size() - at});
            std::copy_n(c.stream.begin() + std::ptrdiff_t(at), count, into.begin());
            at += count;
            return count;
        };
        picture::DecodeRle(read, c.compression, c.width, c.height, table, target);
        EXPECT_EQ(target, whole) << "pieces of " << piece << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BmpRleDecode, ::testing::ValuesIn(rleCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// 3 × 2, RLE8, bottom-up, with resolutions and colour counts to keep.
BmpFile rle8File()
{
    BmpFile f;
    f.width = 3;
    f.height = 2;
    f.bitCount = 8;
    f.compression = 1;
    f.xPelsPerMeter = 10;
    f.yPelsPerMeter = 20;
    f.coloursUsed = 3;
    f.coloursImportant = 3;
    f.table = {0x112233, 0x445566, 0x778899};
    // Bottom row: 1 1 2; top row: 0, then a delta skips the rest before the end of bitmap.
    f.pixels = toBytes({2, 1, 1, 2, 0, 0, 1, 0, 0, 2, 1, 0, 0, 1});
    return f;
}

TEST(BmpRle, ReadsAtScreenDepthKeepingTheFileAndTheTableAsPalette)
{
    BmpFile f = rle8File();
    auto file = f.build();
    TBitmap bitmap = testsupport::ReadBitmap(file);
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    // BitCount reports 32 for the decoded pixels, yet Is32BitPlain stays false until SetDepth32
    // runs, as the next test shows.
    EXPECT_EQ(bitmap.BitCount(), 32);
    EXPECT_FALSE(bitmap.Is32BitPlain());
    EXPECT_EQ(bitmap.Order(), RowOrder::BottomUp);
    ASSERT_TRUE(bitmap.SourceBytes().has_value());
    EXPECT_TRUE(SameBytes(file, *bitmap.SourceBytes()));
    EXPECT_EQ(std::vector<Colour>(bitmap.Palette().begin(), bitmap.Palette().end()), f.table);
    EXPECT_EQ(bitmap.ColoursUsed(), 3u);
    EXPECT_EQ(bitmap.ColoursImportant(), 3u);
    EXPECT_EQ(bitmap.HorizontalResolution(), 10);
    // Top row first: index 0, then the two black pixels the delta skipped. The bottom row is 1, 1,
    // 2 through the table.
    EXPECT_EQ(testsupport::ColoursTopFirst(bitmap),
              (std::vector<Colour>{0x112233, 0, 0, 0x445566, 0x445566, 0x778899}));
}

TEST(BmpRle, WritesTheSourceBackByteForByteUntilConverted)
{
    BmpFile f = rle8File();
    f.gap = 5;      // odd bytes that a rewrite would not reproduce
    // This image size does not match the stream, so it can reappear in the output only if the
    // source is written back verbatim.
    f.imageSize = 999;
    auto file = f.build();
    TBitmap bitmap = testsupport::ReadBitmap(file);
    EXPECT_TRUE(SameBytes(file, bitmap.WriteBmp()));

    bitmap.SetDepth32();
    EXPECT_TRUE(bitmap.Is32BitPlain());
    // Conversion drops the kept file. From here on WriteBmp builds a new 32-bit file from the
    // table and the decoded words, so gap and the odd image size are gone.
    EXPECT_FALSE(bitmap.SourceBytes().has_value());
    std::vector<std::uint32_t> words = {0x112233, 0, 0, 0x445566, 0x445566, 0x778899};
    EXPECT_TRUE(SameBytes(testsupport::Depth32File(3, 2, f.table, words), bitmap.WriteBmp()));
}

TEST(BmpRle, AfterPixelRowAloneIsWrittenFromThePixels)
{
    BmpFile f = rle8File();
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    auto row = bitmap.PixelRow(0);
    ASSERT_EQ(row.size(), 3u);
    // Row 0 here is the top row: the new value shows up in the second row of the bottom-up pixel
    // data below, between 0x112233 and 0.
    row[1] = 0x00ABCDEF;
    // Taking a row and writing through it is enough to drop the source bytes, without any call to
    // SetDepth32.
    EXPECT_FALSE(bitmap.SourceBytes().has_value());

    // The 32-bit storage as it is: resolutions kept, colour counts dropped but for the
    // palette written as the table.
    testsupport::Bytes expected;
    // File size 90 is the 54 bytes of file and info header, plus 12 for three four-byte table
    // entries, plus 24 for six 32-bit pixels; pixel data starts at 66.
    expected.u8('B').u8('M').u32(54 + 12 + 24).u16(0).u16(0).u32(54 + 12);
    // Positive height for bottom-up rows, 32 bits, compression 0, image size 24, resolutions 10
    // and 20, colours used 3 and colours important 0.
    expected.u32(40).i32(3).i32(2).u16(1).u16(32).u32(0).u32(24).i32(10).i32(20).u32(3).u32(0);
    for (Colour c : f.table)
        expected.u32(c);
    for (std::uint32_t w : {0x445566u, 0x445566u, 0x778899u, 0x112233u, 0xABCDEFu, 0u})
        expected.u32(w);
    EXPECT_TRUE(SameBytes(expected.bytes(), bitmap.WriteBmp()));
}

TEST(BmpRle, TopDownFileDecodesInTheStoredOrder)
{
    BmpFile f = rle8File();
    // A negative height marks a top-down file, so the stream's first row, 1 1 2, becomes the top
    // row.
    f.height = -2;
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    EXPECT_EQ(bitmap.Order(), RowOrder::TopDown);
    EXPECT_EQ(testsupport::ColoursTopFirst(bitmap),
              (std::vector<Colour>{0x445566, 0x445566, 0x778899, 0x112233, 0, 0}));
    bitmap.SetDepth32();
    EXPECT_EQ(bitmap.Order(), RowOrder::BottomUp);
    EXPECT_EQ(testsupport::ColoursTopFirst(bitmap),
              (std::vector<Colour>{0x445566, 0x445566, 0x778899, 0x112233, 0, 0}));
}

TEST(BmpRle, Rle4FileReadsThroughItsTable)
{
    BmpFile f;
    f.width = 4;
    f.height = 1;
    f.bitCount = 4;
    f.compression = 2;
    f.table = {0x000001, 0x000002, 0x000003};
    f.coloursUsed = 3;
    // Four pixels alternate the nibbles 1 and 2, which the table maps to colours 2 and 3; 0,1 ends
    // the bitmap.
    f.pixels = toBytes({4, 0x12, 0, 1});
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    EXPECT_EQ(testsupport::ColoursTopFirst(bitmap), (std::vector<Colour>{2, 3, 2, 3}));
    EXPECT_EQ(bitmap.Palette().size(), 3u);
}

} // namespace
