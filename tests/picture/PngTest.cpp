// PNG in and out: every kind as another decoder reads it, the keys of the BMP road, the
// chunks a written file carries, and broken files refused in the system's words.

#include "picture/Errors.h"
#include "picture/ImageJob.h"
#include "picture/PngFormat.h"
#include "picture/TBitmap.h"
#include "scrambler/ScramblePicture.h"
#include "support/BmpBuilder.h"
#include "support/Files.h"
#include "support/MadeOnUse.h"
#include "support/PngBytes.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::PngData;

std::span<const std::byte> bytesOf(const PngData& bytes)
{
    // A byte view of the test data, with no copy; the data must outlive the returned span.
    return std::as_bytes(std::span(bytes));
}

// Runs one in-memory job with the given kind, seed and output format, so each test only states
// what differs; the seed defaults to scrambler::KeySeed.
picture::JobResult job(std::span<const std::byte> input, picture::JobKind kind, picture::ImageFormat output,
                       std::uint32_t seed = scrambler::KeySeed)
{
    picture::JobSettings settings;
    settings.kind = kind;
    settings.seed = seed;
    settings.output = output;
    return picture::RunJobInMemory(input, settings);
}

// Scrambling with the same seed twice is expected to restore the pixels, which the corpus and size
// tests rely on.
picture::JobResult scramble(std::span<const std::byte> input, picture::ImageFormat output = picture::ImageFormat::Png,
                            std::uint32_t seed = scrambler::KeySeed)
{
    return job(input, picture::JobKind::Scramble, output, seed);
}

// The chunk types of a PNG file, in order.
std::vector<std::string> chunkTypes(std::span<const std::byte> png)
{
    // Starts after the 8-byte signature; each chunk is a 4-byte big-endian length, a 4-byte type,
    // the data and a 4-byte CRC, hence the step of 12 + length; the walk stops once fewer than 8
    // bytes remain, and lengths and CRCs are not checked.
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
        const std::size_t length = std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
        types.emplace_back(reinterpret_cast<const char*>(p + 4), 4);
        at += 12 + length;
    }
    return types;
}

// ---- every kind, as another decoder reads it ----

fs::path corpusFolder()
{
    // A non-empty ZANDREL_PNGSUITE overrides the built-in default; an empty value is treated as
    // unset.
    if (const char* env = std::getenv("ZANDREL_PNGSUITE"); env != nullptr && *env != '\0')
        return env;
    return ZANDREL_DEFAULT_PNGSUITE;
}

// The readable pictures of the corpus: libpng's PngSuite and test pictures (every colour
// type, depth, interlacing and transparency), not the broken ones it keeps apart.
std::vector<fs::path> corpusPictures()
{
    // Passing an error code makes a missing or unreadable folder end the walk with the files found
    // so far, often none, which the corpus tests turn into a skip.
    std::vector<fs::path> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(corpusFolder(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Files in any folder named "crashers" are left out here and tested on their own as broken
        // input.
        if (it->path().parent_path().filename() == "crashers")
            continue;
        if (it->is_regular_file() && it->path().extension() == ".png")
            files.push_back(it->path());
    }
    // Sorting gives a fixed order, and the reference decoder receives the files in that same
    // order, so results can be matched by index.
    std::sort(files.begin(), files.end());
    return files;
}

struct Reference {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// What the reference decoder (tests/picture/png-reference: Pillow and netpbm) reads.
std::vector<Reference> referencePixels(const std::vector<fs::path>& files)
{
    // One run of the reference script covers every file; its arguments are the script path
    // followed by each picture path.
    std::vector<std::string> args = {ZANDREL_PNG_REFERENCE};
    for (const fs::path& file : files)
        args.push_back(file.string());
    const testsupport::ProgramRun run = testsupport::runProgram("/usr/bin/python3", args, fs::current_path());
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<Reference> pictures;
    std::size_t at = 0;
    // The output is, per picture, a line "width height" and then width × height × 4 raw RGBA
    // bytes; a 2 by 3 picture, for example, adds 24 bytes after its newline, and parsing stops at
    // the first header line that does not scan as two numbers.
    while (at < run.out.size()) {
        const std::size_t end = run.out.find('\n', at);
        Reference picture;
        if (end == std::string::npos || std::sscanf(run.out.c_str() + at, "%u %u", &picture.width, &picture.height) != 2)
            break;
        const std::size_t size = std::size_t(picture.width) * picture.height * 4;
        picture.rgba.assign(run.out.begin() + std::ptrdiff_t(end + 1), run.out.begin() + std::ptrdiff_t(end + 1 + size));
        pictures.push_back(std::move(picture));
        at = end + 1 + size;
    }
    return pictures;
}

// Expands to an unbraced if followed by GTEST_SKIP, so it must stand as its own statement; the
// skip returns from the test body.
#define SKIP_WITHOUT_CORPUS(files)                                                                            \
    if ((files).empty())                                                                                      \
    GTEST_SKIP() << "libpng's test pictures not found at " << corpusFolder()                                  \
                 << " (scripts/fetch-corpora fetches them; or set ZANDREL_PNGSUITE)"

TEST(PngCorpus, EveryKindReadsAsAnotherDecoderReadsIt)
{
    const std::vector<fs::path> files = corpusPictures();
    SKIP_WITHOUT_CORPUS(files);
    if (!testsupport::hostToolRuns("/usr/bin/python3") || !testsupport::hostToolRuns("/usr/bin/pngtopam"))
        GTEST_SKIP() << "the reference decoder needs python3-pil and netpbm, on the machine that runs it";
    const std::vector<Reference> references = referencePixels(files);
    // The parser stops early on bad output, so a count mismatch here means the reference run
    // failed partway through.
    ASSERT_EQ(references.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        const picture::RgbaPicture ours = picture::DecodeForDisplay(testsupport::bytesIn(files[i]));
        EXPECT_EQ(ours.width, references[i].width);
        EXPECT_EQ(ours.height, references[i].height);
        // EXPECT_TRUE on == keeps a mismatch from printing every pixel byte, as EXPECT_EQ would.
        EXPECT_TRUE(ours.rgba == references[i].rgba);
    }
}

TEST(PngCorpus, EveryKindScrambledTwiceComesBack)
{
    const std::vector<fs::path> files = corpusPictures();
    SKIP_WITHOUT_CORPUS(files);
    std::set<std::pair<int, int>> kinds; // colour type and depth seen
    bool interlaced = false;
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<std::byte> file = testsupport::bytesIn(path);
        const picture::RgbaPicture plain = picture::DecodeForDisplay(file);
        const picture::JobResult once = scramble(file);
        const picture::JobResult twice = scramble(once.bytes);
        EXPECT_TRUE(picture::DecodeForDisplay(twice.bytes).rgba == plain.rgba);
        // Scrambling once must change the pixels, and scrambling the result again with the same
        // seed must restore them exactly.
        EXPECT_NE(picture::DecodeForDisplay(once.bytes).rgba, plain.rgba);

        // IHDR data starts at byte 16, after the 8-byte signature and the chunk's length and type;
        // within it, byte 8 is the bit depth, byte 9 the colour type and byte 12 the interlace
        // method.
        const auto* ihdr = reinterpret_cast<const unsigned char*>(file.data()) + 16;
        kinds.insert({ihdr[9], ihdr[8]});
        interlaced |= ihdr[12] != 0;
    }
    // The corpus holds what the reader must take: every colour type at every depth it allows.
    EXPECT_EQ(kinds, (std::set<std::pair<int, int>>{{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                                    {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}}));
    EXPECT_TRUE(interlaced);
}

TEST(PngCorpus, BrokenFilesThatCrashedDecodersAreRefusedInTheSystemsWords)
{
    std::vector<fs::path> files;
    std::error_code ec;
    // A missing crashers folder leaves the list empty through the error code, and the test skips.
    for (const auto& entry : fs::directory_iterator(corpusFolder() / "testpngs" / "crashers", ec))
        files.push_back(entry.path());
    if (files.empty())
        GTEST_SKIP() << "libpng's broken test pictures not found under " << corpusFolder();
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        // Each broken file must end in a PictureError; any other exception type, or a crash, fails
        // the test.
        EXPECT_THROW(scramble(testsupport::bytesIn(file)), picture::PictureError);
    }
}

// ---- writing and reading back ----

struct RoundTripCase {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    bool alpha;
    picture::PngPacking packing;
};

class PngRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PngRoundTrip, WhatIsWrittenReadsBackWordForWord)
{
    const RoundTripCase& c = GetParam();
    // The words are random, so every bit of every channel is exercised, alpha included.
    std::vector<std::uint32_t> words(std::size_t(c.width) * c.height);
    std::mt19937 noise(7);
    for (std::uint32_t& word : words)
        word = noise();
    std::vector<std::byte> file;
    // The writer pushes its output through the callback, which appends it to `file`.
    picture::PngWriter writer([&](std::span<const std::byte> bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); },
                              c.width, c.height, c.alpha, {}, c.packing);
    writer.writeRows(words.data(), c.height);
    writer.finish();

    std::size_t at = 0;
    // The source callback copies up to the requested size and returns the count, which reaches 0
    // at the end of the file.
    picture::PngReader reader([&](std::span<std::byte> into) {
        const std::size_t count = std::min(into.size(), file.size() - at);
        std::memcpy(into.data(), file.data() + at, count);
        at += count;
        return count;
    });
    EXPECT_EQ(reader.info().alpha, c.alpha);
    std::vector<std::uint32_t> back(words.size());
    // In two pieces, as the job reads blocks of rows.
    reader.readRows(back.data(), c.height / 2);
    // With a height of 5 this reads 2 rows and then 3; with a height of 1 the first call asks for
    // 0 rows.
    reader.readRows(back.data() + std::size_t(c.height / 2) * c.width, c.height - c.height / 2);
    reader.finish();
    for (std::uint32_t& word : words)
        word = c.alpha ? word : (word | 0xFF000000u); // without alpha the reader says opaque
    EXPECT_TRUE(back == words);
}

INSTANTIATE_TEST_SUITE_P(Cases, PngRoundTrip,
                         testing::Values(RoundTripCase{"OnePixel", 1, 1, false, picture::PngPacking::Compress},
                                         RoundTripCase{"OddRgb", 37, 5, false, picture::PngPacking::Compress},
                                         RoundTripCase{"OddRgba", 37, 5, true, picture::PngPacking::Compress},
                                         RoundTripCase{"StoredRgb", 300, 70, false, picture::PngPacking::Store},
                                         RoundTripCase{"StoredRgba", 300, 70, true, picture::PngPacking::Store}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngPacking, NoiseIsStoredAndPicturesAreCompressed)
{
    const std::uint32_t width = 256;
    // A 256-wide, 64-row sample of each kind: random noise, a smooth gradient, a pixel
    // checkerboard and a single flat colour.
    std::vector<std::uint32_t> noise(width * 64), gradient(width * 64), dithered(width * 64), flat(width * 64, 0x123456);
    std::mt19937 random(1);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        noise[i] = random();
        const std::uint32_t x = std::uint32_t(i % width), y = std::uint32_t(i / width);
        gradient[i] = x << 16 | y << 8 | ((x + y) & 0xFF);
        dithered[i] = ((x ^ y) & 1) != 0 ? 0xFFFFFF : 0;
    }
    EXPECT_EQ(picture::PackingFor(noise, width), picture::PngPacking::Store);
    EXPECT_EQ(picture::PackingFor(gradient, width), picture::PngPacking::Compress);
    EXPECT_EQ(picture::PackingFor(dithered, width), picture::PngPacking::Compress);
    EXPECT_EQ(picture::PackingFor(flat, width), picture::PngPacking::Compress);
    // Too little to tell: compressed.
    EXPECT_EQ(picture::PackingFor(std::span(noise).first(40), 8), picture::PngPacking::Compress);
}

TEST(PngSize, AScrambledPictureIsStoredAndARestoredOneCompressed)
{
    // A smooth picture that zlib packs well.
    const std::uint32_t width = 512, height = 256;
    // The raw rows are packed with zlibStored, uncompressed, so the plain file's own size says
    // nothing about how well it compresses.
    const PngData raw = testsupport::pngScanlines(width * 3, height, [](std::size_t b, std::size_t y) {
        return (b / 3 + y) / 4 + (b % 3) * 40;
    });
    const PngData plain = testsupport::pngFile(testsupport::pngHeader(width, height, 8, 2), {}, testsupport::zlibStored(raw));
    const picture::JobResult hidden = scramble(bytesOf(plain));
    const picture::JobResult restored = scramble(hidden.bytes);
    const std::size_t rawRgb = std::size_t(width) * height * 3;
    // rawRgb = 512 × 256 × 3 = 393216; the scrambled file may exceed it by at most 1 percent (3932
    // bytes), while the restored one must come in under 39321.
    EXPECT_LE(hidden.bytes.size(), rawRgb + rawRgb / 100);
    EXPECT_LT(restored.bytes.size(), rawRgb / 10);
    EXPECT_TRUE(picture::DecodeForDisplay(restored.bytes).rgba == picture::DecodeForDisplay(bytesOf(plain)).rgba);
}

// ---- one picture, one set of keys ----

TEST(PngKeys, APictureScrambledAsPngMeetsTheKeysOfTheBmpRoad)
{
    // The same picture as a bottom-up and a top-down 24-bit BMP and as a PNG.
    const int width = 29, height = 11;
    auto colour = [](int x, int y) { return std::uint32_t((x * 9 + y * 40) & 0xFF) << 16 | std::uint32_t((x * y) & 0xFF) << 8 | std::uint32_t(x + y); };
    std::vector<std::vector<std::uint32_t>> topRows(height, std::vector<std::uint32_t>(width));
    PngData rows;
    // Each PNG row begins with filter byte 0 and then R, G, B taken from bits 16, 8 and 0 of the
    // colour, while topRows holds the same colours as words.
    for (int y = 0; y < height; ++y) {
        rows.push_back(0);
        for (int x = 0; x < width; ++x) {
            topRows[y][x] = colour(x, y);
            rows.push_back(static_cast<unsigned char>(colour(x, y) >> 16));
            rows.push_back(static_cast<unsigned char>(colour(x, y) >> 8));
            rows.push_back(static_cast<unsigned char>(colour(x, y)));
        }
    }
    testsupport::BmpFile topDownFile;
    topDownFile.width = width;
    // A negative height marks the top-down BMP; the bottom-up copy stores the same rows in
    // reverse.
    topDownFile.height = -height;
    topDownFile.pixels = testsupport::packRows(topRows, 24);
    testsupport::BmpFile bottomUpFile = topDownFile;
    bottomUpFile.height = height;
    bottomUpFile.pixels = testsupport::packRows({topRows.rbegin(), topRows.rend()}, 24);
    const std::vector<std::byte> bottomUp = bottomUpFile.build(), topDown = topDownFile.build();
    const PngData png = testsupport::pngFile(testsupport::pngHeader(width, height, 8, 2), {}, testsupport::zlibStored(rows));

    // The window's road: read, 32 bits, scramble, save.
    picture::TBitmap window;
    window.ReadBmp(bottomUp);
    window.SetDepth32();
    // The window path works on 32-bit pixels, so SetDepth32 has to come before ScramblePicture.
    scrambler::ScramblePicture(window.Pixels(), 0x1234);
    const std::vector<std::byte> windowSaved = window.WriteBmp();

    // Both BMP row orders, scrambled straight to PNG with the same seed, must decode to the same
    // pixels as the window's saved file.
    for (const std::vector<std::byte>* bmp : {&bottomUp, &topDown}) {
        const picture::JobResult asPng = scramble(*bmp, picture::ImageFormat::Png, 0x1234);
        EXPECT_TRUE(picture::DecodeForDisplay(asPng.bytes).rgba == picture::DecodeForDisplay(windowSaved).rgba);
    }
    const picture::JobResult fromPng = scramble(bytesOf(png), picture::ImageFormat::Bmp, 0x1234);
    // From a PNG input, the BMP output must match the window's file byte for byte, not just pixel
    // for pixel.
    EXPECT_TRUE(fromPng.bytes == windowSaved);
    // And back: the window's scrambled file, as a PNG, restores to the picture.
    const picture::JobResult restored = scramble(windowSaved, picture::ImageFormat::Png, 0x1234);
    EXPECT_TRUE(picture::DecodeForDisplay(restored.bytes).rgba == picture::DecodeForDisplay(bytesOf(png)).rgba);
}

TEST(PngKeys, AlphaAndTheFourthByteNeverChange)
{
    const PngData raw = testsupport::pngScanlines(4 * 16, 8, [](std::size_t b, std::size_t y) { return b * 5 + y * 3; });
    // Colour type 6 is 8-bit RGBA, so each row carries 16 × 4 = 64 bytes, matching the scanline
    // width passed to pngScanlines.
    const PngData rgba = testsupport::pngFile(testsupport::pngHeader(16, 8, 8, 6), {}, testsupport::zlibStored(raw));
    const picture::RgbaPicture before = picture::DecodeForDisplay(bytesOf(rgba));
    const picture::JobResult hidden = scramble(bytesOf(rgba));
    EXPECT_EQ(chunkTypes(hidden.bytes).front(), "IHDR");
    const picture::RgbaPicture after = picture::DecodeForDisplay(hidden.bytes);
    // Index 3, and every fourth byte after it, is an alpha value; each one must survive scrambling
    // unchanged, while the colour bytes must change.
    for (std::size_t i = 3; i < before.rgba.size(); i += 4)
        ASSERT_EQ(after.rgba[i], before.rgba[i]) << i;
    EXPECT_NE(after.rgba, before.rgba);
    // Into a BMP, alpha is the fourth byte, kept.
    const picture::JobResult asBmp = scramble(bytesOf(rgba), picture::ImageFormat::Bmp);
    picture::TBitmap bitmap;
    bitmap.ReadBmp(asBmp.bytes);
    // A BMP output keeps alpha in the top byte of each 32-bit pixel word.
    EXPECT_EQ(bitmap.PixelRow(0)[0] >> 24, before.rgba[3]);
}

TEST(PngConvert, AWindowSavedBmpThroughPngAndBackIsTheSameFile)
{
    std::vector<std::vector<std::uint32_t>> rows(7, std::vector<std::uint32_t>(13));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 13; ++x)
            rows[y][x] = std::uint32_t(x * 19 + y * 77) * 2654435761u >> 8;
    testsupport::BmpFile bmp;
    bmp.width = 13;
    bmp.height = 7;
    bmp.pixels = testsupport::packRows(rows, 24);
    picture::TBitmap window;
    window.ReadBmp(bmp.build());
    window.SetDepth32();
    scrambler::ScramblePicture(window.Pixels());
    const std::vector<std::byte> saved = window.WriteBmp();

    // Convert alone, without scrambling, turns the window's scrambled BMP into a PNG.
    const picture::JobResult png = job(saved, picture::JobKind::Convert, picture::ImageFormat::Png);
    EXPECT_EQ(png.format, picture::ImageFormat::Png);
    const auto* ihdr = reinterpret_cast<const unsigned char*>(png.bytes.data()) + 16;
    EXPECT_EQ(ihdr[8], 8);  // 8 bits
    EXPECT_EQ(ihdr[9], 2);  // RGB: a BMP's fourth byte is no alpha
    const picture::JobResult back = job(png.bytes, picture::JobKind::Convert, picture::ImageFormat::Bmp);
    // Converting back to BMP must reproduce the window's saved file exactly, so the PNG step loses
    // nothing.
    EXPECT_TRUE(back.bytes == saved);
}

// ---- chunks ----

TEST(PngChunks, ColourChunksTravelAndTextExifAndTimeStayBehind)
{
    PngData icc(300);
    for (std::size_t i = 0; i < icc.size(); ++i)
        icc[i] = static_cast<unsigned char>(i * 7);
    // An iCCP chunk is the profile name, a NUL, compression method 0 and the zlib-packed profile.
    PngData iccp = testsupport::asBytes("Our profile");
    iccp.push_back(0);
    iccp.push_back(0); // deflate
    const PngData packed = testsupport::zlibStored(icc);
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    // The test expects the reader to report this big-endian value as 45455.
    const PngData gama = {0, 0, 0xB1, 0x8F};
    PngData chrm;
    // Eight values in chunk order; the test later checks the first as whiteX and the last as
    // blueY.
    for (std::uint32_t v : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u})
        testsupport::appendU32(chrm, v);
    PngData phys;
    // Two 4-byte values and a 1-byte unit, checked back as 2835, 5670 and 1.
    testsupport::appendU32(phys, 2835);
    testsupport::appendU32(phys, 5670);
    phys.push_back(1);
    PngData time = {0x07, 0xEA, 12, 17, 10, 30, 0};
    PngData ztxt = testsupport::asBytes("Comment");
    ztxt.push_back(0);
    ztxt.push_back(0);
    const PngData zipped = testsupport::zlibStored(testsupport::asBytes("where it was taken"));
    ztxt.insert(ztxt.end(), zipped.begin(), zipped.end());
    PngData itxt = testsupport::asBytes("Title");
    for (int i = 0; i < 5; ++i)
        itxt.push_back(0); // keyword end, not compressed, method, no language, no translation
    const PngData title = testsupport::asBytes("my cat");
    itxt.insert(itxt.end(), title.begin(), title.end());

    const PngData input = testsupport::rgbPng(20, 10, {
        testsupport::pngChunk("gAMA", gama), testsupport::pngChunk("cHRM", chrm), testsupport::pngChunk("iCCP", iccp),
        testsupport::pngChunk("pHYs", phys), testsupport::pngChunk("tEXt", testsupport::asBytes("Author\0me")),
        testsupport::pngChunk("zTXt", ztxt), testsupport::pngChunk("iTXt", itxt),
        testsupport::pngChunk("eXIf", testsupport::asBytes("MM\0*\0\0\0\x08\0\0")), testsupport::pngChunk("tIME", time)});

    for (const picture::JobKind kind : {picture::JobKind::Scramble, picture::JobKind::Convert}) {
        const picture::JobResult out = job(bytesOf(input), kind, picture::ImageFormat::Png);
        const std::vector<std::string> types = chunkTypes(out.bytes);
        const std::set<std::string> present(types.begin(), types.end());
        // A set, so only which chunks are present is checked, not their order or count; texts,
        // Exif and time must all be dropped by both job kinds.
        EXPECT_EQ(present, (std::set<std::string>{"IHDR", "gAMA", "cHRM", "iCCP", "pHYs", "IDAT", "IEND"}));
        // The same chunk bytes, profile included (it may be packed anew).
        std::size_t at = 0;
        // Reading the output back shows that each colour chunk travelled with its value, and the
        // ICC profile must decompress to the same 300 bytes even if it was packed again.
        picture::PngReader reader([&](std::span<std::byte> into) {
            const std::size_t count = std::min(into.size(), out.bytes.size() - at);
            std::memcpy(into.data(), out.bytes.data() + at, count);
            at += count;
            return count;
        });
        const picture::PngColourChunks& chunks = reader.colourChunks();
        EXPECT_EQ(chunks.gamma, 45455u);
        ASSERT_TRUE(chunks.chromaticities);
        EXPECT_EQ(chunks.chromaticities->whiteX, 31270u);
        EXPECT_EQ(chunks.chromaticities->blueY, 6000u);
        ASSERT_TRUE(chunks.icc);
        EXPECT_EQ(chunks.icc->name, "Our profile");
        EXPECT_TRUE(chunks.icc->profile == std::vector<std::byte>(bytesOf(icc).begin(), bytesOf(icc).end()));
        ASSERT_TRUE(chunks.physicalSize);
        EXPECT_EQ(chunks.physicalSize->x, 2835u);
        EXPECT_EQ(chunks.physicalSize->y, 5670u);
        EXPECT_EQ(chunks.physicalSize->unit, 1);
        // No byte of the dropped texts is left anywhere in the file.
        const std::string text(reinterpret_cast<const char*>(out.bytes.data()), out.bytes.size());
        // Searches the raw output bytes for the text values, so a dropped chunk's data surviving
        // anywhere else in the file would also fail.
        for (const char* secret : {"Author", "my cat", "Comment", "where it was taken"})
            EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

TEST(PngChunks, SrgbTravelsAlone)
{
    const PngData input = testsupport::rgbPng(4, 4, {testsupport::pngChunk("sRGB", {0})});
    const picture::JobResult out = scramble(bytesOf(input));
    const std::vector<std::string> types = chunkTypes(out.bytes);
    // A vector, so the exact order and the absence of any other colour chunk are checked as well.
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "sRGB", "IDAT", "IEND"}));
}

// ---- broken files ----

struct HostileCase {
    // A finished file is wrapped by testsupport::kept, and a callable is stored as it is; the test
    // gets the bytes either way by calling file().
    HostileCase(const char* name, PngData file, std::string_view text)
        : name(name), file(testsupport::kept(std::move(file))), text(text)
    {
    }
    HostileCase(const char* name, testsupport::MadeOnUse<PngData> file, std::string_view text)
        : name(name), file(std::move(file)), text(text)
    {
    }

    const char* name;
    testsupport::MadeOnUse<PngData> file;
    std::string_view text;
};

PngData withByteFlipped(PngData file, std::size_t at)
{
    // XOR with a nonzero value, so the byte always changes.
    file[at] ^= 0x5A;
    return file;
}

std::vector<HostileCase> hostileCases()
{
    using namespace testsupport;
    namespace texts = picture::texts;
    const PngData good = rgbPng(8, 4);
    // `idat` is the offset of the IDAT type field.
    const std::size_t idat = std::string(good.begin(), good.end()).find("IDAT");
    const PngData raw = pngScanlines(24, 4, [](std::size_t b, std::size_t) { return b; });
    const PngData palette = pngChunk("PLTE", {255, 0, 0, 0, 255, 0});
    const PngData indices = pngScanlines(4, 2, [](std::size_t b, std::size_t) { return b == 2 ? 5 : 1; });
    // An empty IEND chunk, used to close the hand-built files below.
    const PngData end = pngChunk("IEND", {});
    PngData noData = pngSignature();
    for (const PngData& chunk : {pngHeader(8, 4, 8, 2), end})
        noData.insert(noData.end(), chunk.begin(), chunk.end());
    PngData dataFirst = pngSignature();
    for (const PngData& chunk : {pngChunk("IDAT", zlibStored(raw)), pngHeader(8, 4, 8, 2), end})
        dataFirst.insert(dataFirst.end(), chunk.begin(), chunk.end());
    // Pictures of a million pixels and more are read on a thread of their own, whose
    // failure must reach the job as a small picture's does.
    const auto big = [] { return rgbPng(1024, 1024); };
    PngData trailing = good;
    for (char c : std::string("and then some"))
        trailing.push_back(static_cast<unsigned char>(c));
    // Each case pairs a file with the exact error text every job combination must give.
    return {
        {"BadChecksumOfData", withByteFlipped(good, idat + 4 + (good.size() - idat - 4 - 12 - 4)), texts::PngChecksum},
        {"BadChecksumOfAText", pngFile(pngHeader(8, 4, 8, 2), {withByteFlipped(pngChunk("tEXt", asBytes("a\0b")), 12)}, zlibStored(raw)),
         texts::PngChecksum},
        {"BrokenDeflate", withByteFlipped(good, idat + 4), texts::PngCompressedData},
        {"CutInTheData", PngData(good.begin(), good.begin() + std::ptrdiff_t(idat + 30)), texts::ReadError},
        {"CutHalfWayThroughABigPicture", [big] {
             const PngData file = big();
             return PngData(file.begin(), file.begin() + std::ptrdiff_t(file.size() / 2));
         }, texts::ReadError},
        {"DataOfABigPictureChanged", [big] {
             PngData file = big();
             const std::size_t half = file.size() / 2;
             return withByteFlipped(std::move(file), half);
         }, texts::PngCompressedData},
        {"CutBeforeTheData", PngData(good.begin(), good.begin() + 33), texts::ReadError},
        {"NoData", noData, texts::InvalidPng},
        {"TooLittleData", pngFile(pngHeader(8, 5, 8, 2), {}, zlibStored(raw)), texts::PngCompressedData},
        {"DataBeforeTheHeader", dataFirst, texts::InvalidPng},
        {"WidthZero", pngFile(pngHeader(0, 4, 8, 2), {}, zlibStored({})), texts::InvalidPng},
        {"HeightZero", pngFile(pngHeader(8, 0, 8, 2), {}, zlibStored({})), texts::InvalidPng},
        {"WidthTwoToThe31", pngFile(pngHeader(0x80000000u, 1, 8, 2), {}, zlibStored({0})), texts::InvalidPng},
        {"HeightTwoToThe31", pngFile(pngHeader(1, 0x80000000u, 8, 2), {}, zlibStored({0})), texts::InvalidPng},
        {"MorePixelsThanTheLimit", [] { return pngFile(pngHeader(1 << 15, 1 << 14, 8, 2), {}, zlibZeros(1 << 20)); }, texts::PngTooLarge},
        {"WiderThanTheLimit", [] { return pngFile(pngHeader(picture::PngMaxSide + 1, 1, 8, 0), {}, zlibZeros(1 << 21)); }, texts::PngTooLarge},
        {"IndexPastThePalette", pngFile(pngHeader(4, 2, 8, 3), {palette}, zlibStored(indices)), texts::InvalidPng},
        {"IndexPastThePaletteInterlaced", pngFile(pngHeader(4, 2, 8, 3, 1), {palette},
                                                  zlibStored(pngScanlines(1, 2 + 1 + 1 + 1, [](std::size_t, std::size_t) { return 7; }))),
         texts::InvalidPng},
        {"TransparencyOfTheWrongLength", rgbPng(8, 4, {pngChunk("tRNS", {0, 1, 0, 2})}), texts::InvalidPng},
        {"TransparencyWithAlpha", pngFile(pngHeader(2, 1, 8, 6), {pngChunk("tRNS", {0, 0})}, zlibStored(PngData(9))),
         texts::InvalidPng},
        {"DecompressionBomb", [] { return pngFile(pngHeader(8, 4, 8, 2), {}, zlibZeros(std::size_t(1) << 30)); }, texts::PngCompressedData},
        {"TrailingGarbage", trailing, texts::InvalidPng},
        {"NoSignatureIsABrokenBmp", PngData(good.begin() + 1, good.end()), texts::InvalidBitmap},
    };
}

class PngHostile : public testing::TestWithParam<HostileCase> {};

TEST_P(PngHostile, EndsInTheSystemsWordsWhateverTheOutput)
{
    const HostileCase& c = GetParam();
    // The file is made once and reused by all four job runs below.
    const PngData file = c.file();
    for (const picture::ImageFormat output : {picture::ImageFormat::Png, picture::ImageFormat::Bmp}) {
        for (const picture::JobKind kind : {picture::JobKind::Scramble, picture::JobKind::Convert}) {
            try {
                job(bytesOf(file), kind, output);
                ADD_FAILURE() << "read without a failure";
            } catch (const picture::PictureError& e) {
                // Every output format and job kind must fail with the same text, so the error
                // comes from reading and not from the writer that was chosen.
                EXPECT_EQ(e.what(), std::string(c.text));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PngHostile, testing::ValuesIn(hostileCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
