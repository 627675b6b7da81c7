// Reading BMP files: every failure with its kind and exact text (and the bitmap untouched),
// the header variants, the colour table and pixel offset rules, channel widening, and the
// parsed layout that streaming code builds on.

#include "picture/BmpFormat.h"
#include "picture/Errors.h"
#include "picture/TBitmap.h"
#include "support/BitmapProbe.h"
#include "support/BmpBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using picture::BmpCompression;
using picture::BmpHeaderKind;
using picture::ChannelMasks;
using picture::Colour;
using picture::RowOrder;
using picture::TBitmap;
using testsupport::BmpFile;
using testsupport::toBytes;

// A valid 2 × 2 8-bit file with a 4-entry table: the base that each failure case breaks.
BmpFile pal8()
{
    BmpFile f;
    f.width = 2;
    f.height = 2;
    f.bitCount = 8;
    f.coloursUsed = 4;
    f.table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    // Rows are stored bottom-up. The top row shows indices 2 and 3 (green, blue) and the bottom
    // row 0 and 1 (black, red).
    f.pixels = testsupport::packRows({{0, 1}, {2, 3}}, 8);
    return f;
}

// Takes the bytes by value and returns them cut to `size`, as when a file ends early.
std::vector<std::byte> cut(std::vector<std::byte> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

std::vector<std::byte> withHeaderSize(std::vector<std::byte> bytes, std::uint32_t headerSize)
{
    // Offset 14 is the first field after the 14-byte file header: the info header's own size.
    testsupport::patchU32(bytes, 14, headerSize);
    return bytes;
}

// Applies one change to a copy of a base picture, pal8 unless another base is given.
BmpFile with(std::function<void(BmpFile&)> change, BmpFile f = pal8())
{
    change(f);
    return f;
}

// Which exception a broken file must raise: Read for picture::ReadError, Invalid for
// picture::InvalidGraphic.
enum class Kind { Read, Invalid };

struct Failure {
    const char* name;
    std::vector<std::byte> file;
    Kind kind;
};

void PrintTo(const Failure& c, std::ostream* out) { *out << c.name; }

std::vector<Failure> failures()
{
    auto good = pal8().build();
    // A 12-byte core header has no colours-used field, so its table carries all 256 three-byte
    // entries.
    BmpFile core = with([](BmpFile& f) {
        f.headerSize = 12;
        f.coloursUsed = 0;
        f.table.assign(256, 0x123456);
    });
    BmpFile fields16 = with([](BmpFile& f) {
        f.bitCount = 16;
        f.compression = 3;
        f.coloursUsed = 0;
        f.table.clear();
        f.masks = std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F};
        f.pixels = testsupport::packRows({{1, 2}, {3, 4}}, 16);
    });
    auto fields16Bytes = fields16.build();
    // 2 × 2 RLE8: a run of two index 1, end of line, a run of two index 2, end of bitmap.
    BmpFile rle8 = with([](BmpFile& f) { f.compression = 1; f.pixels = toBytes({2, 1, 0, 0, 2, 2, 0, 1}); });

    // Bytes missing where the layout needs them are read errors, and field values the reader does
    // not accept are invalid. ThirteenBytes stops inside the 14-byte file header, and
    // InfoHeaderCut is one byte short of 40. MasksMissing ends right after the 40-byte header, and
    // PixelsMissing drops all eight pixel bytes (two rows of stride 4). DefaultTableCut declares 0
    // colours, so 256 entries are expected where the file holds four.
    return {
        {"EmptyButForOneByte", toBytes({'B'}), Kind::Read},
        {"ThirteenBytes", cut(good, 13), Kind::Read},
        {"NotBM", with([](BmpFile& f) { f.signature[1] = 'A'; }).build(), Kind::Invalid},
        {"LowerCaseSignature", with([](BmpFile& f) { f.signature[0] = 'b'; f.signature[1] = 'm'; }).build(), Kind::Invalid},
        {"FileHeaderOnly", cut(good, 14), Kind::Read},
        {"HeaderSizeCut", cut(good, 16), Kind::Read},
        {"InfoHeaderCut", cut(good, 14 + 39), Kind::Read},
        {"CoreHeaderCut", cut(core.build(), 14 + 11), Kind::Read},
        {"HeaderSizeBeyondFile", withHeaderSize(good, std::uint32_t(good.size() - 14 + 1)), Kind::Read},
        {"HeaderSizeLarge", withHeaderSize(good, 0x7FFFFFFF), Kind::Read},
        {"HeaderSizeMaximal", withHeaderSize(good, 0xFFFFFFFF), Kind::Read},
        {"HeaderSizeZero", with([](BmpFile& f) { f.headerSize = 0; }).build(), Kind::Invalid},
        {"PlanesZero", with([](BmpFile& f) { f.planes = 0; }).build(), Kind::Invalid},
        {"PlanesTwo", with([](BmpFile& f) { f.planes = 2; }).build(), Kind::Invalid},
        {"CorePlanesTwo", with([](BmpFile& f) { f.planes = 2; }, core).build(), Kind::Invalid},
        {"BitCountZero", with([](BmpFile& f) { f.bitCount = 0; }).build(), Kind::Invalid},
        {"BitCountTwo", with([](BmpFile& f) { f.bitCount = 2; }).build(), Kind::Invalid},
        {"BitCount64", with([](BmpFile& f) { f.bitCount = 64; }).build(), Kind::Invalid},
        {"BitCount30000", with([](BmpFile& f) { f.bitCount = 30000; }).build(), Kind::Invalid},
        {"CoreBitCountTwo", with([](BmpFile& f) { f.bitCount = 2; }, core).build(), Kind::Invalid},
        {"CompressionJpeg", with([](BmpFile& f) { f.compression = 4; }).build(), Kind::Invalid},
        {"CompressionPng", with([](BmpFile& f) { f.compression = 5; }).build(), Kind::Invalid},
        {"CompressionAlphaBitFields", with([](BmpFile& f) { f.compression = 6; }, fields16).build(), Kind::Invalid},
        {"CompressionUnknown", with([](BmpFile& f) { f.compression = 0x7FFFFFFF; }).build(), Kind::Invalid},
        {"BitFieldsWith8Bits", with([](BmpFile& f) { f.compression = 3; }).build(), Kind::Invalid},
        {"BitFieldsWith24Bits", with([](BmpFile& f) { f.bitCount = 24; f.compression = 3; }, fields16).build(), Kind::Invalid},
        {"Rle8With4Bits", with([](BmpFile& f) { f.bitCount = 4; f.compression = 1; }).build(), Kind::Invalid},
        {"Rle4With8Bits", with([](BmpFile& f) { f.compression = 2; }).build(), Kind::Invalid},
        {"Rle8With24Bits", with([](BmpFile& f) { f.bitCount = 24; f.compression = 1; }).build(), Kind::Invalid},
        {"MasksMissing", cut(fields16Bytes, 14 + 40), Kind::Read},
        {"MasksCut", cut(fields16Bytes, 14 + 40 + 11), Kind::Read},
        {"TableCut", cut(good, 14 + 40 + 4 * 4 - 1), Kind::Read},
        {"DefaultTableCut", with([](BmpFile& f) { f.coloursUsed = 0; f.pixels.clear(); }).build(), Kind::Read},
        {"CoreTableCut", cut(core.build(), 14 + 12 + 3 * 256 - 1), Kind::Read},
        {"PixelsShortByOneByte", cut(good, good.size() - 1), Kind::Read},
        {"PixelsMissing", cut(good, good.size() - 8), Kind::Read},
        {"FieldsPixelsShort", cut(fields16Bytes, fields16Bytes.size() - 1), Kind::Read},
        {"NegativeWidth", with([](BmpFile& f) { f.width = -2; }).build(), Kind::Invalid},
        {"WidthMinimal", with([](BmpFile& f) { f.width = std::numeric_limits<std::int32_t>::min(); }).build(), Kind::Invalid},
        {"HeightMinimal", with([](BmpFile& f) { f.height = std::numeric_limits<std::int32_t>::min(); }).build(), Kind::Invalid},
        {"HugePlainPicture", with([](BmpFile& f) { f.width = 3000000; f.height = 2000000; }).build(), Kind::Read},
        {"StrideTimesHeightFarPastTheFile", with([](BmpFile& f) {
             // A 32-bit picture 0x7FFFFFFF pixels wide and high. Its stride alone is about 8 GiB,
             // so the pixels reach far past the file and the read must fail as a read error. The
             // two run-length sizes after it are refused as invalid instead.
             f.bitCount = 32;
             f.coloursUsed = 0;
             f.table.clear();
             f.width = 0x7FFFFFFF;
             f.height = 0x7FFFFFFF;
         }).build(), Kind::Read},
        {"RleDecodedPastLimit", with([](BmpFile& f) { f.width = 16385; f.height = 16385; }, rle8).build(), Kind::Invalid},
        {"RleDecodedWidthMaximal", with([](BmpFile& f) { f.width = 0x7FFFFFFF; f.height = -0x7FFFFFFF; }, rle8).build(), Kind::Invalid},
    };
}

class BmpReadFailure : public ::testing::TestWithParam<Failure> {};

// Read first: a picture with run-length source bytes, a table and recorded counts, so that
// any field a failed read might touch shows.
std::vector<std::byte> sentinelFile()
{
    // 3 × 2 RLE8: a run of three index 2, end of line, a run of one index 1, a run of two index 3,
    // end of bitmap.
    BmpFile f = pal8();
    f.width = 3;
    f.compression = 1;
    f.xPelsPerMeter = 99;
    f.coloursImportant = 2;
    f.pixels = toBytes({3, 2, 0, 0, 1, 1, 2, 3, 0, 1});
    return f.build();
}

TEST_P(BmpReadFailure, RaisesItsKindWithTheExactTextAndLeavesTheBitmapAsItWas)
{
    const Failure& failure = GetParam();
    // Read first, so every field checked below holds a non-default value that a failed read could
    // overwrite.
    TBitmap bitmap = testsupport::ReadBitmap(sentinelFile());
    const auto before = bitmap.WriteBmp();
    const auto coloursBefore = testsupport::ColoursTopFirst(bitmap);
    int changes = 0;
    // Counts change notifications, and a failed read must send none.
    bitmap.setOnChange([&] { ++changes; });

    try {
        bitmap.ReadBmp(failure.file);
        // Reached only if ReadBmp returned normally. Any exception type other than the two caught
        // below escapes and fails the test too.
        FAIL() << "no error";
    } catch (const picture::ReadError& e) {
        EXPECT_EQ(failure.kind, Kind::Read) << "got the read error";
        EXPECT_EQ(std::string(e.what()), picture::texts::ReadError);
    } catch (const picture::InvalidGraphic& e) {
        EXPECT_EQ(failure.kind, Kind::Invalid) << "got the invalid-bitmap error";
        EXPECT_EQ(std::string(e.what()), picture::texts::InvalidBitmap);
    }

    // Nothing of the sentinel may change: its size, resolution, counts (4 from pal8's table, 2
    // important), kept source bytes, written bytes and colours.
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(bitmap.Width(), 3);
    EXPECT_EQ(bitmap.Height(), 2);
    EXPECT_EQ(bitmap.HorizontalResolution(), 99);
    EXPECT_EQ(bitmap.ColoursUsed(), 4u);
    EXPECT_EQ(bitmap.ColoursImportant(), 2u);
    // The run-length sentinel keeps its source bytes, and they must still be the sentinel file's.
    ASSERT_TRUE(bitmap.SourceBytes().has_value());
    EXPECT_TRUE(testsupport::SameBytes(sentinelFile(), *bitmap.SourceBytes()));
    EXPECT_TRUE(testsupport::SameBytes(before, bitmap.WriteBmp()));
    EXPECT_EQ(testsupport::ColoursTopFirst(bitmap), coloursBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, BmpReadFailure, ::testing::ValuesIn(failures()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpRead, ZeroByteFileEmptiesTheBitmapWithoutError)
{
    TBitmap bitmap = testsupport::ReadBitmap(pal8().build());
    int changes = 0;
    bitmap.setOnChange([&] { ++changes; });
    // A zero-byte buffer is not an error: it empties the bitmap and sends exactly one change.
    bitmap.ReadBmp({});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_TRUE(bitmap.ColourTable().empty());
    EXPECT_FALSE(bitmap.Is32BitPlain());
    EXPECT_TRUE(bitmap.WriteBmp().empty());
}

TEST(BmpRead, NewBitmapIsEmptyAndNot32Bit)
{
    TBitmap bitmap;
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.BitCount(), 0);
    EXPECT_FALSE(bitmap.Is32BitPlain());
    EXPECT_TRUE(bitmap.ColourTable().empty());
    EXPECT_TRUE(bitmap.Palette().empty());
    EXPECT_FALSE(bitmap.SourceBytes().has_value());
}

// A picture of no pixels on one side is empty: it reads, and writes nothing.
TEST(BmpRead, ZeroWidthOrHeightReadsAsAnEmptyPicture)
{
    for (auto [width, height] : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        BmpFile f = pal8();
        f.width = width;
        f.height = height;
        // No pixel bytes are needed when a side is zero.
        f.pixels.clear();
        TBitmap bitmap = testsupport::ReadBitmap(f.build());
        EXPECT_EQ(bitmap.Width(), width);
        EXPECT_EQ(bitmap.Height(), height);
        EXPECT_TRUE(bitmap.Empty());
        EXPECT_TRUE(bitmap.WriteBmp().empty());
    }
}

// One table layout: the header size, the depth, the colours-used field, how many entries the file
// holds, and how many must come out.
struct TableCase {
    const char* name;
    std::uint32_t headerSize;
    std::uint16_t bits;
    std::uint32_t coloursUsedField;
    std::uint32_t entriesInFile;
    std::uint32_t expectedEntries; // kept, and recorded as colours used
};

void PrintTo(const TableCase& c, std::ostream* out) { *out << c.name; }

class BmpColourTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(BmpColourTable, KeepsTheDeclaredOrDefaultEntriesUpTo256)
{
    const TableCase& c = GetParam();
    BmpFile f;
    f.headerSize = c.headerSize;
    f.width = 1;
    f.bitCount = c.bits;
    f.coloursUsed = c.coloursUsedField;
    for (std::uint32_t i = 0; i < c.entriesInFile; ++i)
        f.table.push_back(i * 0x010203 & 0xFFFFFF);
    // Four zero bytes, one padded row of a single pixel at any depth up to 32.
    f.pixels.assign(4, std::byte{0});
    TBitmap bitmap = testsupport::ReadBitmap(f.build());

    // Up to 8 bits the entries form the colour table. Above that they are only carried, and come
    // back through Palette.
    auto kept = c.bits <= 8 ? bitmap.ColourTable() : bitmap.Palette();
    ASSERT_EQ(kept.size(), c.expectedEntries);
    for (std::uint32_t i = 0; i < c.expectedEntries; ++i)
        EXPECT_EQ(kept[i], f.table[i]) << "entry " << i;
    EXPECT_EQ(bitmap.ColoursUsed(), c.expectedEntries);
    // A carried table must not turn into a colour table.
    if (c.bits > 8) {
        EXPECT_TRUE(bitmap.ColourTable().empty());
    }
}

// Declared counts are kept up to 256, even past 2^bits: Pal4DeclaredMoreThanItsIndices keeps all
// 40, while 300 is cut to 256. A field of 0 means the full 2^bits entries at palette depths and no
// entries above 8 bits. Core headers always take the full table, and the 16- and 64-byte headers
// default like the 40-byte one.
INSTANTIATE_TEST_SUITE_P(Table, BmpColourTable,
                         ::testing::Values(TableCase{"Pal1Default", 40, 1, 0, 2, 2},
                                           TableCase{"Pal4Default", 40, 4, 0, 16, 16},
                                           TableCase{"Pal4Declared12", 40, 4, 12, 12, 12},
                                           TableCase{"Pal8Default", 40, 8, 0, 256, 256},
                                           TableCase{"Pal8DeclaredOne", 40, 8, 1, 1, 1},
                                           TableCase{"Pal4DeclaredMoreThanItsIndices", 40, 4, 40, 40, 40},
                                           TableCase{"Pal8Declared300", 40, 8, 300, 300, 256},
                                           TableCase{"CorePal8AlwaysFull", 12, 8, 0, 256, 256},
                                           TableCase{"CorePal1AlwaysFull", 12, 1, 0, 2, 2},
                                           TableCase{"Rgb24NoTable", 40, 24, 0, 0, 0},
                                           TableCase{"Rgb24CarriedTable", 40, 24, 5, 5, 5},
                                           TableCase{"Rgb32Carried300", 40, 32, 300, 300, 256},
                                           TableCase{"Core24NoTable", 12, 24, 0, 0, 0},
                                           TableCase{"Os2Header16Pal8", 16, 8, 0, 256, 256},
                                           TableCase{"Os2Header64Pal8", 64, 8, 0, 256, 256}),
                         [](const auto& info) { return std::string(info.param.name); });

// Indices 2 and 255 lie past the two-entry table and read as 0.
TEST(BmpRead, PixelIndexPastTheTableIsBlack)
{
    BmpFile f;
    f.width = 4;
    f.bitCount = 8;
    f.coloursUsed = 2;
    f.table = {0x112233, 0x445566};
    f.pixels = testsupport::packRows({{0, 1, 2, 255}}, 8);
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    EXPECT_EQ(testsupport::ColoursTopFirst(bitmap), (std::vector<Colour>{0x112233, 0x445566, 0, 0}));
}

// Entry i is i, so each colour shows which entry a pixel took. The pixels are found after all 300
// entries (1200 bytes), though only 256 are kept.
TEST(BmpRead, TableDeclaredPast256KeepsTheFirst256AndFindsPixelsByOffset)
{
    BmpFile f;
    f.width = 2;
    f.bitCount = 8;
    f.coloursUsed = 300;
    for (std::uint32_t i = 0; i < 300; ++i)
        f.table.push_back(i);
    f.pixels = testsupport::packRows({{255, 7}}, 8);
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    EXPECT_EQ(bitmap.ColourTable().size(), 256u);
    EXPECT_EQ(testsupport::ColoursTopFirst(bitmap), (std::vector<Colour>{255, 7}));
}

// One pixel-offset case: where the field points relative to the table's end, and whether the
// reader follows it.
struct OffsetCase {
    const char* name;
    std::size_t gap;          // bytes of gap the file really has before its pixels
    std::int64_t offsetShift; // the pixel offset field, relative to where the table ends
    bool honoured;
};

void PrintTo(const OffsetCase& c, std::ostream* out) { *out << c.name; }

class BmpPixelOffset : public ::testing::TestWithParam<OffsetCase> {};

// The pixels sit `gap` bytes after the table; the second row begins with the bytes that a
// reader which ignores the gap would take for the first row's end.
TEST_P(BmpPixelOffset, IsHonouredOnlyAtOrPastTheTableAndInsideTheFile)
{
    const OffsetCase& c = GetParam();
    BmpFile f;
    f.width = 4;
    // One top-down row of four 8-bit pixels, stride 4.
    f.height = -1;
    f.bitCount = 8;
    f.coloursUsed = 256;
    // Entry i is i, so each colour equals the index read.
    for (std::uint32_t i = 0; i < 256; ++i)
        f.table.push_back(i);
    f.gap = c.gap;
    for (std::size_t i = 0; i < 12; ++i)
        f.pixels.push_back(std::byte(10 + i));
    // The table ends at 14 + 40 + 256 × 4 = 1078, and the offset field is set relative to that.
    std::size_t tableEnd = 14 + 40 + 256 * 4;
    f.pixelOffset = std::uint32_t(std::int64_t(tableEnd) + c.offsetShift);
    auto file = f.build();
    TBitmap bitmap = testsupport::ReadBitmap(file);
    // Gap bytes are 0, so a picture read from the table's end starts with black.
    std::vector<Colour> fromOffset = {10, 11, 12, 13};
    std::vector<Colour> fromTableEnd;
    for (std::size_t i = 0; i < 4; ++i)
        fromTableEnd.push_back(i < c.gap ? 0 : Colour(10 + i - c.gap));
    EXPECT_EQ(testsupport::ColoursTopFirst(bitmap), c.honoured ? fromOffset : fromTableEnd);
}

// An offset before the table's end, or at or past the file's end, is ignored in favour of the
// table's end. Maximal sets the field to 0xFFFFFFFF.
INSTANTIATE_TEST_SUITE_P(Table, BmpPixelOffset,
                         ::testing::Values(OffsetCase{"RightAfterTable", 0, 0, true},
                                           OffsetCase{"PastAGap", 3, 3, true},
                                           OffsetCase{"IntoTheTable", 0, -4, false},
                                           OffsetCase{"IntoTheHeaders", 2, -1000, false},
                                           OffsetCase{"Zero", 2, -(14 + 40 + 1024), false},
                                           // gap 2 + 12 pixel bytes: the offset names the end of the
                                           // file, where no byte is
                                           OffsetCase{"AtTheEnd", 2, 14, false},
                                           OffsetCase{"PastTheEnd", 2, 1000, false},
                                           OffsetCase{"Maximal", 2, 0xFFFFFFFFll - (14 + 40 + 1024), false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpRead, PixelBytesPastTheImageAreIgnoredAndTheImageSizeFieldIsNot)
{
    BmpFile f = pal8();
    f.imageSize = 3; // smaller than the rows, and not trusted for that
    // A hundred 0x7F bytes after the rows must not show in the colours.
    f.pixels.resize(f.pixels.size() + 100, std::byte{0x7F});
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    // Listed top row first: indices 2 and 3, then 0 and 1.
    EXPECT_EQ(testsupport::ColoursTopFirst(bitmap), (std::vector<Colour>{0x00FF00, 0x0000FF, 0x000000, 0xFF0000}));
}

// Short info headers lack the later fields; they read as 0 (no compression, no colours
// used), so a 16-byte OS/2 header is an ordinary picture with a full table.
TEST(BmpRead, FieldsPastAShortHeaderReadAsZero)
{
    BmpFile f = pal8();
    f.headerSize = 16;
    f.xPelsPerMeter = 1234; // cut off with the header
    f.coloursUsed = 4;      // likewise: the table defaults to 256
    f.table.resize(256, 0x0F0F0F);
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Height(), 2);
    // The resolution lay past the 16-byte header, so it reads as 0.
    EXPECT_EQ(bitmap.HorizontalResolution(), 0);
    EXPECT_EQ(bitmap.ColourTable().size(), 256u);
    EXPECT_EQ(testsupport::ColoursTopFirst(bitmap), (std::vector<Colour>{0x00FF00, 0x0000FF, 0x000000, 0xFF0000}));
    // A 16-byte header is not counted in the core family, though it too is shorter than 40 bytes.
    EXPECT_FALSE(bitmap.CoreFamily());
}

// Masks in a 124-byte header count only with compression 3. Without it, 16-bit pixels read as
// 5-5-5.
TEST(BmpRead, MasksOfAPlainPictureAreIgnored)
{
    BmpFile f;
    f.headerSize = 124;
    f.width = 1;
    f.bitCount = 16;
    f.masks = std::array<std::uint32_t, 3>{0x001F, 0x07E0, 0xF800}; // would swap red and blue
    f.pixels = testsupport::packRows({{0x7C00}}, 16);                // 5-5-5 red
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    EXPECT_EQ(bitmap.Encoding(), picture::BitmapEncoding::Plain);
    // The masks are dropped from the bitmap, not merely left unused.
    EXPECT_EQ(bitmap.Masks(), ChannelMasks{});
    EXPECT_EQ(testsupport::ColoursTopFirst(bitmap), std::vector<Colour>{0xFF0000});
}

// One channel case: the depth, the masks, a single pixel value and the colour it must read as.
struct ChannelCase {
    const char* name;
    std::uint16_t bits;
    ChannelMasks masks;
    std::uint32_t pixel;
    Colour expected;
};

void PrintTo(const ChannelCase& c, std::ostream* out) { *out << c.name; }

class BmpChannels : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(BmpChannels, WidenByBitReplicationAndNarrowToTheTopBits)
{
    const ChannelCase& c = GetParam();
    BmpFile f;
    f.width = 1;
    f.bitCount = c.bits;
    f.compression = 3;
    f.masks = std::array<std::uint32_t, 3>{c.masks.red, c.masks.green, c.masks.blue};
    f.pixels = testsupport::packRows({{c.pixel}}, c.bits);
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    // Filled with a value no case expects, so an output left unwritten fails.
    Colour colour = 0xDEADBEEF;
    bitmap.ReadColours(0, 0, 1, &colour);
    EXPECT_EQ(colour, c.expected) << std::hex << "got 0x" << colour << ", expected 0x" << c.expected;
}

// A channel narrower than 8 bits repeats its bits to fill the byte. So 5-bit 00001 gives 00001000
// (0x08), 10000 gives 10000100 (0x84), and 6-bit 100000 gives 10000010 (0x82). Wider channels keep
// their top 8 bits. Bits in no mask, like bit 15 of 5-5-5, are ignored, and a zero mask gives 0.
INSTANTIATE_TEST_SUITE_P(
    Table, BmpChannels,
    ::testing::Values(
        ChannelCase{"Rgb555White", 16, {0x7C00, 0x03E0, 0x001F}, 0x7FFF, 0xFFFFFF},
        ChannelCase{"Rgb555TopBitIgnored", 16, {0x7C00, 0x03E0, 0x001F}, 0x8000, 0x000000},
        ChannelCase{"Rgb555Ones", 16, {0x7C00, 0x03E0, 0x001F}, 0x0421, 0x080808},
        ChannelCase{"Rgb555Halves", 16, {0x7C00, 0x03E0, 0x001F}, 0x4210, 0x848484},
        ChannelCase{"Rgb565FullGreen", 16, {0xF800, 0x07E0, 0x001F}, 0x07E0, 0x00FF00},
        ChannelCase{"Rgb565HalfGreen", 16, {0xF800, 0x07E0, 0x001F}, 0x0400, 0x008200},
        // 2-3-1 bits: 01 -> 01010101, 101 -> 10110110, 1 -> 11111111.
        ChannelCase{"Narrow231", 16, {0x0030, 0x000E, 0x0001}, 0x001B, 0x55B6FF},
        // 3-10-3 bits: green 1000000001 keeps its top 8 bits, 10000000.
        ChannelCase{"WideGreen3103", 16, {0xE000, 0x1FF8, 0x0007}, 0x201 << 3, 0x008000},
        ChannelCase{"ZeroBlueMask", 16, {0xFF00, 0x00FF, 0x0000}, 0xABCD, 0xABCD00},
        // 11-11-10 bits: every bit used; blue 0101010101 narrows to 01010101.
        ChannelCase{"Wide111110", 32, {0xFFE00000, 0x001FFC00, 0x000003FF}, 0xFFE00155, 0xFF0055},
        // Red in the top byte, green 8 bits at shift 4, blue in the third byte.
        ChannelCase{"UnalignedGreen", 32, {0xFF000000, 0x00000FF0, 0x00FF0000}, 0x12340AB0, 0x12AB34},
        ChannelCase{"Xrgb888", 32, {0xFF0000, 0xFF00, 0xFF}, 0xAA123456, 0x123456},
        ChannelCase{"FullWidthRed", 32, {0xFFFFFFFF, 0, 0}, 0x80000000, 0x800000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BmpRead, ThirtyTwoBitPlainKeepsTheFourthByteInStorageButNotInColours)
{
    BmpFile f;
    f.width = 1;
    f.bitCount = 32;
    f.pixels = testsupport::packRows({{0xAA123456}}, 32);
    TBitmap bitmap = testsupport::ReadBitmap(f.build());
    // Colours drop the fourth byte while the stored word keeps it: 0xAA123456 reads as 0x123456.
    EXPECT_EQ(testsupport::ColoursTopFirst(bitmap), std::vector<Colour>{0x123456});
    EXPECT_EQ(bitmap.PixelRow(0)[0], 0xAA123456u);
}

TEST(BmpRead, ReadColoursRefusesPixelsOutsideThePicture)
{
    TBitmap bitmap = testsupport::ReadBitmap(pal8().build());
    Colour out[4];
    // Each tuple leaves the 2 × 2 picture: rows -1 and 2, columns -1 and 2, three pixels from
    // column 0, and a negative count.
    for (auto [y, x, count] : {std::tuple{-1, 0, 1}, std::tuple{2, 0, 1}, std::tuple{0, -1, 1},
                               std::tuple{0, 0, 3}, std::tuple{0, 2, 1}, std::tuple{0, 1, -1}}) {
        SCOPED_TRACE("y " + std::to_string(y) + " x " + std::to_string(x) + " count " + std::to_string(count));
        EXPECT_THROW(bitmap.ReadColours(y, x, count, out), picture::InvalidGraphicOperation);
    }
}

TEST(BmpLayout, ParsesEveryFieldOfALongHeaderWithAGap)
{
    BmpFile f;
    f.headerSize = 124;
    f.width = 3;
    // The negative height comes back as 2 rows in TopDown order.
    f.height = -2;
    f.bitCount = 16;
    f.compression = 3;
    f.masks = std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F};
    f.xPelsPerMeter = 11;
    f.yPelsPerMeter = 22;
    f.coloursUsed = 2;
    f.coloursImportant = 1;
    f.table = {0x010203, 0x040506};
    f.gap = 6;
    f.pixels.assign(8 * 2, std::byte{0});
    auto file = f.build();
    picture::BmpLayout layout = picture::ParseBmpLayout(file);

    EXPECT_EQ(layout.headerKind, BmpHeaderKind::Info);
    EXPECT_EQ(layout.headerSize, 124u);
    EXPECT_EQ(layout.width, 3);
    EXPECT_EQ(layout.height, 2);
    EXPECT_EQ(layout.order, RowOrder::TopDown);
    EXPECT_EQ(layout.bitCount, 16);
    EXPECT_EQ(layout.compression, BmpCompression::BitFields);
    EXPECT_EQ(layout.masks, (ChannelMasks{0xF800, 0x07E0, 0x001F}));
    EXPECT_EQ(layout.xPelsPerMeter, 11);
    EXPECT_EQ(layout.yPelsPerMeter, 22);
    EXPECT_EQ(layout.coloursUsed, 2u);
    EXPECT_EQ(layout.coloursImportant, 1u);
    EXPECT_EQ(layout.tableEntries, 2u);
    // In a 124-byte header the masks lie inside the header, so the table starts right after it.
    EXPECT_EQ(layout.tableOffset, 14u + 124u);
    EXPECT_EQ(layout.tableEntrySize, 4u);
    // Two 4-byte entries and the 6-byte gap: 138 + 8 + 6.
    EXPECT_EQ(layout.pixelOffset, 14u + 124u + 8u + 6u);
    // Three 16-bit pixels are 6 bytes, padded to 8, and two rows give a pixelSize of 16.
    EXPECT_EQ(layout.stride, 8u);
    EXPECT_EQ(layout.pixelSize, 16u);
    auto table = picture::ReadColourTable(file, layout);
    EXPECT_EQ(table[0], 0x010203u);
    EXPECT_EQ(table[1], 0x040506u);
    // Entries past those in the file come back as 0.
    EXPECT_EQ(table[2], 0u);
}

TEST(BmpLayout, CoreHeaderAndRunLengthLayouts)
{
    BmpFile core = pal8();
    core.headerSize = 12;
    core.table.assign(256, 0);
    picture::BmpLayout layout = picture::ParseBmpLayout(core.build());
    EXPECT_EQ(layout.headerKind, BmpHeaderKind::Core);
    EXPECT_EQ(layout.tableEntrySize, 3u);
    EXPECT_EQ(layout.tableEntries, 256u);
    // 256 three-byte entries take 768 bytes after the headers.
    EXPECT_EQ(layout.pixelOffset, 14u + 12u + 768u);

    BmpFile rle = pal8();
    rle.compression = 1;
    rle.pixels = toBytes({2, 1, 0, 1, 0xEE}); // trailing byte: still part of the stream
    layout = picture::ParseBmpLayout(rle.build());
    EXPECT_TRUE(layout.RunLength());
    // For run-length files pixelSize is the whole stream's length, 5 here, while stride describes
    // decoded 32-bit rows: 2 pixels × 4 bytes.
    EXPECT_EQ(layout.pixelSize, 5u);
    EXPECT_EQ(layout.stride, 8u); // of the decoded 32-bit rows
}

TEST(BmpLayout, ZeroByteFileIsAnEmptyLayout)
{
    picture::BmpLayout layout = picture::ParseBmpLayout({});
    EXPECT_TRUE(layout.Empty());
    EXPECT_EQ(layout.pixelSize, 0u);
}

TEST(BmpRowDecoder, RefusesPixelsPastTheRow)
{
    std::array<Colour, 256> table{};
    // Set up this way, a 4-byte row holds 8 pixels: decoding 8 from the start succeeds, and a
    // ninth throws.
    picture::BmpRowDecoder decoder(4, picture::BitmapEncoding::Plain, {}, table);
    std::vector<std::byte> row(4);
    Colour out[9];
    EXPECT_NO_THROW(decoder.Decode(row, 0, 8, out));
    EXPECT_THROW(decoder.Decode(row, 0, 9, out), std::out_of_range);
    EXPECT_THROW(decoder.Decode(row, 8, 1, out), std::out_of_range);
    // A start near the top of the 32-bit range must throw too, even though start plus count would
    // wrap to 1 if added in 32 bits.
    EXPECT_THROW(decoder.Decode(row, 0xFFFFFFFF, 2, out), std::out_of_range);
}

} // namespace
