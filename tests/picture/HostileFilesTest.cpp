// Files built to hurt: run-length bombs, sizes at the limits of their fields, strides that
// overflow, offsets and sizes pointing outside the file, colour tables and masks cut short,
// icon directories that lie, metafile headers at their extremes. Each one is loaded the way
// Open loads it and then taken down the Encrypt/Decrypt road, in a child process under an
// address-space limit, and must end in the system's error or in the tolerant reading stated
// for it. Work is bounded by construction, so no case measures time; a CPU-time limit only
// turns a spin into a failure instead of a hung test.

#include "picture/Errors.h"
#include "picture/TBitmap.h"
#include "picture/TPicture.h"
#include "scrambler/ScramblePicture.h"
#include "support/BmpBuilder.h"
#include "support/CaseName.h"
#include "support/ChildRun.h"
#include "support/Files.h"
#include "support/KeptFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::BmpFile;
using testsupport::Bytes;

const std::string InvalidBitmap = "InvalidGraphic ビットマップイメージが不正です";
const std::string InvalidIcon = "InvalidGraphic アイコンイメージが不正です";
const std::string InvalidMetafile = "InvalidGraphic メタファイルが不正です";
const std::string ReadError = "ReadError ストリームからの読み込みエラー";

std::string errorSummary(const std::exception& error)
{
    const char* kind = dynamic_cast<const picture::ReadError*>(&error)          ? "ReadError"
        : dynamic_cast<const picture::InvalidGraphic*>(&error)                 ? "InvalidGraphic"
        : dynamic_cast<const picture::OutOfMemoryError*>(&error)               ? "OutOfMemoryError"
        : dynamic_cast<const picture::InvalidGraphicOperation*>(&error)        ? "InvalidGraphicOperation"
        : dynamic_cast<const picture::PictureError*>(&error)                   ? "PictureError"
                                                                                : "foreign";
    return std::string(kind) + " " + error.what();
}

std::string hex(picture::Colour colour)
{
    char text[8];
    std::snprintf(text, sizeof text, "%06x", colour & 0xFFFFFFu);
    return text;
}

// The colours of a few pixels (x, y from the top) of the loaded bitmap.
struct Probe {
    std::int32_t x;
    std::int32_t y;
};

std::string probeColours(const picture::TBitmap& bitmap, const std::vector<Probe>& probes)
{
    std::string text;
    for (const Probe& p : probes) {
        picture::Colour colour = 0;
        bitmap.ReadColours(p.y, p.x, 1, &colour);
        text += (text.empty() ? "" : " ") + hex(colour);
    }
    return text;
}

// Open, then Encrypt/Decrypt and Save into memory, then the saved bytes read back: one line
// that says how far it got and what it saw.
std::string travelTheRoad(const fs::path& path, const std::vector<Probe>& probes)
{
    picture::TPicture picture;
    try {
        picture.LoadFromPath(path);
    } catch (const std::exception& error) {
        return errorSummary(error);
    }
    std::ostringstream out;
    out << "picture " << picture.Width() << "x" << picture.Height();
    try {
        picture::TBitmap& bitmap = picture.AsBitmap();
        if (!probes.empty())
            out << " colours " << probeColours(bitmap, probes);
        bitmap.SetDepth32();
        scrambler::ScramblePicture(bitmap.Pixels());
        picture::TBitmap reread;
        reread.ReadBmp(bitmap.WriteBmp());
        out << "; road " << reread.Width() << "x" << reread.Height();
        if (!reread.Empty() && reread.WriteBmp() != bitmap.WriteBmp())
            out << " but the file does not read back the same";
    } catch (const std::exception& error) {
        out << "; road " << errorSummary(error);
    }
    return out.str();
}

// Runs `work` in a child under the limits and returns the line it printed, or why it died;
// an escaping error is told by its kind as well as its text.
std::string inLimitedChild(const std::function<std::string()>& work)
{
    return testsupport::runInChild(
        [&] {
            try {
                return work();
            } catch (const std::exception& error) {
                return "escaped: " + errorSummary(error);
            }
        },
        testsupport::ChildLimits::MemoryAndCpu);
}

// --- building the files ---

std::vector<std::uint32_t> greys(std::size_t count)
{
    std::vector<std::uint32_t> table;
    for (std::size_t i = 0; i < count; ++i)
        table.push_back(std::uint32_t(i * 0x010101u) & 0xFFFFFFu);
    return table;
}

std::vector<std::byte> rle8(std::int32_t width, std::int32_t height, std::initializer_list<unsigned> stream)
{
    BmpFile file;
    file.width = width;
    file.height = height;
    file.bitCount = 8;
    file.compression = 1;
    file.table = greys(256);
    file.pixels = testsupport::toBytes(stream);
    return file.build();
}

std::vector<std::byte> rle4(std::int32_t width, std::int32_t height, std::initializer_list<unsigned> stream)
{
    BmpFile file;
    file.width = width;
    file.height = height;
    file.bitCount = 4;
    file.compression = 2;
    file.table = greys(16);
    file.pixels = testsupport::toBytes(stream);
    return file.build();
}

// A 24-bit picture of one pixel, blue 0x30, green 0x60, red 0x90, with fields to break.
BmpFile onePixel()
{
    BmpFile file;
    file.pixels = testsupport::toBytes({0x30, 0x60, 0x90, 0});
    return file;
}

std::vector<std::byte> plain(std::int32_t width, std::int32_t height, std::uint16_t bits, std::size_t pixelBytes)
{
    return testsupport::plainWithTable(width, height, bits, std::vector<std::byte>(pixelBytes, std::byte{0x55}), greys)
        .build();
}

// The file header, then the given header size and whatever follows.
std::vector<std::byte> headerSized(std::uint32_t headerSize, std::size_t bytesAfter)
{
    Bytes file;
    file.u8('B').u8('M').u32(0).u16(0).u16(0).u32(54).u32(headerSize).zeros(bytesAfter);
    return file.bytes();
}

// An icon file: header, the given directory entries (width, height, colours, reserved,
// planes, bit count, bytes, offset), then the image bytes.
struct IconEntryBytes {
    std::uint32_t size;
    std::uint32_t offset;
};

std::vector<std::byte> icon(std::uint16_t kind, std::uint16_t count, const std::vector<IconEntryBytes>& entries,
                            const std::vector<std::byte>& images)
{
    Bytes file;
    file.u16(0).u16(kind).u16(count);
    for (const IconEntryBytes& entry : entries)
        file.u8(1).u8(1).u8(0).u8(0).u16(1).u16(32).u32(entry.size).u32(entry.offset);
    file.append(images);
    return file.bytes();
}

// A DIB image as an icon holds it: info header with the doubled height, then the rows.
std::vector<std::byte> iconDib(std::int32_t width, std::int32_t doubledHeight, std::uint32_t coloursUsed,
                               std::size_t rowBytes)
{
    Bytes dib;
    dib.u32(40).i32(width).i32(doubledHeight).u16(1).u16(32).u32(0).u32(0).u32(0).u32(0).u32(coloursUsed).u32(0);
    dib.zeros(rowBytes);
    return dib.bytes();
}

std::vector<std::byte> pngHeader(std::uint32_t width, std::uint32_t height)
{
    Bytes png;
    for (unsigned byte : {0x89u, 0x50u, 0x4Eu, 0x47u, 0x0Du, 0x0Au, 0x1Au, 0x0Au}) // \x89 PNG \r \n \x1A \n
        png.u8(byte);
    auto bigEndian = [&png](std::uint32_t value) {
        png.u8(value >> 24).u8(value >> 16).u8(value >> 8).u8(value);
    };
    bigEndian(13);
    png.u8('I').u8('H').u8('D').u8('R');
    bigEndian(width);
    bigEndian(height);
    png.u8(8).u8(6).u8(0).u8(0).u8(0);
    return png.bytes();
}

// An enhanced metafile: the header record (frame in hundredths of a millimetre), then
// `extra` bytes of records.
std::vector<std::byte> enhanced(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                                std::size_t totalSize)
{
    Bytes file;
    file.u32(1).u32(108);                        // header record, its size
    file.i32(0).i32(0).i32(0).i32(0);            // bounds
    file.i32(left).i32(top).i32(right).i32(bottom); // frame
    file.u32(0x464D4520).u32(0x10000);           // " EMF", version
    file.u32(std::uint32_t(totalSize)).u32(2).u16(0).u16(0);
    file.zeros(totalSize - file.size());
    return file.bytes();
}

// A placeable Windows metafile header, its checksum right unless told otherwise, then a
// minimal metafile header and end record.
std::vector<std::byte> placeable(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom,
                                 std::uint16_t unitsPerInch, bool spoilChecksum = false)
{
    Bytes file;
    file.u32(0x9AC6CDD7).u16(0);
    file.u16(std::uint16_t(left)).u16(std::uint16_t(top)).u16(std::uint16_t(right)).u16(std::uint16_t(bottom));
    file.u16(unitsPerInch).u32(0);
    std::uint16_t checksum = 0;
    for (std::size_t at = 0; at < 20; at += 2)
        checksum ^= testsupport::loadU16(file.bytes(), at);
    file.u16(spoilChecksum ? checksum ^ 1u : checksum);
    file.u16(1).u16(9).u16(0x0300).u32(12).u16(0).u32(3).u16(0); // metafile header
    file.u32(3).u16(0);                                           // end record
    return file.bytes();
}

struct HostileCase {
    const char* name; // also the file's name: its extension picks the kind
    std::function<std::vector<std::byte>()> build;
    std::string expected;
    std::vector<Probe> probes = {};
};

void PrintTo(const HostileCase& hostile, std::ostream* out)
{
    *out << hostile.name;
}

const std::vector<HostileCase>& hostileCases()
{
    static const std::vector<HostileCase> cases = {
        // --- run-length bombs: a few bytes claiming a huge picture ---
        {"rle8-claiming-2147483647-squared.bmp", [] { return rle8(0x7FFFFFFF, 0x7FFFFFFF, {0, 1}); }, InvalidBitmap},
        {"rle8-one-row-past-the-decoded-limit.bmp", [] { return rle8(16384, 16385, {0, 1}); }, InvalidBitmap},
        {"rle4-top-down-of-2147483647-rows.bmp", [] { return rle4(1, -0x7FFFFFFF, {0, 1}); }, InvalidBitmap},
        {"rle8-tiny-file-4096-square.bmp", [] { return rle8(4096, 4096, {255, 7, 0, 1}); },
         "picture 4096x4096 colours 070707 000000 000000; road 4096x4096", {{0, 4095}, {255, 4095}, {0, 0}}},
        // --- run-length streams that lie about where they go ---
        {"rle8-run-past-the-row-end.bmp", [] { return rle8(3, 2, {255, 1, 0, 0, 2, 2, 0, 1}); },
         "picture 3x2 colours 010101 010101 010101 020202 020202 000000; road 3x2",
         {{0, 1}, {1, 1}, {2, 1}, {0, 0}, {1, 0}, {2, 0}}},
        {"rle8-delta-far-past-the-picture.bmp", [] { return rle8(2, 2, {0, 2, 255, 255, 4, 9, 0, 1}); },
         "picture 2x2 colours 000000 000000; road 2x2", {{0, 1}, {1, 0}}},
        {"rle8-literal-cut-by-the-end-of-the-file.bmp", [] { return rle8(4, 1, {0, 255, 5, 6}); },
         "picture 4x1 colours 050505 060606 000000; road 4x1", {{0, 0}, {1, 0}, {2, 0}}},
        {"rle4-run-of-255-in-one-pixel.bmp", [] { return rle4(1, 1, {255, 0x9A, 0, 1}); },
         "picture 1x1 colours 090909; road 1x1", {{0, 0}}},
        {"rle8-more-lines-than-rows.bmp",
         [] {
             BmpFile file;
             file.width = 1;
             file.height = 1;
             file.bitCount = 8;
             file.compression = 1;
             file.table = greys(256);
             file.pixels.assign(200000, std::byte{0}); // 100000 ends of line
             return file.build();
         },
         "picture 1x1 colours 000000; road 1x1", {{0, 0}}},
        // --- widths and heights at the limits of their fields ---
        {"width-2147483647-one-row.bmp", [] { return plain(0x7FFFFFFF, 1, 24, 16); }, ReadError},
        {"both-sides-2147483647-at-32-bits.bmp", [] { return plain(0x7FFFFFFF, 0x7FFFFFFF, 32, 16); }, ReadError},
        {"width-2147483647-one-row-at-1-bit.bmp", [] { return plain(0x7FFFFFFF, 1, 1, 16); }, ReadError},
        {"negative-width.bmp", [] { return plain(std::numeric_limits<std::int32_t>::min(), 1, 24, 16); },
         InvalidBitmap},
        {"height-int32-min.bmp", [] { return plain(1, std::numeric_limits<std::int32_t>::min(), 24, 16); },
         InvalidBitmap},
        {"top-down-2147483647-rows.bmp", [] { return plain(1, -0x7FFFFFFF, 24, 16); }, ReadError},
        {"core-65535-square.bmp",
         [] {
             BmpFile file;
             file.headerSize = 12;
             file.width = 65535;
             file.height = 65535;
             file.bitCount = 1;
             file.table = greys(2);
             file.pixels.assign(64, std::byte{0});
             return file.build();
         },
         ReadError},
        {"zero-width-2147483647-rows.bmp", [] { return plain(0, 0x7FFFFFFF, 24, 0); }, "picture 0x2147483647; road 0x0"},
        {"width-2147483647-zero-rows.bmp", [] { return plain(0x7FFFFFFF, 0, 24, 0); }, "picture 2147483647x0; road 0x0"},
        // --- offsets and sizes pointing outside the file ---
        {"pixel-offset-past-the-end.bmp",
         [] {
             BmpFile file = onePixel();
             file.pixelOffset = 0xFFFFFFFF;
             return file.build();
         },
         "picture 1x1 colours 906030; road 1x1", {{0, 0}}},
        {"pixel-offset-into-the-file-header.bmp",
         [] {
             BmpFile file = onePixel();
             file.pixelOffset = 2;
             return file.build();
         },
         "picture 1x1 colours 906030; road 1x1", {{0, 0}}},
        {"pixel-offset-leaving-too-few-bytes.bmp",
         [] {
             BmpFile file = onePixel();
             file.pixelOffset = 14 + 40 + 2;
             return file.build();
         },
         ReadError},
        {"image-size-4294967295.bmp",
         [] {
             BmpFile file = onePixel();
             file.imageSize = 0xFFFFFFFF;
             return file.build();
         },
         "picture 1x1 colours 906030; road 1x1", {{0, 0}}},
        {"header-size-4294967295.bmp", [] { return headerSized(0xFFFFFFFF, 64); }, ReadError},
        {"header-size-0.bmp", [] { return headerSized(0, 64); }, InvalidBitmap},
        {"header-size-past-the-end.bmp", [] { return headerSized(124, 60); }, ReadError},
        // --- colour tables and masks cut short, counts that lie ---
        {"colour-table-cut-short.bmp",
         [] {
             BmpFile file;
             file.bitCount = 8;
             file.coloursUsed = 256;
             file.table = greys(10);
             return file.build();
         },
         ReadError},
        {"core-colour-table-cut-short.bmp",
         [] {
             BmpFile file;
             file.headerSize = 12;
             file.bitCount = 8;
             file.table = greys(10);
             return file.build();
         },
         ReadError},
        {"colours-used-4294967295-at-8-bits.bmp",
         [] {
             BmpFile file;
             file.bitCount = 8;
             file.coloursUsed = 0xFFFFFFFF;
             file.table = greys(256);
             file.pixels = testsupport::toBytes({200, 0, 0, 0});
             return file.build();
         },
         "picture 1x1 colours c8c8c8; road 1x1", {{0, 0}}},
        {"colours-used-4294967295-without-a-table.bmp",
         [] {
             BmpFile file = onePixel();
             file.coloursUsed = 0xFFFFFFFF;
             return file.build();
         },
         ReadError},
        {"masks-cut-short.bmp",
         [] {
             BmpFile file;
             file.bitCount = 16;
             file.compression = 3;
             std::vector<std::byte> bytes = file.build();
             bytes.resize(bytes.size() + 6, std::byte{0xFF}); // half of the three masks
             return bytes;
         },
         ReadError},
        {"masks-of-every-bit-and-of-none.bmp",
         [] {
             BmpFile file;
             file.bitCount = 32;
             file.compression = 3;
             file.masks = std::array<std::uint32_t, 3>{0xFFFFFFFF, 0x80000001, 0};
             file.pixels = testsupport::toBytes({0xFF, 0xFF, 0xFF, 0xFF});
             return file.build();
         },
         "picture 1x1 colours ff8000; road 1x1", {{0, 0}}},
        // --- icon directories that lie ---
        {"icon-shorter-than-its-header.ico", [] { return testsupport::toBytes({0, 0, 1, 0, 1}); }, ReadError},
        {"icon-of-kind-2.ico", [] { return icon(2, 1, {{48, 22}}, iconDib(1, 2, 0, 8)); }, InvalidIcon},
        {"icon-directory-of-no-images.ico", [] { return icon(1, 0, {}, {}); }, InvalidIcon},
        {"icon-directory-of-65535-cut-short.ico", [] { return icon(1, 65535, {{48, 22}}, iconDib(1, 2, 0, 8)); },
         "picture 1x1; road 0x0"},
        {"icon-image-past-the-end.ico", [] { return icon(1, 1, {{0x100, 0xFFFFFFF0}}, iconDib(1, 2, 0, 8)); },
         InvalidIcon},
        {"icon-image-of-4294967295-bytes.ico", [] { return icon(1, 1, {{0xFFFFFFFF, 22}}, iconDib(1, 2, 0, 8)); },
         InvalidIcon},
        {"icon-image-4096-by-4097.ico", [] { return icon(1, 1, {{56, 22}}, iconDib(4096, 8194, 0, 16)); },
         InvalidIcon},
        {"icon-image-of-negative-width.ico", [] { return icon(1, 1, {{48, 22}}, iconDib(-1, 2, 0, 8)); },
         InvalidIcon},
        {"icon-image-with-4294967295-colours.ico",
         [] { return icon(1, 1, {{48, 22}}, iconDib(1, 2, 0xFFFFFFFF, 8)); }, InvalidIcon},
        {"icon-png-claiming-2147483648-square.ico",
         [] { return icon(1, 1, {{33, 22}}, pngHeader(0x80000000, 0x80000000)); }, InvalidIcon},
        {"icon-lying-entries-beside-a-good-one.ico",
         [] { return icon(1, 3, {{0xFFFFFFFF, 54}, {48, 54}, {4, 0xFFFFFFFF}}, iconDib(1, 2, 0, 8)); },
         "picture 1x1; road 0x0"},
        // --- metafile headers at their extremes ---
        {"metafile-of-100-bytes-with-an-enhanced-header.emf", [] { return enhanced(0, 0, 100, 100, 100); },
         InvalidMetafile},
        {"metafile-of-0-bytes.wmf", [] { return std::vector<std::byte>{}; }, InvalidMetafile},
        {"placeable-with-a-wrong-checksum.wmf", [] { return placeable(0, 0, 10, 10, 96, true); }, InvalidMetafile},
        {"placeable-of-0-units-per-inch.wmf", [] { return placeable(0, 0, 10, 10, 0); }, "picture 0x0; road 0x0"},
        {"placeable-box-spanning-int16.wmf", [] { return placeable(-32768, -32768, 32767, 32767, 1); },
         "picture 6291360x6291360; road 0x0"},
        {"enhanced-frame-spanning-int32.emf",
         [] {
             return enhanced(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(),
                             std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max(), 128);
         },
         "picture 162329473x162329473; road 0x0"},
    };
    return cases;
}

class HostileFiles : public testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.made()); }

    testsupport::ScratchFolder m_folder{"zandrel-hostile"};
};

TEST_P(HostileFiles, EndInTheSystemsErrorOrTheStatedReadingWithinBoundedMemory)
{
    const HostileCase& hostile = GetParam();
    const fs::path path = m_folder.path() / hostile.name;
    testsupport::writeFile(path, hostile.build());
    const std::vector<Probe>& probes = hostile.probes;
    EXPECT_EQ(inLimitedChild([&] { return travelTheRoad(path, probes); }), hostile.expected) << hostile.name;
}

INSTANTIATE_TEST_SUITE_P(Limits, HostileFiles, testing::ValuesIn(hostileCases()),
                         testsupport::nameOfCase<HostileCase>);

// The limit holds the other way too: under it, a child that asks for more than the limit
// is refused with the system's out-of-memory error rather than killed, so the cases above
// would have shown a picture that tried to take too much.
TEST(HostileLimit, AnAllocationPastTheAddressSpaceLimitIsTheOutOfMemoryError)
{
#ifdef ZANDREL_UNDER_ASAN
    GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#else
    // 30000 x 30000 at 1 bit is 112 MB of rows; at 32 bits 3.6 GB, inside the picture's own
    // size limit, so only the address space can refuse it.
    std::string line = inLimitedChild([] {
        picture::TBitmap bitmap;
        BmpFile file;
        file.width = 30000;
        file.height = 30000;
        file.bitCount = 1;
        file.table = greys(2);
        file.pixels.assign(std::size_t(3752) * 30000, std::byte{0xAA});
        bitmap.ReadBmp(file.build());
        try {
            bitmap.SetDepth32();
        } catch (const std::exception& error) {
            return errorSummary(error);
        }
        return std::string("converted");
    });
    EXPECT_EQ(line, "OutOfMemoryError メモリが不足しています");
#endif
}

// --- kept files ---

// Every file kept in tests/data/malformed (a fuzz finding, or a file that once did harm)
// goes down the road once as each kind of picture: it must end in the system's error or in
// a picture that reads back, never in a fault, an escaped error or a run-away allocation.
// A new finding needs only to be dropped into the folder.
bool endedWell(const std::string& line)
{
    const bool error = line.starts_with("ReadError ") || line.starts_with("InvalidGraphic ")
        || line.starts_with("OutOfMemoryError ") || line.starts_with("InvalidGraphicOperation ");
    const bool picture = line.starts_with("picture ") && line.find("; road ") != std::string::npos
        && line.find("foreign") == std::string::npos && line.find("escaped") == std::string::npos
        && line.find("does not read back") == std::string::npos;
    return error || picture;
}

TEST(KeptFiles, EachGoesDownTheRoadAsEveryKindOfPictureWithoutFaulting)
{
    const testsupport::ScratchFolder scratch("zandrel-kept");
    ASSERT_TRUE(scratch.made());
    testsupport::forEachKeptCopy(scratch.path(), [](const fs::path& copy) {
        const std::string line = inLimitedChild([&] { return travelTheRoad(copy, {}); });
        EXPECT_TRUE(endedWell(line)) << line;
    });
}

} // namespace
