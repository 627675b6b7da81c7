// Metafiles: telling enhanced from placeable Windows metafiles, the size each takes from
// its header, and the file kept byte for byte in the kind it was read as.

#include "support/PictureBytes.h"

#include "picture/Errors.h"
#include "picture/TMetafile.h"

#include <gtest/gtest.h>

#include <ostream>

#include <optional>
#include <string>

namespace {

using namespace picturetest;
using picture::MetafileKind;

// The enhanced detection alone: header word 1 at 0, " EMF" at 40, `size` bytes in all.
std::vector<std::byte> enhancedSkeleton(std::size_t size)
{
    // The vector starts zero-filled, so every header field other than the two patched dwords reads
    // as 0; the cases below show this is enough for enhanced detection once the buffer is longer
    // than 100 bytes.
    std::vector<std::byte> bytes(size);
    patchU32(bytes, 0, 1);
    patchU32(bytes, 40, 0x464D4520);
    return bytes;
}

// Takes the bytes by value and returns the patched copy, so a shared file such as Emf or Wmf stays
// intact while a case is built inline from it.
std::vector<std::byte> withU16(std::vector<std::byte> bytes, std::size_t at, std::uint16_t value)
{
    patchU16(bytes, at, value);
    return bytes;
}

std::vector<std::byte> withU32(std::vector<std::byte> bytes, std::size_t at, std::uint32_t value)
{
    patchU32(bytes, at, value);
    return bytes;
}

// Truncates to the first `size` bytes; a larger `size` would zero-extend instead.
std::vector<std::byte> first(std::vector<std::byte> bytes, std::size_t size)
{
    bytes.resize(size);
    return bytes;
}

// A case with no kind must be refused with InvalidGraphic carrying the text noted beside `kind`;
// PrintTo makes gtest print the case name rather than dumping the byte vector.
struct DetectCase {
    const char* name;
    std::vector<std::byte> bytes;
    std::optional<MetafileKind> kind; // none: "メタファイルが不正です"
    friend void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }
};

class MetafileDetection : public testing::TestWithParam<DetectCase> {};

TEST_P(MetafileDetection, TellsTheKindOrRefuses)
{
    const DetectCase& c = GetParam();
    picture::TMetafile metafile;
    // A valid case has to read without throwing; an exception here fails the test through gtest's
    // own handler.
    if (c.kind) {
        metafile.ReadData(c.bytes);
        EXPECT_EQ(metafile.Kind(), *c.kind);
        return;
    }
    try {
        metafile.ReadData(c.bytes);
        // Reached only when ReadData returned normally; an exception of any type other than
        // InvalidGraphic passes the catch by and fails the test as well.
        FAIL() << "read an invalid metafile";
    } catch (const picture::InvalidGraphic& error) {
        EXPECT_STREQ(error.what(), "メタファイルが不正です");
    }
}

// Both files are valid and are reused, patched, by the refused cases; the EMF frame is 2540 by
// 2540, and the placeable box is 1440 by 1440 at 1440 units per inch.
const std::vector<std::byte> Emf = EmfBuilder(0, 0, 2540, 2540).record(emr::Rectangle, {0, 0, 10, 10}).bytes();
const std::vector<std::byte> Wmf = WmfBuilder(0, 0, 1440, 1440, 1440).record(meta::Rectangle, {9, 9, 0, 0}).bytes();

// The boundaries are exact: 101 bytes pass enhanced detection and 100 do not, and a placeable
// header of 22 bytes passes while 21 do not; BoxChangedAfterChecksum alters the word at offset 10
// but leaves the checksum at offset 20 as it was.
INSTANTIATE_TEST_SUITE_P(
    Files, MetafileDetection,
    testing::Values(DetectCase{"Enhanced", Emf, MetafileKind::Enhanced},
                    DetectCase{"Enhanced101Bytes", enhancedSkeleton(101), MetafileKind::Enhanced},
                    DetectCase{"Enhanced100BytesIsTooShort", enhancedSkeleton(100), std::nullopt},
                    DetectCase{"EnhancedWrongSignature", withU32(Emf, 40, 0x464D4521), std::nullopt},
                    DetectCase{"EnhancedFirstRecordNotHeader", withU32(Emf, 0, 2), std::nullopt},
                    DetectCase{"Placeable", Wmf, MetafileKind::Placeable},
                    DetectCase{"PlaceableHeaderAlone", first(Wmf, 22), MetafileKind::Placeable},
                    DetectCase{"PlaceableWrongKey", withU32(Wmf, 0, 0x9AC6CDD6), std::nullopt},
                    DetectCase{"PlaceableBoxChangedAfterChecksum", withU16(Wmf, 10, 1441), std::nullopt},
                    DetectCase{"PlaceableWrongChecksum", withU16(Wmf, 20, 0), std::nullopt},
                    DetectCase{"PlaceableCutInItsHeader", first(Wmf, 21), std::nullopt},
                    DetectCase{"Empty", std::vector<std::byte>{}, std::nullopt},
                    DetectCase{"ABitmap", Bmp24(1, 1, {0}), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct SizeCase {
    const char* name;
    std::vector<std::byte> bytes;
    std::int32_t width;
    std::int32_t height;
    friend void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }
};

class MetafileSize : public testing::TestWithParam<SizeCase> {};

TEST_P(MetafileSize, IsTheHeaderExtentAtNinetySixPixelsPerInch)
{
    const SizeCase& c = GetParam();
    picture::TMetafile metafile;
    metafile.ReadData(c.bytes);
    EXPECT_EQ(metafile.Width(), c.width);
    EXPECT_EQ(metafile.Height(), c.height);
}

std::vector<std::byte> emfFrame(std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b)
{
    return EmfBuilder(l, t, r, b).bytes();
}

std::vector<std::byte> wmfBox(std::int16_t l, std::int16_t t, std::int16_t r, std::int16_t b, std::uint16_t inch)
{
    return WmfBuilder(l, t, r, b, inch).bytes();
}

// Extents are differences, taken regardless of order (a backwards frame still gives 192 by 96) and
// independent of the origin (3540 − 1000 = 2540 gives 96); a placeable box of 1440 at 1440 units
// per inch is one inch, or 96 pixels, and a zero units-per-inch value yields 0 by 0.
INSTANTIATE_TEST_SUITE_P(
    Headers, MetafileSize,
    testing::Values(SizeCase{"FrameTwoInchesByOne", emfFrame(0, 0, 5080, 2540), 192, 96},
                    SizeCase{"FrameAwayFromTheOrigin", emfFrame(1000, 2000, 3540, 4540), 96, 96},
                    SizeCase{"FrameGivenBackwards", emfFrame(5080, 2540, 0, 0), 192, 96},
                    SizeCase{"FrameRoundsUp", emfFrame(0, 0, 278, 278), 11, 11},  // 10.507 pixels
                    SizeCase{"FrameRoundsDown", emfFrame(0, 0, 277, 277), 10, 10}, // 10.469 pixels
                    SizeCase{"EmptyFrame", emfFrame(7, 7, 7, 7), 0, 0},
                    SizeCase{"BoxInTwips", wmfBox(0, 0, 1440, 720, 1440), 96, 48},
                    SizeCase{"BoxInOtherUnits", wmfBox(0, 0, 576, 288, 576), 96, 48},
                    SizeCase{"BoxAroundTheOrigin", wmfBox(-720, -360, 720, 360, 1440), 96, 48},
                    SizeCase{"BoxWithoutUnits", wmfBox(0, 0, 1440, 720, 0), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MetafileBytes, AreWrittenBackUnchangedInTheKindTheyWereRead)
{
    // For each kind, WriteData must return exactly the bytes that were read, and reading that
    // output again must detect the same kind.
    for (const auto& [kind, bytes] : {std::pair{MetafileKind::Enhanced, Emf}, std::pair{MetafileKind::Placeable, Wmf}}) {
        SCOPED_TRACE(int(kind));
        picture::TMetafile metafile;
        metafile.ReadData(bytes);
        EXPECT_EQ(metafile.WriteData(), bytes);
        picture::TMetafile again;
        again.ReadData(metafile.WriteData());
        EXPECT_EQ(again.Kind(), kind);
    }
}

TEST(MetafileBytes, AFailedReadKeepsThePreviousMetafile)
{
    picture::TMetafile metafile;
    metafile.ReadData(Wmf);
    // Zeroing the signature at offset 40 makes the EMF invalid; after the throw, the kind, the
    // width (1440 / 1440 × 96 = 96) and the written bytes must all still be those of the placeable
    // file.
    EXPECT_THROW(metafile.ReadData(withU32(Emf, 40, 0)), picture::InvalidGraphic);
    EXPECT_EQ(metafile.Kind(), MetafileKind::Placeable);
    EXPECT_EQ(metafile.Width(), 96);
    EXPECT_EQ(metafile.WriteData(), Wmf);
}

} // namespace
