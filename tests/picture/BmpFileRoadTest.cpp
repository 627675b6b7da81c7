// A bitmap loaded from a file keeps the file's buffer as its storage where it can, and
// saves its pixels straight from the storage: every layout must come out exactly as
// ReadBmp from the same bytes in memory and WriteBmp give it, as read, converted and
// changed through its rows.

#include "picture/FileIo.h"
#include "picture/TBitmap.h"
#include "support/BitmapProbe.h"
#include "support/BmpBuilder.h"
#include "support/CaseName.h"
#include "support/Files.h"
#include "support/MadeOnUse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

namespace fs = std::filesystem;
using picture::TBitmap;
using testsupport::BmpFile;
using testsupport::SameBytes;
using testsupport::kept;

// Noisy stored rows of `bits` bits: every value the depth can hold turns up.
std::vector<std::byte> noisyRows(std::int32_t width, std::int32_t height, unsigned bits, std::uint32_t seed)
{
    // A negative height asks for top-down rows, and the row count is its magnitude.
    std::vector<std::vector<std::uint32_t>> rows(std::size_t(height < 0 ? -height : height));
    for (auto& row : rows)
        for (std::int32_t x = 0; x < width; ++x) {
            // A linear congruential step modulo 2^32. The seed is a by-value parameter, so each
            // call restarts from the value passed in.
            seed = seed * 1664525u + 1013904223u;
            // Below 32 bits the value is the top `bits` bits of the state: for 8 bits, a right
            // shift by 24 gives 0 to 255. At 32 bits the state is OR-ed with itself shifted left
            // by 7.
            row.push_back(seed >> (bits >= 32 ? 0 : 32 - bits) | (bits >= 32 ? seed << 7 : 0));
        }
    return testsupport::packRows(rows, bits);
}

// Entries ramp from 0 to 0xFFFFFF as i runs from 0 to count − 1, then are XOR-ed with i × 0x2B so
// they are not pure greys. With count 2 the table is 0 and 0xFFFFD4. A count of 1 divides by 1
// rather than 0.
std::vector<std::uint32_t> greys(std::size_t count)
{
    std::vector<std::uint32_t> table;
    for (std::size_t i = 0; i < count; ++i)
        table.push_back(std::uint32_t(i * 0x010101u * 255 / (count > 1 ? count - 1 : 1)) ^ std::uint32_t(i * 0x2B));
    return table;
}

BmpFile plain(std::int32_t width, std::int32_t height, std::uint16_t bits)
{
    // The seed 77 + bits gives each depth its own pixels.
    return testsupport::plainWithTable(width, height, bits, noisyRows(width, height, bits, 77u + bits), greys);
}

// A named case whose bytes come from a maker, run by each test through GetParam().file().
struct Case {
    std::string name;
    testsupport::MadeOnUse<std::vector<std::byte>> file;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<Case> cases()
{
    std::vector<Case> all;
    for (std::uint16_t bits : {1, 4, 8, 16, 24, 32})
        for (std::int32_t width : {1, 7, 33, 200}) { // 200: wide enough to widen in the file's buffer
            const std::string name = "plain" + std::to_string(bits) + "_width" + std::to_string(width);
            // Each depth and width is tried five rows high, both bottom-up and top-down.
            all.push_back({name, kept(plain(width, 5, bits).build())});
            all.push_back({name + "_top_down", kept(plain(width, -5, bits).build())});
        }
    // Large enough for buffers mapped on their own, which grow by remapping.
    all.push_back({"large24", [] { return plain(1100, 1000, 24).build(); }});
    all.push_back({"large8", [] { return plain(2100, 600, 8).build(); }});
    BmpFile fields16 = plain(9, 4, 16);
    fields16.compression = 3;
    fields16.masks = std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F};
    all.push_back({"bitfields16_565", kept(fields16.build())});
    BmpFile fields32 = plain(9, 4, 32);
    fields32.compression = 3;
    fields32.masks = std::array<std::uint32_t, 3>{0x3FF00000, 0x000FFC00, 0x000003FF};
    all.push_back({"bitfields32_10bit", kept(fields32.build())});
    BmpFile core = plain(6, 3, 8);
    core.headerSize = 12;
    all.push_back({"core8", kept(core.build())});
    BmpFile core24 = plain(6, 3, 24);
    core24.headerSize = 12;
    all.push_back({"core24", kept(core24.build())});
    BmpFile odd = plain(8, 4, 32);
    odd.gap = 1; // pixels off a word boundary: copied, not kept in place
    all.push_back({"pixels_off_a_word_boundary", kept(odd.build())});
    BmpFile tail = plain(4, 2, 24);
    tail.pixels.resize(tail.pixels.size() + 4096, std::byte{0x5A}); // far more file than picture
    all.push_back({"long_tail_after_the_pixels", kept(tail.build())});
    BmpFile rle8;
    rle8.width = 6;
    rle8.height = 3;
    rle8.bitCount = 8;
    rle8.compression = 1;
    rle8.table = greys(256);
    rle8.pixels = testsupport::toBytes({4, 9, 0, 3, 1, 2, 3, 0, 0, 0, 0, 6, 200, 0, 1});
    all.push_back({"rle8", kept(rle8.build())});
    // Copies rle8, keeping its 6 × 3 size. The stream is a run of five nibbles alternating 1 and
    // F, end of line, four literal nibbles 2 to 5, then end of bitmap.
    BmpFile rle4 = rle8;
    rle4.bitCount = 4;
    rle4.compression = 2;
    rle4.table = greys(16);
    rle4.pixels = testsupport::toBytes({5, 0x1F, 0, 0, 0, 4, 0x23, 0x45, 0, 1});
    all.push_back({"rle4", kept(rle4.build())});
    // Zero bytes. The read tests show this reads as an empty bitmap without error.
    all.push_back({"empty_file", kept(std::vector<std::byte>())});

    return all;
}

class FileRoad : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        // Asserting in SetUp stops the test before anything is written if the folder could not be
        // made.
        ASSERT_TRUE(m_scratch.made());
    }

    fs::path write(const std::vector<std::byte>& bytes)
    {
        fs::path path = m_folder / "in.bmp";
        // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
        // before LoadFromFile opens the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }

    // Saves through SaveToFile, the file road under test, and reads the result back for
    // comparison.
    std::vector<std::byte> saved(const TBitmap& bitmap)
    {
        fs::path path = m_folder / "out.bmp";
        bitmap.SaveToFile(path);
        return picture::ReadWholeFile(path);
    }

    testsupport::ScratchFolder m_scratch{"zandrel-file-road"};
    // Declared after m_scratch, so it is initialised from a folder that already exists.
    const fs::path m_folder = m_scratch.path();
};

TEST_P(FileRoad, LoadsAndSavesAsReadBmpAndWriteBmpDoFromMemory)
{
    // Built once, so both bitmaps read identical bytes.
    const auto file = GetParam().file();
    TBitmap fromFile;
    fromFile.LoadFromFile(write(file));
    TBitmap fromMemory = testsupport::ReadBitmap(file);

    EXPECT_TRUE(SameBytes(fromMemory.WriteBmp(), fromFile.WriteBmp()));
    EXPECT_TRUE(SameBytes(fromMemory.WriteBmp(), saved(fromFile)));
    EXPECT_EQ(testsupport::ColoursTopFirst(fromMemory), testsupport::ColoursTopFirst(fromFile));
    // Both roads must agree on whether the source bytes were kept.
    EXPECT_EQ(fromMemory.SourceBytes().has_value(), fromFile.SourceBytes().has_value());

    // Converted and changed through the rows, as Encrypt does. Conversion keeps every
    // colour, wherever the rows were widened.
    const auto colours = testsupport::ColoursTopFirst(fromMemory);
    // The same edits go to both bitmaps. The XOR value depends on y, so a row written to the wrong
    // place shows in the bytes.
    for (TBitmap* bitmap : {&fromFile, &fromMemory}) {
        bitmap->SetDepth32();
        EXPECT_EQ(testsupport::ColoursTopFirst(*bitmap), colours);
        for (std::int32_t y = 0; y < bitmap->Height(); ++y)
            for (std::uint32_t& word : bitmap->PixelRow(y))
                word ^= 0x00A5C3E1u + std::uint32_t(y);
    }
    EXPECT_TRUE(SameBytes(fromMemory.WriteBmp(), saved(fromFile)));
}

TEST_P(FileRoad, AThirtyTwoBitPictureKeptInTheFileBufferChangesThroughItsRows)
{
    const auto file = GetParam().file();
    TBitmap fromFile;
    fromFile.LoadFromFile(write(file));
    // Only pictures read as plain 32-bit with pixels take part, where the rows are the file's own
    // words with no conversion in between.
    if (!fromFile.Is32BitPlain() || fromFile.Empty())
        GTEST_SKIP() << "not read as 32 bits plain";
    TBitmap fromMemory = testsupport::ReadBitmap(file);
    // Unconverted: the rows are the file's own words, wherever the file's buffer put them.
    for (TBitmap* bitmap : {&fromFile, &fromMemory}) {
        auto pixels = bitmap->Pixels();
        for (std::uint32_t y = 0; y < pixels.Height(); ++y)
            pixels.Row(y)[0] ^= 0x00FF00FFu;
    }
    EXPECT_TRUE(SameBytes(fromMemory.WriteBmp(), saved(fromFile)));
}

INSTANTIATE_TEST_SUITE_P(Layouts, FileRoad, ::testing::ValuesIn(cases()), testsupport::nameOfCase<Case>);

fs::path suiteFolder()
{
    // An empty variable counts as unset.
    if (const char* env = std::getenv("ZANDREL_BMPSUITE"); env != nullptr && *env != '\0')
        return env;
    return ZANDREL_DEFAULT_BMPSUITE;
}

// Every file of the public suite: the same picture, the same refusal.
TEST(FileRoadSuite, EveryFileLoadsOrFailsAsReadBmpDoes)
{
    // The suite is recognised by its reference file, and the test is skipped without it.
    if (!fs::exists(suiteFolder() / "reference-rgba.tsv"))
        GTEST_SKIP() << "public BMP suite not found at " << suiteFolder();
    int files = 0;
    // Only these four subfolders are read, not the whole tree.
    for (const char* folder : {"g", "q", "b", "x"})
        for (const auto& entry : fs::directory_iterator(suiteFolder() / folder)) {
            if (entry.path().extension() != ".bmp")
                continue;
            ++files;
            SCOPED_TRACE(entry.path().string());
            const auto bytes = picture::ReadWholeFile(entry.path());
            std::string memoryError = "none";
            std::string fileError = "none";
            TBitmap fromMemory;
            TBitmap fromFile;
            try {
                fromMemory.ReadBmp(bytes);
            } catch (const std::exception& error) {
                // The dynamic type name is joined to the message, so both roads must fail with the
                // same kind and the same text.
                memoryError = typeid(error).name() + std::string(": ") + error.what();
            }
            try {
                fromFile.LoadFromFile(entry.path());
            } catch (const std::exception& error) {
                fileError = typeid(error).name() + std::string(": ") + error.what();
            }
            EXPECT_EQ(memoryError, fileError);
            // Runs even when both reads failed. A failed read leaves each bitmap as it was, so the
            // two must still write alike.
            EXPECT_TRUE(SameBytes(fromMemory.WriteBmp(), fromFile.WriteBmp()));
            fromMemory.SetDepth32();
            fromFile.SetDepth32();
            EXPECT_TRUE(SameBytes(fromMemory.WriteBmp(), fromFile.WriteBmp()));
        }
    // Fewer than 85 files means the folders are incomplete.
    EXPECT_GE(files, 85) << "the suite looks incomplete";
}

} // namespace
