// Icons: the header check, which image an icon shows and the size it takes from it, and
// the file kept byte for byte.

#include "support/PictureBytes.h"

#include "picture/Errors.h"
#include "picture/TIcon.h"

#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <string>

namespace {

using namespace picturetest;

IconDirectoryEntry dib(int size, unsigned bits = 32, int directorySize = -1)
{
    const std::size_t count = std::size_t(size) * std::size_t(size);
    std::vector<std::uint32_t> table;
    // Only palette depths get a colour table of 2^bits grey entries: 4 bits gives 16 entries and 8
    // bits gives 256, while 24 and 32 bits get none.
    if (bits <= 8)
        table.assign(std::size_t(1) << bits, 0x808080);
    return {DibIconImage(size, size, bits, std::vector<std::uint32_t>(count, bits <= 8 ? 1 : 0xFF102030),
                         table, std::vector<int>(count, 0)),
            directorySize < 0 ? size : directorySize, directorySize < 0 ? size : directorySize, int(bits)};
}

// png builds an entry that holds only a PNG header of the given size, but the directory keeps just
// the low byte of that size: 256 is stored as 0, and 100000 (0x186A0) is stored as 160.
IconDirectoryEntry png(std::uint32_t size)
{
    return {PngHeaderOnly(size, size), int(size & 0xFF), int(size & 0xFF), 32};
}

// The read must fail with InvalidGraphic and exactly this message; any other exception escapes and
// fails the test, and a read that succeeds fails it at once.
void expectInvalidIcon(const std::vector<std::byte>& bytes)
{
    picture::TIcon icon;
    try {
        icon.ReadData(bytes);
        FAIL() << "read an invalid icon";
    } catch (const picture::InvalidGraphic& error) {
        EXPECT_STREQ(error.what(), "アイコンイメージが不正です");
    }
}

TEST(IconHeader, KindsZeroAndOneAreIcons)
{
    // Both 0 and 1 in the header's kind field must be read as an icon, and a width of 32 shows
    // that the single image was taken.
    for (std::uint16_t kind : {0, 1}) {
        SCOPED_TRACE(kind);
        picture::TIcon icon;
        icon.ReadData(IconFile({dib(32)}, kind));
        EXPECT_EQ(icon.Width(), 32);
    }
}

TEST(IconHeader, OtherKindsAreRefused)
{
    // These are the values just above 1, a value with only the high byte set, and the largest
    // value.
    for (std::uint16_t kind : {2, 3, 0x100, 0xFFFF}) {
        SCOPED_TRACE(kind);
        expectInvalidIcon(IconFile({dib(32)}, kind));
    }
}

TEST(IconHeader, AFileShorterThanItsHeaderIsAReadError)
{
    // An empty directory leaves only the six-byte header, so each shorter prefix, from 0 to 5
    // bytes, must raise ReadError rather than InvalidGraphic.
    const std::vector<std::byte> header = IconFile({});
    for (std::size_t size = 0; size < 6; ++size) {
        SCOPED_TRACE(size);
        picture::TIcon icon;
        EXPECT_THROW(icon.ReadData(std::span(header).first(size)), picture::ReadError);
    }
}

struct ShownCase {
    const char* name;
    std::function<std::vector<std::byte>()> file;
    std::size_t shownIndex; // in the directory
    std::int32_t width;
    std::int32_t height;
    // PrintTo makes gtest show only the case name when a case fails.
    friend void PrintTo(const ShownCase& c, std::ostream* os) { *os << c.name; }
};

class IconShows : public testing::TestWithParam<ShownCase> {};

TEST_P(IconShows, TheImageClosestToTheDesktopSizeAndTakesItsSize)
{
    const ShownCase& c = GetParam();
    picture::TIcon icon;
    icon.ReadData(c.file());
    ASSERT_NE(icon.ShownEntry(), nullptr);
    EXPECT_EQ(icon.ShownEntry()->index, c.shownIndex);
    EXPECT_EQ(icon.Width(), c.width);
    EXPECT_EQ(icon.Height(), c.height);
}

// Directory entries start at byte 6 and are 16 bytes each, with the image offset at byte 12 of an
// entry, so entry 1's offset lies at 6 + 16 + 12 = 34.
std::vector<std::byte> withEntryOffset(std::vector<std::byte> bytes, std::size_t entry, std::uint32_t offset)
{
    patchU32(bytes, 6 + 16 * entry + 12, offset);
    return bytes;
}

// The expected picks all fit a target of 32. An exact 32 wins. 16 and 48 are equally far from 32,
// and the larger wins. A 48 DIB beats a 256 PNG. At one size the deepest image wins. A lone PNG
// shows at 256 although its directory says 0. The size comes from the image header, not from the
// directory's 16. An entry whose offset lies past the file is skipped.
INSTANTIATE_TEST_SUITE_P(
    Directories, IconShows,
    testing::Values(
        ShownCase{"ExactSize", [] { return IconFile({dib(16), dib(32), dib(48)}); }, 1, 32, 32},
        ShownCase{"LargerOfTwoEquallyClose", [] { return IconFile({dib(16), dib(48)}); }, 1, 48, 48},
        ShownCase{"Closest", [] { return IconFile({png(256), dib(48)}); }, 1, 48, 48},
        ShownCase{"DeepestAtTheSameSize", [] { return IconFile({dib(32, 4), dib(32, 32), dib(32, 8)}); }, 1, 32, 32},
        ShownCase{"OnlyAPng", [] { return IconFile({png(256)}); }, 0, 256, 256},
        ShownCase{"SizeFromTheImageNotTheDirectory", [] { return IconFile({dib(24, 32, 16)}); }, 0, 24, 24},
        ShownCase{"ImageOutsideTheFilePassedOver",
                  [] { return withEntryOffset(IconFile({dib(32), dib(16)}), 0, 0x7FFFFFF0); }, 1, 16, 16},
        ShownCase{"DirectoryPastTheEndOfTheFile",
                  [] {
                      auto bytes = IconFile({dib(32)});
                      // With 65535 entries claimed, the directory runs past the end of the file,
                      // yet the one real entry must still be shown.
                      patchU16(bytes, 4, 0xFFFF); // the images' bytes read as further entries
                      return bytes;
                  },
                  0, 32, 32}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IconImages, AnIconWithNoImageThatCanBeShownIsRefused)
{
    // broken patches one field in the header of the single 8 x 8, 8-bit image, which starts after
    // the 6-byte header and one 16-byte entry. In that header, offset 0 is the header size, 4 the
    // width, 8 the height, 14 the 16-bit bit count and 16 the compression.
    auto broken = [](std::size_t at, std::uint32_t value, bool sixteenBits = false) {
        auto bytes = IconFile({dib(8, 8)});
        const std::size_t image = 6 + 16;
        if (sixteenBits)
            patchU16(bytes, image + at, value);
        else
            patchU32(bytes, image + at, value);
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
    };
    auto truncated = IconFile({dib(8, 8)});
    // At 8 bits a row of 8 pixels takes 8 bytes, so the second 32 bytes cut away are the last four
    // colour rows.
    truncated.resize(truncated.size() - 8 * 4 - 8 * 4); // the mask and the last colour rows
    auto shortened = IconFile({dib(8, 8)});
    // Byte 14 of the file (6 + 8) is the first entry's image-size field.
    patchU32(shortened, 6 + 8, 40); // the directory gives the image only its header's bytes
    // HeightBelowTwo fails because an icon's height covers both the colour rows and the mask, as
    // the 512 for a 256 image shows. HugePng stores 160 in its directory but 100000 in its own
    // header.
    for (const Case& c : {
             Case{"NoImages", IconFile({})},
             Case{"BitCountTwo", broken(14, 2, true)},
             Case{"RunLengthImage", broken(16, 1)},
             Case{"ZeroWidth", broken(4, 0)},
             Case{"HeightBelowTwo", broken(8, 1)},
             Case{"HeaderTooSmall", broken(0, 12)},
             Case{"ColourRowsCutShort", truncated},
             Case{"ImageBytesTooFewForItsRows", shortened},
             Case{"HugePng", IconFile({png(100000)})},
         }) {
        SCOPED_TRACE(c.name);
        expectInvalidIcon(c.bytes);
    }
}

TEST(IconImages, AMissingMaskStillShowsTheImage)
{
    const std::vector<std::uint32_t> pixels(4, 0x00FF0000);
    picture::TIcon icon;
    // The image is built from its pixels alone; it must still read, and it keeps its width of 2.
    icon.ReadData(IconFile({{DibIconImage(2, 2, 24, pixels), 2, 2, 24}}));
    EXPECT_EQ(icon.Width(), 2);
}

TEST(IconFileBytes, AreWrittenBackUnchanged)
{
    // A mix of depths and a PNG, plus a trailing byte that no entry points at, shows that
    // WriteData hands back the bytes as read rather than rebuilding them from the entries.
    auto bytes = IconFile({dib(16, 8), png(64), dib(32)});
    bytes.push_back(std::byte{0x5A}); // a byte no image uses
    picture::TIcon icon;
    icon.ReadData(bytes);
    EXPECT_EQ(icon.WriteData(), bytes);
    EXPECT_EQ(icon.Entries().size(), 3u);
}

TEST(IconFileBytes, AFailedReadKeepsThePreviousIcon)
{
    const auto bytes = IconFile({dib(16)});
    picture::TIcon icon;
    icon.ReadData(bytes);
    // Both reads fail, so the icon must keep the earlier 16-pixel icon and its exact bytes.
    EXPECT_THROW(icon.ReadData(IconFile({dib(32)}, 2)), picture::InvalidGraphic);
    EXPECT_THROW(icon.ReadData(IconFile({})), picture::InvalidGraphic);
    EXPECT_EQ(icon.Width(), 16);
    EXPECT_EQ(icon.WriteData(), bytes);
}

TEST(IconFileBytes, ANewIconIsEmptyAndWritesNothing)
{
    picture::TIcon icon;
    EXPECT_TRUE(icon.Empty());
    EXPECT_EQ(icon.ShownEntry(), nullptr);
    EXPECT_TRUE(icon.WriteData().empty());
}

} // namespace
