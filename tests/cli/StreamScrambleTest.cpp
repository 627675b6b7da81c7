// The streaming job against the library's road (ReadBmp, SetDepth32, ScramblePicture,
// WriteBmp): byte for byte the same file for every layout it takes, and for every other
// layout a refusal that touches nothing, so the library can answer instead.

#include "cli/StreamScramble.h"

#include "CliHarness.h"
#include "support/BmpBuilder.h"
#include "support/MadeOnUse.h"

#include "picture/Errors.h"
#include "picture/TBitmap.h"
#include "scrambler/ScramblePicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;
using clitest::asString;
using clitest::contentsOf;
using testsupport::BmpFile;

// One parameterised case: a named file written as in.bmp, whether the streaming job must take it,
// and the seed given both to the job and to the library. With streamed true the job must report
// Written and produce the library's bytes. With false it must leave no output file, so the library
// can answer instead.
struct StreamCase {
    std::string name;
    testsupport::MadeOnUse<BmpFile> file;
    bool streamed; // false: the library's road must take it
    std::uint32_t seed = scrambler::KeySeed;
};

// Google Test finds this overload for the parameter type and prints only the case name, so a
// failure names the layout instead of dumping the file.
void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

// A deterministic integer mixer built from xor-shifts and multiplications modulo 2^32. A plain
// counter fed through it gives scattered values, and every run builds exactly the same files.
std::uint32_t mix(std::uint32_t value)
{
    value ^= value >> 16;
    value *= 0x7FEB352Du;
    value ^= value >> 15;
    value *= 0x846CA68Bu;
    return value ^ (value >> 16);
}

// Stored rows of `bits`-bit values for a width × height picture, different in every pixel
// and in every byte of a 32-bit one (the fourth byte included).
std::vector<std::byte> pixelsFor(std::int32_t width, std::int32_t height, unsigned bits, std::uint32_t salt = 0)
{
    // A negative height marks top-down rows, so the stored row count is its magnitude: -3 and 3
    // both give three rows.
    std::vector<std::vector<std::uint32_t>> rows(std::size_t(height < 0 ? -height : height));
    // The salt moves the counter's starting point. With the default 0 the first pixel is mix(1).
    std::uint32_t n = salt * 7919;
    for (auto& row : rows)
        for (std::int32_t x = 0; x < width; ++x)
            row.push_back(bits == 32 ? mix(++n) : mix(++n) & ((bits == 24 ? 0xFFFFFFu : (1u << bits) - 1)));
    return testsupport::packRows(rows, bits);
}

// Builds a colour table of the requested length. Each entry is masked to 24 bits, so its fourth
// byte is 0.
std::vector<std::uint32_t> tableOf(std::size_t entries)
{
    std::vector<std::uint32_t> table;
    for (std::size_t i = 0; i < entries; ++i)
        table.push_back(mix(std::uint32_t(i) + 1000) & 0xFFFFFF);
    return table;
}

// Passes tableOf itself, a function of the entry count, and leaves the number of entries to
// plainWithTable.
BmpFile plainFile(std::int32_t width, std::int32_t height, std::uint16_t bits)
{
    return testsupport::plainWithTable(width, height, bits, pixelsFor(width, height, bits), tableOf);
}

// The first loop alone gives 6 depths × 12 widths × 2 row orders = 144 cases, each three rows high
// and each expected to stream. The hand-made layouts and the refusals follow it.
std::vector<StreamCase> streamCases()
{
    std::vector<StreamCase> cases;
    // Every depth, both row orders, widths that pad their rows differently and end the
    // four-pixel steps of the 24-bit conversion at every point.
    for (std::uint16_t bits : {1, 4, 8, 16, 24, 32})
        for (std::int32_t width : {1, 2, 3, 5, 6, 7, 8, 9, 17, 31, 32, 33})
            for (bool topDown : {false, true})
                cases.push_back({"Bits" + std::to_string(bits) + "Width" + std::to_string(width)
                                     + (topDown ? "TopDown" : "BottomUp"),
                                 testsupport::kept(plainFile(width, topDown ? -3 : 3, bits)), true});

    // Builds the file now and wraps it with kept. withLarge instead stores the maker unrun, so the
    // big pictures are built only when c.file() is called in the test.
    auto with = [&](std::string name, BmpFile file, bool streamed, std::uint32_t seed = scrambler::KeySeed) {
        cases.push_back({std::move(name), testsupport::kept(std::move(file)), streamed, seed});
    };
    auto withLarge = [&](std::string name, testsupport::MadeOnUse<BmpFile> make, bool streamed,
                         std::uint32_t seed = scrambler::KeySeed) {
        cases.push_back({std::move(name), std::move(make), streamed, seed});
    };
    // Each case below first reassigns f from plainFile, so no field set for one case carries into
    // the next.
    BmpFile f;

    // Five table entries with only three marked important, and a negative vertical resolution.
    // These run under the non-default seed 0x1234.
    f = plainFile(5, 4, 8);
    f.table = tableOf(5);
    f.coloursUsed = 5;
    f.coloursImportant = 3;
    f.xPelsPerMeter = 2835;
    f.yPelsPerMeter = -1;
    with("ShortTableCountsAndResolutions", f, true, 0x1234);

    // A 24-bit picture that still carries a three-entry table.
    f = plainFile(7, 3, 24);
    f.table = tableOf(3);
    f.coloursUsed = 3;
    with("TrueColourWithAPalette", f, true);

    // A top-down 32-bit picture with resolutions and a colours-important count but no table.
    f = plainFile(6, -4, 32);
    f.xPelsPerMeter = 3780;
    f.yPelsPerMeter = 3780;
    f.coloursImportant = 9;
    with("ThirtyTwoBitsKeepsOrderResolutionsAndFourthBytes", f, true);

    f = plainFile(6, 4, 32);
    f.table = tableOf(4);
    f.coloursUsed = 4;
    with("ThirtyTwoBitsWithAPalette", f, true);

    // Compression 3 with 5-6-5 masks stored after the 40-byte header.
    f = plainFile(9, 5, 16);
    f.compression = 3;
    f.masks = {{0xF800, 0x07E0, 0x001F}};
    with("SixteenBitFieldsAfterTheHeader", f, true);

    f = plainFile(9, -5, 32);
    f.compression = 3;
    f.masks = {{0xFF0000, 0xFF00, 0xFF}};
    with("ThirtyTwoBitFieldsStandardMasks", f, true);

    // A 124-byte header with 10-bit masks, which leave the lowest two bits of each word in no
    // channel.
    f = plainFile(9, 5, 32);
    f.headerSize = 124;
    f.compression = 3;
    f.masks = {{0xFFC00000, 0x003FF000, 0x00000FFC}};
    with("ThirtyTwoBitFieldsInAVersion5Header", f, true);

    // Info headers of 16, 64 and 108 bytes. The read tests show that fields past a short header
    // read as zero.
    for (std::uint32_t size : {16u, 64u, 108u}) {
        f = plainFile(5, 3, 24);
        f.headerSize = size;
        with("HeaderOf" + std::to_string(size) + "Bytes", f, true);
    }

    // 12-byte core headers, whose table entries are three bytes each.
    for (std::uint16_t bits : {8, 24}) {
        f = plainFile(5, 3, bits);
        f.headerSize = 12;
        with("CoreHeader" + std::to_string(bits) + "Bits", f, true);
    }

    f = plainFile(5, 3, 24);
    f.gap = 100;
    with("GapBeforeThePixels", f, true);

    f = plainFile(5, 3, 8);
    // A pixel offset pointing back into the headers. The read tests show such an offset is not
    // honoured and the pixels come from the table's end, so the streamed file must agree with
    // that.
    f.pixelOffset = 20;
    with("PixelOffsetIntoTheHeaders", f, true);

    f = plainFile(5, 3, 24);
    // A 70000-byte gap puts the pixels more than 64 KiB past the headers, and the job must still
    // take the file.
    f.gap = 70000;
    with("PixelsFarBeyondTheHeaders", f, true);

    f = plainFile(5, 3, 24);
    // The job must refuse a 70000-byte header and write nothing, leaving the answer to the
    // library.
    f.headerSize = 70000;
    with("HeadersLongerThanTheJobReadsFirst", f, false);

    f = plainFile(4, 2, 8);
    // RLE8 at 4 × 2: a run of four index 7, end of line, runs of two index 9 and two index 3, end
    // of bitmap.
    f.compression = 1;
    f.pixels = testsupport::toBytes({4, 7, 0, 0, 2, 9, 2, 3, 0, 1});
    with("RunLength", f, true);

    f = plainFile(5, 3, 4);
    f.compression = 2;
    f.table = tableOf(7);
    f.coloursUsed = 7;
    // RLE4: a run of five nibbles alternating 1 and 2, a delta of one right and one down, three
    // literal nibbles 3, 4, 5 packed in two bytes, then end of bitmap.
    f.pixels = testsupport::toBytes({5, 0x12, 0, 2, 1, 1, 0, 3, 0x34, 0x50, 0, 1});
    with("RunLengthFourBitsShortTableAndDelta", f, true);

    f = plainFile(4, -2, 8);
    f.compression = 1;
    // A top-down run of three index 7, end of line, then four literal bytes 1 to 4, with no
    // end-of-bitmap marker after them.
    f.pixels = testsupport::toBytes({3, 7, 0, 0, 0, 4, 1, 2, 3, 4});
    with("RunLengthTopDownEndingWithoutEndOfBitmap", f, true);

    f = plainFile(4, 2, 8);
    f.compression = 1;
    // A literal announcing five bytes with only two present, so the stream ends inside it.
    f.pixels = testsupport::toBytes({0, 5, 1, 2});
    with("RunLengthCutInsideALiteral", f, true);

    // Many blocks out of the decoded picture, a stream longer than the reader's buffer.
    withLarge("RunLengthManyBlocks", [] {
        // A 700 × 500 stream where each row is 100 blocks of seven pixels. A block is a literal
        // (0, 7, seven bytes, one pad byte) when the hash is a multiple of 3, and otherwise a run
        // of seven. Every row ends with end of line, and no end-of-bitmap marker follows.
        BmpFile rle = plainFile(700, 500, 8);
        rle.compression = 1;
        rle.pixels.clear();
        for (std::uint32_t y = 0; y < 500; ++y) {
            for (std::uint32_t x = 0; x < 700; x += 7) {
                const std::uint32_t value = mix(y * 1000 + x);
                if (value % 3 == 0) {
                    rle.pixels.insert(rle.pixels.end(), {std::byte{0}, std::byte{7}});
                    for (int i = 0; i < 7; ++i)
                        rle.pixels.push_back(std::byte(mix(value + std::uint32_t(i)) & 0xFF));
                    rle.pixels.push_back(std::byte{0});
                } else {
                    rle.pixels.insert(rle.pixels.end(), {std::byte{7}, std::byte(value >> 8 & 0xFF)});
                }
            }
            rle.pixels.insert(rle.pixels.end(), {std::byte{0}, std::byte{0}});
        }
        return rle;
    }, true, 99);

    // The refusals: for these the job must write nothing, whatever the library then does with
    // them.
    f = plainFile(0, 0, 24);
    with("Empty", f, false);

    f = plainFile(0, 4, 24);
    with("NoWidth", f, false);

    f = plainFile(5, 3, 24);
    // One byte short of the three padded rows.
    f.pixels.resize(f.pixels.size() - 1);
    with("TruncatedPixels", f, false);

    f = plainFile(5, 3, 24);
    f.signature[0] = 'X';
    with("NotABitmap", f, false);

    // Several blocks, and rows wider than a block.
    withLarge("ManyBlocksBottomUp", [] { return plainFile(1000, 700, 24); }, true);
    withLarge("ManyBlocksTopDown", [] { return plainFile(1000, -700, 24); }, true, 7);
    withLarge("ManyBlocksThirtyTwoBitsTopDown", [] { return plainFile(600, -900, 32); }, true);
    withLarge("ManyBlocksIndexed", [] { return plainFile(2001, 600, 4); }, true);
    // A 300001-pixel row at 3 bytes is 900003 bytes, padded to 900004. Only three such rows
    // follow.
    withLarge("RowsWiderThanABlock", [] { return plainFile(300001, 3, 24); }, true);
    withLarge("RowsWiderThanABlockTopDown", [] { return plainFile(300001, -3, 24); }, true);
    return cases;
}

// The library's answer for a file: its bytes, or its error text.
std::string libraryOutcome(const fs::path& input, std::uint32_t seed)
{
    // Errors become text prefixed with "error: ", so a file the library rejects shows up as a
    // string mismatch instead of an exception escaping the test.
    try {
        return asString(clitest::scrambledByTheLibrary(input, seed));
    } catch (const std::exception& error) {
        return std::string("error: ") + error.what();
    }
}

// CliFolder supplies the per-test folder, path() and m_folder. The parameter interface supplies
// GetParam().
class StreamScramble : public clitest::CliFolder, public testing::WithParamInterface<StreamCase> {};

TEST_P(StreamScramble, WritesWhatTheLibraryWritesOrLeavesTheFileToIt)
{
    const StreamCase& c = GetParam();
    const fs::path input = path("in.bmp");
    const fs::path output = path("out.bmp");
    // c.file() builds the case here, including the large ones made on use.
    clitest::writeFile(input, c.file().build());

    const cli::StreamOutcome outcome = cli::streamScramble(input, output, c.seed);
    // The assertion stops the test on a wrong answer, so the byte and absence checks run only when
    // the job answered as expected.
    ASSERT_EQ(outcome == cli::StreamOutcome::Written, c.streamed);
    if (c.streamed)
        EXPECT_TRUE(contentsOf(output) == libraryOutcome(input, c.seed)) << "the bytes differ";
    else
        EXPECT_FALSE(fs::exists(output));
    // A streamed case leaves in.bmp and out.bmp, a refused one in.bmp alone. Any further name is
    // something the job left behind.
    EXPECT_EQ(clitest::namesIn(m_folder).size(), c.streamed ? 2u : 1u) << "a temporary was left behind";
}

// Case names become test names, so they must be valid Google Test names. The generated ones use
// only letters and digits.
INSTANTIATE_TEST_SUITE_P(Layouts, StreamScramble, testing::ValuesIn(streamCases()),
                         [](const auto& info) { return info.param.name; });

using StreamScrambleFiles = clitest::CliFolder;

// Two outputs that cannot be created: one in a missing folder, and one whose name is a directory.
// Both must throw FileCreateError, and afterwards the folder holds only the directory and the
// input.
TEST_F(StreamScrambleFiles, AnOutputThatCannotBeMadeLeavesTheOldOneAndNoTemporary)
{
    clitest::writeFile(path("in.bmp"), plainFile(8, 8, 24).build());
    EXPECT_THROW(cli::streamScramble(path("in.bmp"), path("missing/out.bmp"), scrambler::KeySeed),
                 picture::FileCreateError);
    fs::create_directory(path("folder.bmp"));
    EXPECT_THROW(cli::streamScramble(path("in.bmp"), path("folder.bmp"), scrambler::KeySeed), picture::FileCreateError);
    EXPECT_EQ(clitest::namesIn(m_folder), (std::vector<std::string>{"folder.bmp", "in.bmp"}));
}

TEST_F(StreamScrambleFiles, AFullDiskPartWayFailsTheWriteAndKeepsTheOldOutput)
{
    // Large enough for the second writing thread, and four times what the disk holds.
    clitest::writeFile(path("in.bmp"), plainFile(1024, 1024, 24).build());
    // mountSmallDisk mounts a 1 MiB tmpfs at this folder and fails without root.
    const fs::path disk = m_folder / "disk";
    if (!mountSmallDisk(disk, "size=1m"))
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    // A three-byte old output that must survive the failed write unchanged.
    clitest::writeFile(disk / "out.bmp", std::vector<unsigned char>{'o', 'l', 'd'});
    EXPECT_THROW(cli::streamScramble(path("in.bmp"), disk / "out.bmp", scrambler::KeySeed), picture::WriteError);
    EXPECT_EQ(contentsOf(disk / "out.bmp"), "old");
    // Only out.bmp remains on the small disk, so the partial temporary was removed.
    EXPECT_EQ(clitest::namesIn(disk), std::vector<std::string>{"out.bmp"});
}

TEST_F(StreamScrambleFiles, InPlaceReplacesTheFileOnlyWhenItIsWhole)
{
    const fs::path file = path("in.bmp");
    clitest::writeFile(file, plainFile(40, 30, 24).build());
    // Computed before the call, because the in-place run replaces the input.
    const std::string expected = libraryOutcome(file, scrambler::KeySeed);
    // A non-default mode of 0640, which the replacement must carry over.
    fs::permissions(file, fs::perms(0640));
    const fs::perms mode = fs::status(file).permissions();
    // A second hard link to the input. An overwrite in place would change it too, while a new file
    // taking the name leaves it with the old bytes.
    fs::create_hard_link(file, path("old.bmp"));
    const std::string old = contentsOf(file);

    ASSERT_EQ(cli::streamScramble(file, file, scrambler::KeySeed), cli::StreamOutcome::Written);
    EXPECT_TRUE(contentsOf(file) == expected);
    // A new file took the name: the other link still holds the old bytes.
    EXPECT_TRUE(contentsOf(path("old.bmp")) == old);
    EXPECT_EQ(fs::status(file).permissions(), mode);
}

TEST_F(StreamScrambleFiles, EveryFileOfThePublicSuiteComesOutAsTheLibraryWritesIt)
{
    // The environment variable, when set, overrides the built-in default path.
    const char* fromEnvironment = std::getenv("ZANDREL_BMPSUITE");
    const fs::path suite = fromEnvironment != nullptr ? fs::path(fromEnvironment) : fs::path(ZANDREL_DEFAULT_BMPSUITE);
    if (!fs::is_directory(suite))
        GTEST_SKIP() << "the public BMP suite is not at " << suite << " (set ZANDREL_BMPSUITE)";
    int streamed = 0;
    int checked = 0;
    for (const auto& entry : fs::recursive_directory_iterator(suite)) {
        if (entry.path().extension() != ".bmp")
            continue;
        SCOPED_TRACE(entry.path().string());
        ++checked;
        const fs::path output = path("out.bmp");
        // Removes the previous file's output, so the absence check below sees only this file's
        // result.
        fs::remove(output);
        // Starts as NotHandled, so if the job throws, EXPECT_NO_THROW records the failure and the
        // check below expects no output.
        cli::StreamOutcome outcome = cli::StreamOutcome::NotHandled;
        EXPECT_NO_THROW(outcome = cli::streamScramble(entry.path(), output, scrambler::KeySeed));
        if (outcome == cli::StreamOutcome::Written) {
            ++streamed;
            EXPECT_TRUE(contentsOf(output) == libraryOutcome(entry.path(), scrambler::KeySeed)) << "the bytes differ";
        } else {
            EXPECT_FALSE(fs::exists(output));
        }
    }
    // At least 51 .bmp files must be found and at least 31 streamed. A missing suite, or a job
    // that refuses nearly everything, fails here.
    EXPECT_GT(checked, 50);
    EXPECT_GT(streamed, 30) << "the streaming job took almost nothing of the suite";
}

} // namespace
