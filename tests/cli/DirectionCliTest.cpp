// zandrel-cli knowing which way it goes: `identify`, `scramble --to hidden|plain` over mixed
// folders, and `--region` checked pixel for pixel against the keystream.

#include "CliHarness.h"
#include "cli/Identify.h"
#include "support/BmpBuilder.h"

#include "picture/Errors.h"
#include "picture/FileIo.h"
#include "picture/PngFormat.h"
#include "picture/TBitmap.h"
#include "scrambler/KeyStream.h"
#include "scrambler/PixelAreas.h"
#include "scrambler/ScrambleCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace clitest;

// A picture as it shows, top-down: a smooth field with some edges, plain beyond doubt.
std::vector<std::uint32_t> plainWords(std::uint32_t width, std::uint32_t height, unsigned salt)
{
    std::vector<std::uint32_t> words(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Red climbs with x, green with y, and blue switches between 0 and 200 on an 8 by 8
            // checkerboard; salt 1 at x 10, y 9 gives r 60, g 28, b ((1 + 1) % 2) * 200 = 0, a
            // word of 0x3C1C00.
            const std::uint32_t r = (x * 2 + salt * 40) & 0xFF, g = (y * 3 + salt) & 0xFF, b = ((x / 8 + y / 8) % 2) * 200;
            // Blue sits in the low byte, green above it, red in bits 16 to 23, and the top byte
            // stays zero.
            words[std::size_t(y) * width + x] = b | g << 8 | r << 16;
        }
    return words;
}

// Random colours give a picture that looks neither plain nor scrambled; mt19937 seeded with the
// salt makes the same salt give the same words every time.
std::vector<std::uint32_t> noiseWords(std::uint32_t width, std::uint32_t height, unsigned salt)
{
    std::mt19937 random(salt);
    std::vector<std::uint32_t> words(std::size_t(width) * height);
    for (auto& word : words)
        word = std::uint32_t(random()) & 0xFFFFFF;
    return words;
}

// A 32-bit BMP of those words, stored top-down or bottom-up.
std::vector<std::byte> bmpOf(const std::vector<std::uint32_t>& words, std::uint32_t width, std::uint32_t height,
                             bool topDown)
{
    // Rows are gathered in the order the file stores them, so bottom-up puts the picture's last
    // row first.
    std::vector<std::vector<std::uint32_t>> stored;
    for (std::uint32_t i = 0; i < height; ++i) {
        const std::uint32_t y = topDown ? i : height - 1 - i;
        stored.emplace_back(words.begin() + std::ptrdiff_t(y) * width, words.begin() + std::ptrdiff_t(y + 1) * width);
    }
    testsupport::BmpFile file;
    file.width = std::int32_t(width);
    // A negative height marks a top-down BMP, as the BMP format defines.
    file.height = topDown ? -std::int32_t(height) : std::int32_t(height);
    file.bitCount = 32;
    file.pixels = testsupport::packRows(stored, 32);
    return file.build();
}

// The writer hands its output through the lambda, which appends it, so the whole PNG ends up in
// memory.
std::vector<std::byte> pngOf(const std::vector<std::uint32_t>& words, std::uint32_t width, std::uint32_t height)
{
    std::vector<std::byte> file;
    picture::PngWriter writer([&](std::span<const std::byte> bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); },
                              width, height, false, {}, picture::PngPacking::Compress);
    // All rows go in one call, and finish must follow before the bytes form a complete file.
    writer.writeRows(words.data(), height);
    writer.finish();
    return file;
}

// A PNG's colours, top-down, the fourth byte dropped.
std::vector<std::uint32_t> pngColoursOf(const fs::path& file, std::uint32_t width, std::uint32_t height)
{
    const std::vector<std::byte> bytes = picture::ReadWholeFile(file);
    std::size_t at = 0;
    // The reader pulls bytes through this lambda, which copies what is left of the file into the
    // buffer and returns how many it copied, zero once all are used.
    picture::PngReader reader([&](std::span<std::byte> into) {
        const std::size_t n = std::min(into.size(), bytes.size() - at);
        std::memcpy(into.data(), bytes.data() + at, n);
        at += n;
        return n;
    });
    std::vector<std::uint32_t> words(std::size_t(width) * height);
    // The caller must pass the picture's true size, since exactly height rows of width words are
    // read.
    reader.readRows(words.data(), height);
    for (auto& word : words)
        word &= 0xFFFFFF;
    return words;
}

// The picture a file holds, as it shows (top-down), at 32 bits.
std::vector<std::uint32_t> wordsOf(const fs::path& file)
{
    // Going through the library's bitmap rather than the file's bytes lets files of either row
    // order and any depth compare as the same top-down picture.
    picture::TBitmap bitmap;
    bitmap.LoadFromFile(file);
    // At 32 bits each pixel is one word, laid out as plainWords lays them out, so the tests can
    // compare the vectors directly.
    bitmap.SetDepth32();
    const scrambler::PicturePixels pixels = bitmap.Pixels();
    std::vector<std::uint32_t> words;
    for (std::uint32_t y = 0; y < pixels.Height(); ++y)
        words.insert(words.end(), pixels.Row(y), pixels.Row(y) + pixels.Width());
    return words;
}

// Key number y * width + x of the plain keystream, drawn one by one.
std::vector<std::uint32_t> keysOf(std::uint32_t width, std::uint32_t height, std::uint32_t seed = scrambler::KeySeed)
{
    // Reseeding makes every call start the stream at the same point, so calls with the same seed
    // give the same keys.
    scrambler::KeyStream keys;
    keys.Reseed(seed);
    std::vector<std::uint32_t> out(std::size_t(width) * height);
    for (auto& key : out)
        key = std::uint32_t(keys.DrawBelow(scrambler::PixelKeyBound));
    return out;
}

// Takes the words by value so the caller's vector stays as it was; keys must be at least as long
// as words.
std::vector<std::uint32_t> xored(std::vector<std::uint32_t> words, const std::vector<std::uint32_t>& keys)
{
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] ^= keys[i];
    return words;
}

// put writes each test picture into the test's folder at the fixed size of 96 by 64, as a 32-bit
// BMP.
class Direction : public CliFolder {
protected:
    void put(const std::string& name, const std::vector<std::uint32_t>& words, bool topDown = false)
    {
        writeFile(m_folder / name, bmpOf(words, Width, Height, topDown));
    }
    static constexpr std::uint32_t Width = 96;
    static constexpr std::uint32_t Height = 64;
};

TEST_F(Direction, IdentifySaysPlainScrambledOrUnsureOneLineAFile)
{
    // Each file probes one answer: plain, the whole-pass keys in either row order, random noise,
    // and keys from another seed, which the default seed cannot undo.
    const auto plain = plainWords(Width, Height, 1);
    put("plain.bmp", plain);
    put("hidden.bmp", xored(plain, keysOf(Width, Height)));
    put("hidden-top-down.bmp", xored(plain, keysOf(Width, Height)), true);
    put("noise.bmp", noiseWords(Width, Height, 5));
    put("other-seed.bmp", xored(plain, keysOf(Width, Height, 0x77)));
    // Unlike the others it is 24 bits and 40 by 30, so the judgement must not depend on depth or
    // size.
    writeFile(m_folder / "palette.bmp", pictureBmp(40, 30, 3)); // 24-bit, read by the library's rows

    // Output lines follow the order of the arguments.
    const CliRun result = run({"identify", "plain.bmp", "hidden.bmp", "hidden-top-down.bmp", "noise.bmp",
                               "other-seed.bmp", "palette.bmp"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "plain.bmp: plain\n"
                          "hidden.bmp: scrambled\n"
                          "hidden-top-down.bmp: scrambled\n"
                          "noise.bmp: unsure\n"
                          "other-seed.bmp: unsure\n"
                          "palette.bmp: plain\n");
}

TEST_F(Direction, IdentifyWithASeedJudgesWithThatSeedsKeys)
{
    const auto plain = plainWords(Width, Height, 2);
    put("hidden77.bmp", xored(plain, keysOf(Width, Height, 0x77)));
    put("hidden.bmp", xored(plain, keysOf(Width, Height)));
    EXPECT_EQ(run({"identify", "--seed", "0x77", "hidden77.bmp", "hidden.bmp"}).out,
              "hidden77.bmp: scrambled\nhidden.bmp: unsure\n");
    // 119 is 0x77 in decimal, so the seed from the environment matches the first file's keys.
    testsupport::setEnvironment("ZANDREL_KEY_SEED", "119");
    EXPECT_EQ(run({"identify", "hidden77.bmp"}).out, "hidden77.bmp: scrambled\n");
    // A seed that does not parse fails the run with status 1 and nothing on standard output.
    testsupport::setEnvironment("ZANDREL_KEY_SEED", "nonsense");
    const CliRun malformed = run({"identify", "hidden77.bmp"});
    EXPECT_EQ(malformed.status, 1);
    EXPECT_EQ(malformed.out, "");
}

TEST_F(Direction, IdentifyReportsFilesItCannotReadAndGoesOn)
{
    put("hidden.bmp", xored(plainWords(Width, Height, 3), keysOf(Width, Height)));
    writeFile(m_folder / "text.bmp", std::string_view("not a picture at all"));
    // A missing file and a file that is not a picture are each reported on standard error, in
    // argument order, and the readable file after them is still judged.
    const CliRun result = run({"identify", "missing.bmp", "text.bmp", "hidden.bmp"});
    // Status 1 tells that at least one file failed, even though others were judged.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "hidden.bmp: scrambled\n");
    EXPECT_EQ(result.err, "zandrel-cli: missing.bmp: ファイル missing.bmp は開けません: " +
                              reasonText(std::errc::no_such_file_or_directory) +
                              "\n"
                              "zandrel-cli: text.bmp: ビットマップイメージが不正です\n");
}

TEST_F(Direction, IdentifyReadsStandardInput)
{
    put("hidden.bmp", xored(plainWords(Width, Height, 4), keysOf(Width, Height)));
    // "-" names standard input, and the answer line uses "-" as the file's name.
    const CliRun result = run({"identify", "-"}, {.wrapper = {}, .standardInput = m_folder / "hidden.bmp", .standardOutput = {}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "-: scrambled\n");
}

TEST_F(Direction, IdentifyTakesNoScrambleOptions)
{
    // No files at all, or any of the scramble-only options, is a usage error with status 2 and no
    // output.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"identify"}, {"identify", "-i", "a.bmp"}, {"identify", "--to", "hidden", "a.bmp"}, {"identify", "--region", "1,1,1,1", "a.bmp"}}) {
        const CliRun result = run(args);
        EXPECT_EQ(result.status, 2) << args.back();
        EXPECT_EQ(result.out, "");
    }
}

TEST_F(Direction, ToHiddenTwiceOverAMixedFolderEqualsOneScrambleOfEachPlainFile)
{
    const auto one = plainWords(Width, Height, 5), two = plainWords(Width, Height, 6);
    put("one.bmp", one);
    // two.bmp is stored top-down, so the judgement must not depend on the storage order.
    put("two.bmp", two, true);
    put("was-hidden.bmp", xored(plainWords(Width, Height, 7), keysOf(Width, Height)));
    writeFile(m_folder / "small.bmp", pictureBmp(40, 30, 8));
    // The expected bytes come from the library before any run, so two passes of --to hidden must
    // match a single scramble of each plain file.
    const std::string oneHidden = asString(scrambledByTheLibrary(m_folder / "one.bmp"));
    const std::string twoHidden = asString(scrambledByTheLibrary(m_folder / "two.bmp"));
    const std::string smallHidden = asString(scrambledByTheLibrary(m_folder / "small.bmp"));
    const std::string wasHidden = contentsOf(m_folder / "was-hidden.bmp");
    const auto wasHiddenTime = fs::last_write_time(m_folder / "was-hidden.bmp");

    // The first pass scrambles three files and only notes the one already hidden, with a summary
    // count; status stays 0.
    const CliRun first = run({"scramble", "-j1", "--in-place", "--to", "hidden", "one.bmp", "two.bmp", "was-hidden.bmp", "small.bmp"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "zandrel-cli: was-hidden.bmp: already hidden; left as it is\n"
                         "zandrel-cli: 1 of 4 files already hidden, left as they were\n");
    // The second pass finds all four already hidden.
    const CliRun second = run({"scramble", "--in-place", "--to", "hidden", "one.bmp", "two.bmp", "was-hidden.bmp", "small.bmp"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_NE(second.err.find("zandrel-cli: 4 of 4 files already hidden, left as they were\n"), std::string::npos) << second.err;

    EXPECT_TRUE(contentsOf(m_folder / "one.bmp") == oneHidden);
    EXPECT_TRUE(contentsOf(m_folder / "two.bmp") == twoHidden);
    EXPECT_TRUE(contentsOf(m_folder / "small.bmp") == smallHidden);
    EXPECT_TRUE(contentsOf(m_folder / "was-hidden.bmp") == wasHidden);
    // A file left as it is keeps its modification time, which shows it was not rewritten.
    EXPECT_EQ(fs::last_write_time(m_folder / "was-hidden.bmp"), wasHiddenTime) << "a file left as it is is not rewritten";

    // -q silences the notes about files left as they were.
    const CliRun quiet = run({"scramble", "-q", "--in-place", "--to", "hidden", "one.bmp", "was-hidden.bmp"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");

    // And back: --to plain restores what was hidden, and leaves nothing hidden.
    const CliRun back = run({"scramble", "--in-place", "--to", "plain", "one.bmp", "two.bmp", "was-hidden.bmp"});
    EXPECT_EQ(back.status, 0) << back.err;
    // --to plain restores the exact words, for both storage orders.
    EXPECT_EQ(wordsOf(m_folder / "one.bmp"), one);
    EXPECT_EQ(wordsOf(m_folder / "two.bmp"), two);
    // was-hidden.bmp was only hidden, so after --to plain all three are judged plain.
    EXPECT_EQ(run({"identify", "one.bmp", "two.bmp", "was-hidden.bmp"}).out,
              "one.bmp: plain\ntwo.bmp: plain\nwas-hidden.bmp: plain\n");
}

TEST_F(Direction, AnUnsureFileIsRefusedUnlessForced)
{
    const auto noise = noiseWords(Width, Height, 9);
    put("noise.bmp", noise);
    put("plain.bmp", plainWords(Width, Height, 10));
    const std::string before = contentsOf(m_folder / "noise.bmp");
    // Noise cannot be judged, so it is refused and keeps its bytes, while plain.bmp in the same
    // run is still scrambled in its own file, as the identify check below shows.
    const CliRun refused = run({"scramble", "-i", "--to", "hidden", "noise.bmp", "plain.bmp"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zandrel-cli: noise.bmp: cannot tell whether it is plain or scrambled; left as it is "
                           "(--force changes it anyway)\n"
                           "zandrel-cli: 1 of 2 files failed\n");
    EXPECT_TRUE(contentsOf(m_folder / "noise.bmp") == before);
    EXPECT_EQ(run({"identify", "plain.bmp"}).out, "plain.bmp: scrambled\n");

    // --force scrambles an unsure file anyway, with the same whole-pass keys as any other.
    const CliRun forced = run({"scramble", "-i", "--to", "hidden", "--force", "noise.bmp"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(wordsOf(m_folder / "noise.bmp"), xored(noise, keysOf(Width, Height)));
    // Without --to, --force is a usage error.
    EXPECT_EQ(run({"scramble", "--force", "noise.bmp", "x.bmp"}).status, 2) << "--force goes with --to";
}

TEST_F(Direction, AFileAlreadyInTheStateIsWrittenUnchangedIntoAFolderOrAPipe)
{
    const auto hidden = xored(plainWords(Width, Height, 11), keysOf(Width, Height));
    // The checks go through wordsOf, so they compare pixels rather than the file's bytes.
    put("hidden.bmp", hidden, true);
    fs::create_directory(m_folder / "out");
    // Into a folder or onto standard output, a file already hidden is still written, with its
    // pixels unchanged.
    const CliRun folder = run({"scramble", "--to", "hidden", "-o", "out", "hidden.bmp"});
    EXPECT_EQ(folder.status, 0) << folder.err;
    EXPECT_EQ(wordsOf(m_folder / "out" / "hidden.bmp"), hidden);
    const CliRun pipe = run({"scramble", "--to", "hidden", "-", "-"},
                            {.wrapper = {}, .standardInput = m_folder / "hidden.bmp", .standardOutput = m_folder / "piped.bmp"});
    EXPECT_EQ(pipe.status, 0) << pipe.err;
    // The note names standard input as "-".
    EXPECT_EQ(pipe.err, "zandrel-cli: -: already hidden; left as it is\n");
    EXPECT_EQ(wordsOf(m_folder / "piped.bmp"), hidden);
}

TEST_F(Direction, ARegionGetsTheWholePassKeysAndNothingElseChanges)
{
    const auto plain = plainWords(Width, Height, 12);
    const auto keys = keysOf(Width, Height);
    // The first region covers x 10 to 39, y 5 to 24, the second x 30 to 49, y 15 to 34, so they
    // share x 30 to 39, y 15 to 24.
    const std::vector<scrambler::PixelArea> regions = {{10, 5, 30, 20}, {30, 15, 20, 20}}; // overlapping
    const auto inside = [&](std::uint32_t x, std::uint32_t y) {
        for (const auto& r : regions)
            if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
                return true;
        return false;
    };
    // Both storage orders must give the same pixels, so a key follows the pixel's place in the
    // picture as it shows, not the order of rows in the file.
    for (const bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        put("in.bmp", plain, topDown);
        // The option is given both with its value apart and with =value; both must be accepted.
        const CliRun result = run({"scramble", "--region", "10,5,30,20", "--region=30,15,20,20", "in.bmp", "out.bmp"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        const auto out = wordsOf(m_folder / "out.bmp");
        for (std::uint32_t y = 0; y < Height; ++y)
            for (std::uint32_t x = 0; x < Width; ++x) {
                const std::size_t i = std::size_t(y) * Width + x;
                // Each pixel inside any region gets its own whole-pass key exactly once, even
                // where the regions overlap, and every other pixel keeps its plain word.
                ASSERT_EQ(out[i], inside(x, y) ? plain[i] ^ keys[i] : plain[i]) << "x " << x << " y " << y;
            }
        // A picture part hidden and part plain cannot be judged.
        EXPECT_EQ(run({"identify", "out.bmp"}).out, "out.bmp: unsure\n") << "part hidden, part not";
        // The same command restores it.
        ASSERT_EQ(run({"scramble", "--region", "10,5,30,20", "--region=30,15,20,20", "out.bmp", "back.bmp"}).status, 0);
        EXPECT_EQ(wordsOf(m_folder / "back.bmp"), plain);
        // --to judges the regions alone.
        const CliRun again = run({"scramble", "--to", "hidden", "--region", "10,5,30,20", "--region=30,15,20,20", "-i", "out.bmp"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(wordsOf(m_folder / "out.bmp"), out);
    }
}

TEST_F(Direction, ARegionPartlyOutsideIsClippedAndOneWhollyOutsideIsAnError)
{
    const auto plain = plainWords(Width, Height, 13);
    const auto keys = keysOf(Width, Height);
    put("in.bmp", plain);
    // The region reaches past the 96 by 64 picture, so it is clipped to 96 - 90 = 6 columns and 64
    // - 60 = 4 rows, with a note.
    const CliRun clipped = run({"scramble", "--region", "90,60,100,100", "in.bmp", "out.bmp"});
    EXPECT_EQ(clipped.status, 0) << clipped.err;
    EXPECT_EQ(clipped.err, "zandrel-cli: in.bmp: note: region 90,60,100,100 is clipped to 90,60,6,4 by the picture's edge\n");
    const auto out = wordsOf(m_folder / "out.bmp");
    for (std::uint32_t y = 0; y < Height; ++y)
        for (std::uint32_t x = 0; x < Width; ++x) {
            const std::size_t i = std::size_t(y) * Width + x;
            ASSERT_EQ(out[i], x >= 90 && y >= 60 ? plain[i] ^ keys[i] : plain[i]) << "x " << x << " y " << y;
        }
    EXPECT_EQ(run({"scramble", "-q", "--region", "90,60,100,100", "in.bmp", "quiet.bmp"}).err, "");

    writeFile(m_folder / "old.bmp", std::string_view("old"));
    // x 96 is one past the last column, 95, so clipping leaves nothing; that is an error with
    // status 1, and the existing destination keeps its bytes.
    const CliRun outside = run({"scramble", "--region", "96,0,5,5", "in.bmp", "old.bmp"});
    EXPECT_EQ(outside.status, 1);
    EXPECT_EQ(outside.err, "zandrel-cli: in.bmp: region 96,0,5,5 lies outside the picture (96 x 64)\n");
    EXPECT_EQ(contentsOf(m_folder / "old.bmp"), "old");

    // Zero width or height, too few or too many fields, a negative or non-numeric value, a very
    // large value and an empty string are each a usage error, and no output file appears.
    for (const char* bad : {"0,0,0,5", "0,0,5,0", "1,2,3", "1,2,3,4,5", "-1,0,5,5", "a,b,c,d", "1,2,3,99999999999", ""}) {
        const CliRun usage = run({"scramble", "--region", bad, "in.bmp", "bad.bmp"});
        EXPECT_EQ(usage.status, 2) << bad;
        EXPECT_FALSE(fs::exists(m_folder / "bad.bmp")) << bad;
    }
}

TEST_F(Direction, RegionsWorkInBatchesAndPipes)
{
    const auto a = plainWords(Width, Height, 14), b = plainWords(Width, Height, 15);
    put("a.bmp", a);
    put("b.bmp", b, true);
    fs::create_directory(m_folder / "out");
    // A batch into a folder, with one bottom-up and one top-down input.
    const CliRun batch = run({"scramble", "--region", "0,0,8,8", "-o", "out", "a.bmp", "b.bmp"});
    ASSERT_EQ(batch.status, 0) << batch.err;
    const CliRun pipe = run({"scramble", "--region", "0,0,8,8", "-", "-"},
                            {.wrapper = {}, .standardInput = m_folder / "a.bmp", .standardOutput = m_folder / "piped.bmp"});
    ASSERT_EQ(pipe.status, 0) << pipe.err;
    // The pipe and the batch write the same bytes for the same input.
    EXPECT_TRUE(contentsOf(m_folder / "piped.bmp") == contentsOf(m_folder / "out" / "a.bmp"));
    const auto keys = keysOf(Width, Height);
    // The same region keys apply to each file of the batch, whatever its storage order.
    for (const auto& [name, plain] : {std::pair{"a.bmp", a}, std::pair{"b.bmp", b}}) {
        const auto out = wordsOf(m_folder / "out" / name);
        for (std::uint32_t y = 0; y < Height; ++y)
            for (std::uint32_t x = 0; x < Width; ++x) {
                const std::size_t i = std::size_t(y) * Width + x;
                ASSERT_EQ(out[i], x < 8 && y < 8 ? plain[i] ^ keys[i] : plain[i]) << name << " x " << x << " y " << y;
            }
    }
}

TEST_F(Direction, PngPicturesAreJudgedKeptInTheirStateAndScrambledInRegions)
{
    const auto plain = plainWords(Width, Height, 16);
    const auto keys = keysOf(Width, Height);
    // These files come straight from PngWriter, not from the command, so each holds exactly the
    // words given.
    writeFile(m_folder / "plain.png", pngOf(plain, Width, Height));
    writeFile(m_folder / "hidden.png", pngOf(xored(plain, keys), Width, Height));
    writeFile(m_folder / "noise.png", pngOf(noiseWords(Width, Height, 17), Width, Height));
    EXPECT_EQ(run({"identify", "plain.png", "hidden.png", "noise.png"}).out,
              "plain.png: plain\nhidden.png: scrambled\nnoise.png: unsure\n");

    const std::string hiddenBefore = contentsOf(m_folder / "hidden.png");
    // --to hidden in place scrambles plain.png and leaves hidden.png byte for byte.
    const CliRun batch = run({"scramble", "-i", "--to", "hidden", "plain.png", "hidden.png"});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_TRUE(contentsOf(m_folder / "hidden.png") == hiddenBefore);
    EXPECT_EQ(pngColoursOf(m_folder / "plain.png", Width, Height), xored(plain, keys));

    writeFile(m_folder / "in.png", pngOf(plain, Width, Height));
    // Regions work for PNG as for BMP, clipping note included; these two regions do not overlap.
    const CliRun region = run({"scramble", "--region", "90,60,100,100", "--region", "5,5,10,10", "in.png", "out.png"});
    ASSERT_EQ(region.status, 0) << region.err;
    EXPECT_EQ(region.err, "zandrel-cli: in.png: note: region 90,60,100,100 is clipped to 90,60,6,4 by the picture's edge\n");
    const auto out = pngColoursOf(m_folder / "out.png", Width, Height);
    for (std::uint32_t y = 0; y < Height; ++y)
        for (std::uint32_t x = 0; x < Width; ++x) {
            const std::size_t i = std::size_t(y) * Width + x;
            const bool inside = (x >= 90 && y >= 60) || (x >= 5 && x < 15 && y >= 5 && y < 15);
            ASSERT_EQ(out[i], inside ? plain[i] ^ keys[i] : plain[i]) << "x " << x << " y " << y;
        }
    // From PNG into BMP: the same keys at the same places.
    ASSERT_EQ(run({"scramble", "-q", "--region", "90,60,100,100", "--region", "5,5,10,10", "in.png", "out.bmp"}).status, 0);
    auto bmp = wordsOf(m_folder / "out.bmp");
    for (auto& word : bmp)
        word &= 0xFFFFFF;
    EXPECT_EQ(bmp, out);
}

// The rows identify reads where they lie against the library's whole picture: the same
// evidence, on every readable file of the public BMP suite.
TEST(IdentifyRows, AgreeWithTheLibrarysPictureOnTheBmpSuite)
{
    const char* env = std::getenv("ZANDREL_BMPSUITE");
    // An unset or empty ZANDREL_BMPSUITE falls back to ZANDREL_DEFAULT_BMPSUITE.
    const fs::path suite = env != nullptr && *env != '\0' ? fs::path(env) : fs::path(ZANDREL_DEFAULT_BMPSUITE);
    // Without the suite's g folder the test is skipped, not failed.
    if (!fs::exists(suite / "g"))
        GTEST_SKIP() << "public BMP suite not found at " << suite << " (set ZANDREL_BMPSUITE to its folder)";
    // With the whole picture as the area, identify judges the same pixels as CheckScramble does on
    // the whole loaded bitmap.
    const cli::AreasOf whole = [](std::uint32_t w, std::uint32_t h) { return scrambler::AreaSet::Whole(w, h); };
    int compared = 0;
    for (const auto& entry : fs::recursive_directory_iterator(suite)) {
        if (entry.path().extension() != ".bmp")
            continue;
        SCOPED_TRACE(entry.path().string());
        picture::TBitmap bitmap;
        try {
            bitmap.LoadFromFile(entry.path());
        } catch (const picture::PictureError&) {
            EXPECT_ANY_THROW(cli::identifyPicture(entry.path(), scrambler::KeySeed, whole));
            continue;
        }
        bitmap.SetDepth32();
        // The library's judgement of the whole loaded picture is the reference; identify, reading
        // rows from the file, must reach the same state, sample count, counts and entropies.
        const auto expected = scrambler::CheckScramble(bitmap.Pixels());
        const auto got = cli::identifyPicture(entry.path(), scrambler::KeySeed, whole);
        EXPECT_EQ(got.state, expected.state);
        EXPECT_EQ(got.pixelsSampled, expected.pixelsSampled);
        for (std::size_t k = 0; k < scrambler::DifferenceKinds; ++k) {
            EXPECT_EQ(got.asIs[k].count, expected.asIs[k].count) << k;
            // EXPECT_DOUBLE_EQ allows a few units in the last place, so sums taken in another
            // order may still agree.
            EXPECT_DOUBLE_EQ(got.asIs[k].entropy, expected.asIs[k].entropy) << k;
            EXPECT_DOUBLE_EQ(got.restored[k].entropy, expected.restored[k].entropy) << k;
        }
        ++compared;
    }
    // At least 60 files must have been compared, so a suite that is found but mostly skipped still
    // fails.
    EXPECT_GE(compared, 60);
}

} // namespace
