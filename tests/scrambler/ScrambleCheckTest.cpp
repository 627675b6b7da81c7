// The plain-or-scrambled check on pictures made here: flat colour, gradients, line art,
// screenshots, dithered 1-bit pictures, noise, tiny pictures; and the check's own limits.
// Real photographs and the public BMP suite are in tests/picture/ScrambleCheckFilesTest.cpp.

#include "scrambler/KeyStream.h"
#include "scrambler/PixelAreas.h"
#include "scrambler/ScrambleCheck.h"
#include "scrambler/ScramblePicture.h"
#include "support/CaseName.h"
#include "support/ScrambleVerdicts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using scrambler::KeyStream;
using scrambler::ScrambleState;
using testsupport::Telling;
using testsupport::WordPicture;

// Blue goes in the low byte, green in the next, red in bits 16 to 23, and the fourth byte stays
// zero; each channel is clamped to 0..255 so callers may pass sums such as 128 plus noise.
constexpr std::uint32_t word(int r, int g, int b)
{
    return std::uint32_t(std::clamp(b, 0, 255)) | std::uint32_t(std::clamp(g, 0, 255)) << 8 |
           std::uint32_t(std::clamp(r, 0, 255)) << 16;
}

// Calls at once per pixel in row-major, top-down order and stores the result at y * width + x.
WordPicture filled(std::uint32_t width, std::uint32_t height, const std::function<std::uint32_t(std::uint32_t, std::uint32_t)>& at)
{
    WordPicture picture{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            picture.words[std::size_t(y) * width + x] = at(x, y);
    return picture;
}

WordPicture flat(std::uint32_t width, std::uint32_t height, std::uint32_t colour)
{
    return filled(width, height, [&](auto, auto) { return colour; });
}

WordPicture gradient(std::uint32_t width, std::uint32_t height)
{
    return filled(width, height, [&](std::uint32_t x, std::uint32_t y) {
        // Red runs 0..255 across the columns and green down the rows; std::max(..., 1) keeps
        // one-column or one-row pictures from dividing by zero, e.g. width 1 gives red 0
        // everywhere.
        return word(int(x * 255 / std::max(width - 1, 1u)), int(y * 255 / std::max(height - 1, 1u)), 128);
    });
}

// Black lines and circles on white, one pixel wide.
WordPicture lineArt()
{
    WordPicture picture = flat(400, 300, word(255, 255, 255));
    // Points off the 400 by 300 canvas are dropped, so any circle reaching an edge is cut off
    // there.
    const auto plot = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < 400 && y < 300)
            picture.words[std::size_t(y) * 400 + x] = 0;
    };
    for (int i = 0; i < 12; ++i) {
        const int x0 = 20 + 30 * i, y0 = 10, x1 = 390 - 25 * i, y1 = 290;
        const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
        for (int s = 0; s <= steps; ++s)
            plot(x0 + (x1 - x0) * s / steps, y0 + (y1 - y0) * s / steps);
    }
    // Circles of radius 20, 37, ... 139 around (200, 150); 2000 steps of 0.00314 radians go about
    // once round.
    for (int r = 20; r < 140; r += 17)
        for (int a = 0; a < 2000; ++a)
            plot(int(200 + r * std::cos(a * 0.00314)), int(150 + r * std::sin(a * 0.00314)));
    return picture;
}

// A window on a desktop: title bar, menu, a text area with lines of glyph-like marks, buttons,
// all in a few flat colours.
WordPicture screenshot()
{
    // A fixed seed gives the same glyph layout on every run.
    std::mt19937 random(7);
    WordPicture picture = flat(1024, 768, word(58, 110, 165));
    // Fills the half-open rectangle [x0, x1) by [y0, y1).
    const auto box = [&](int x0, int y0, int x1, int y1, std::uint32_t colour) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                picture.words[std::size_t(y) * 1024 + x] = colour;
    };
    box(100, 80, 900, 700, word(240, 240, 240));
    box(100, 80, 900, 110, word(40, 60, 120));
    box(110, 140, 890, 620, word(255, 255, 255));
    for (int line = 0; line < 28; ++line) {
        int x = 120;
        while (x < 860) {
            const int glyph = 4 + int(random() % 6);
            if (random() % 6 != 0)
                box(x, 150 + line * 16, x + glyph, 150 + line * 16 + 9 + int(random() % 3), word(20, 20, 20));
            x += glyph + 2;
        }
    }
    for (int b = 0; b < 3; ++b)
        box(600 + 95 * b, 640, 680 + 95 * b, 670, word(210, 210, 210));
    return picture;
}

// A smooth picture brought to black and white by ordered (Bayer) dithering.
WordPicture orderedDither()
{
    static constexpr int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return filled(320, 240, [](std::uint32_t x, std::uint32_t y) {
        // Level rises from 0 at the top-left to 255 at the bottom-right, since 319 + 239 = 558;
        // level * 16 / 256 gives 0..15, and a pixel is white where that beats the threshold for
        // its place in the 4 by 4 tile.
        const int level = int((x + y) * 255 / 558);
        return level * 16 / 256 > bayer[y % 4][x % 4] ? word(255, 255, 255) : word(0, 0, 0);
    });
}

// A radial gradient brought to black and white by error diffusion (Floyd-Steinberg).
WordPicture diffusionDither()
{
    const int w = 300, h = 200;
    std::vector<double> level(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            level[std::size_t(y) * w + x] = 255.0 * std::hypot(x - 150, y - 100) / 180.0;
    WordPicture picture{std::uint32_t(w), std::uint32_t(h), std::vector<std::uint32_t>(level.size())};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double old = level[std::size_t(y) * w + x];
            // Each pixel is set to 0 or 255 at the threshold 128, and the rounding error is pushed
            // onto neighbours not yet visited, in sixteenths: 7 to the right, 3, 5 and 1 on the
            // row below.
            const double made = old < 128 ? 0 : 255;
            picture.words[std::size_t(y) * w + x] = made == 0 ? word(0, 0, 0) : word(255, 255, 255);
            const double error = old - made;
            const auto spread = [&](int dx, int dy, double part) {
                // dy is never negative, so only the left, right and bottom edges need checking;
                // shares falling off them are dropped.
                if (x + dx >= 0 && x + dx < w && y + dy < h)
                    level[std::size_t(y + dy) * w + x + dx] += error * part;
            };
            spread(1, 0, 7.0 / 16);
            spread(-1, 1, 3.0 / 16);
            spread(0, 1, 5.0 / 16);
            spread(1, 1, 1.0 / 16);
        }
    }
    return picture;
}

WordPicture noise(std::uint32_t width, std::uint32_t height, unsigned seed,
                  const std::function<std::uint32_t(std::mt19937&)>& pixel)
{
    // One generator, seeded per case, is drawn in pixel order, so each noise picture is the same
    // on every run.
    std::mt19937 random(seed);
    return filled(width, height, [&](auto, auto) { return pixel(random); });
}

// name names the test instance, make builds a fresh picture, and telling is the verdict strictness
// handed to expectToldApart.
struct MadeCase {
    const char* name;
    std::function<WordPicture()> make;
    Telling telling;
};

// In flat_black_with_fourth_bytes every colour byte is zero while the fourth byte carries x, so
// only the fourth byte varies.
const MadeCase madeCases[] = {
    {"flat_grey", [] { return flat(64, 64, word(128, 128, 128)); }, Telling::Clear},
    {"flat_colour", [] { return flat(300, 200, word(0x33, 0x66, 0xCC)); }, Telling::Clear},
    {"flat_black_with_fourth_bytes", [] { return filled(97, 31, [](auto x, auto) { return x << 24; }); }, Telling::Clear},
    {"gradient", [] { return gradient(256, 256); }, Telling::Clear},
    {"gradient_wide_and_low", [] { return gradient(5000, 3); }, Telling::Clear},
    {"gradient_one_column", [] { return gradient(1, 500); }, Telling::Clear},
    {"gradient_one_row", [] { return gradient(500, 1); }, Telling::Clear},
    {"line_art", lineArt, Telling::Clear},
    {"screenshot", screenshot, Telling::Clear},
    {"ordered_dither", orderedDither, Telling::Clear},
    {"diffusion_dither", diffusionDither, Telling::Clear},
    {"stripes_two_far_colours", [] { return filled(256, 64, [](auto x, auto) { return x % 2 ? word(0x80, 0, 0x80) : 0; }); }, Telling::Clear},
    // Noise that is the picture: bytes as random as the keys. Told apart only where the
    // noise keeps some pattern.
    {"noise_uniform_colour", [] { return noise(256, 256, 1, [](auto& r) { return std::uint32_t(r()) & 0xFFFFFF; }); }, Telling::UnsureAllowed},
    {"noise_uniform_grey", [] { return noise(256, 256, 2, [](auto& r) { const int v = int(r() % 256); return word(v, v, v); }); }, Telling::Clear},
    {"noise_black_and_white", [] { return noise(256, 256, 3, [](auto& r) { return r() % 2 ? word(255, 255, 255) : 0u; }); }, Telling::Clear},
    {"noise_salt_and_pepper_channels", [] { return noise(256, 256, 4, [](auto& r) { return word(r() % 2 * 255, r() % 2 * 255, r() % 2 * 255); }); }, Telling::Clear},
    {"noise_gaussian_on_grey", [] {
         // Normal spread of 40 around grey 128 for each channel, clamped to 0..255 by word.
         std::normal_distribution<double> spread(0, 40);
         return noise(256, 256, 5, [&](auto& r) { return word(int(128 + spread(r)), int(128 + spread(r)), int(128 + spread(r))); });
     }, Telling::UnsureAllowed}, // plain; its restore is a faint pattern, too faint to say scrambled
    {"tiny_1x1", [] { return flat(1, 1, word(10, 200, 30)); }, Telling::UnsureAllowed},
    {"tiny_2x2_flat", [] { return flat(2, 2, word(10, 200, 30)); }, Telling::Clear},
    {"tiny_2x2_four_colours", [] { return filled(2, 2, [](auto x, auto y) { return word(200 * x, 200 * y, 90); }); }, Telling::UnsureAllowed},
    {"tiny_3x3_flat", [] { return flat(3, 3, 0xFFFFFF); }, Telling::Clear},
    {"small_8x8_gradient", [] { return gradient(8, 8); }, Telling::Clear},
};

class MadePictures : public testing::TestWithParam<MadeCase> {};

TEST_P(MadePictures, AreToldPlainOrScrambledAndNeverTheWrongWay)
{
    // Builds the picture anew for each test and passes it with the case's telling and name.
    testsupport::expectToldApart(GetParam().make(), GetParam().telling, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(ScrambleCheck, MadePictures, testing::ValuesIn(madeCases), testsupport::nameOfCase<MadeCase>);

// Takes the picture by value so the caller's copy stays plain; the seed defaults to KeySeed, the
// seed the checks here are built with.
WordPicture scrambledCopy(WordPicture picture, std::uint32_t seed = scrambler::KeySeed)
{
    scrambler::ScramblePicture(picture.pixels(), seed);
    return picture;
}

TEST(ScrambleCheck, KeysLookRandomAtEveryWidthSoFlatPicturesScrambleToNoise)
{
    // Keys W draws apart meet as vertical neighbours; powers of two are where a generator
    // of this kind could show its lattice.
    for (std::uint32_t width : {1u, 2u, 3u, 255u, 1024u, 4096u, 8192u, 16384u, 65536u, 100000u}) {
        // About 262144 pixels per picture, at least 2 rows so vertical neighbours exist and at
        // most 4096: width 1 gives 4096 rows, 1024 gives 256, 100000 gives 2.
        const std::uint32_t height = std::max<std::uint32_t>(2, std::min<std::uint32_t>(4096, 262144 / width));
        // XOR onto all-zero words leaves just the keys, so any pattern the check finds would come
        // from the keys themselves.
        WordPicture hidden = scrambledCopy(flat(width, height, 0));
        const auto evidence = scrambler::CheckScramble(hidden.pixels());
        EXPECT_FALSE(evidence.asIsStructured) << "width " << width << ": " << testsupport::describe(evidence);
        EXPECT_EQ(evidence.state, ScrambleState::Scrambled) << "width " << width << ": " << testsupport::describe(evidence);
    }
}

TEST(ScrambleCheck, APictureScrambledWithANeighbouringSeedIsNeverTakenForPlainOrForThisSeeds)
{
    // Seeds one bit or one power of two away, the likeliest to share part of their keys.
    std::vector<std::uint32_t> seeds;
    for (int bit = 0; bit < 32; ++bit) {
        // 64 seeds in all: each of the 32 bits of KeySeed flipped, and each power of two added.
        seeds.push_back(scrambler::KeySeed ^ (1u << bit));
        seeds.push_back(scrambler::KeySeed + (1u << bit));
    }
    for (std::uint32_t width : {3u, 256u, 1000u, 4096u}) {
        // 131072 pixels per picture; e.g. width 3 gives 43690 rows.
        const std::uint32_t height = 131072 / width;
        for (const WordPicture& picture : {flat(width, height, word(90, 90, 90)), gradient(width, height)}) {
            for (const std::uint32_t seed : seeds) {
                WordPicture hidden = scrambledCopy(picture, seed);
                const auto evidence = scrambler::CheckScramble(hidden.pixels());
                // Unsure is required: a neighbouring seed's output must be taken neither for plain
                // nor for this seed's scramble.
                EXPECT_EQ(evidence.state, ScrambleState::Unsure)
                    << "width " << width << " seed " << seed << ": " << testsupport::describe(evidence);
            }
        }
    }
}

TEST(ScrambleCheck, RandomBytesShowNoPatternAtAnySampleSize)
{
    std::mt19937 random(11);
    for (std::uint64_t count : {1u, 2u, 6u, 10u, 100u, 1000u, 10000u, 100000u, 1000000u}) {
        // The histogram counts how many of count random bytes fell on each value.
        std::array<std::uint64_t, 256> histogram{};
        for (std::uint64_t i = 0; i < count; ++i)
            ++histogram[random() % 256];
        const auto figures = scrambler::JudgeDifferences(histogram);
        EXPECT_EQ(figures.count, count);
        EXPECT_FALSE(figures.structured) << count << " bytes, entropy " << figures.entropy;
        // The shortfall must stay below 0.1 at every size, from a single byte to a million.
        EXPECT_LT(figures.shortfall, 0.1) << count << " bytes, entropy " << figures.entropy;
    }
}

TEST(ScrambleCheck, BytesPiledOnOneValueArePatternOnceThereAreEnoughOfThem)
{
    // A chance below 1e-12 for random bytes: six bytes on one value of 256 are not enough
    // with the union over values (256 * 256^-6 = 9e-13 is, just), five are not.
    for (const auto& [count, structured] : {std::pair{5u, false}, std::pair{6u, true}, std::pair{1000u, true}}) {
        std::array<std::uint64_t, 256> histogram{};
        // Every byte on one value, 77.
        histogram[77] = count;
        EXPECT_EQ(scrambler::JudgeDifferences(histogram).structured, structured) << count << " bytes";
    }
}

// A plain picture given row by row and never held: a smooth colour field.
std::uint32_t fieldPixel(std::uint32_t x, std::uint32_t y)
{
    // Channels change only every 33, 51, 64 or 97 pixels, so neighbours are mostly equal; each
    // pixel is computed from its coordinates, so the 16384-square picture is never held.
    return word(int((x / 64 + y / 97) % 256), int((x / 33) % 256), int((y / 51) % 256));
}

TEST(ScrambleCheck, AHugePictureIsJudgedFromABoundedSampleOfItsRows)
{
    const std::uint32_t size = 16384;
    for (const bool hidden : {false, true}) {
        // rows() lists the rows the check asks for, before any row is given.
        scrambler::ScrambleCheck check(scrambler::AreaSet::Whole(size, size), scrambler::KeySeed);
        const auto rows = check.rows();
        ASSERT_FALSE(rows.empty());
        // The sample stays within twice CheckMaxRowPairs rows and twice CheckSamplePixels pixels,
        // however large the picture.
        EXPECT_LE(rows.size(), 2 * scrambler::CheckMaxRowPairs);
        EXPECT_LE(rows.size() * std::uint64_t(check.columns().end - check.columns().begin), 2 * scrambler::CheckSamplePixels);
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end()));
        EXPECT_GT(rows.back() - rows.front(), size / 2) << "the sample spreads over the picture";

        KeyStream keys;
        keys.Reseed(scrambler::KeySeed);
        std::vector<std::uint32_t> row(size);
        for (const std::uint32_t y : rows) {
            for (std::uint32_t x = 0; x < size; ++x)
                row[x] = fieldPixel(x, y);
            if (hidden)
                scrambler::XorKeys(row.data(), size, scrambler::JumpAhead(std::uint64_t(y) * size).apply(keys.state()));
            check.AddRow(y, row.data());
        }
        const auto evidence = check.Result();
        EXPECT_EQ(evidence.state, hidden ? ScrambleState::Scrambled : ScrambleState::Plain) << testsupport::describe(evidence);
        // Each sampled row counts at its full width, so here the column window covers all 16384
        // columns.
        EXPECT_EQ(evidence.pixelsSampled, rows.size() * std::uint64_t(size));
    }
}

TEST(ScrambleCheck, AVeryWidePictureIsReadInAWindowOfColumns)
{
    // A million-wide picture gets a column window exactly CheckMaxColumns wide, and at least two
    // rows even though it is only 3 tall.
    scrambler::ScrambleCheck check(scrambler::AreaSet::Whole(1000000, 3), scrambler::KeySeed);
    EXPECT_EQ(check.columns().end - check.columns().begin, scrambler::CheckMaxColumns);
    EXPECT_GE(check.rows().size(), 2u);
}

TEST(ScrambleCheck, RowsPastTheReachAreNeverAskedFor)
{
    // The third argument bounds the rows asked for: all lie below 700; a bound of 0 asks for none,
    // and an empty AreaSet samples nothing and gives Unsure.
    scrambler::ScrambleCheck check(scrambler::AreaSet::Whole(4000, 100000), scrambler::KeySeed, 700);
    ASSERT_FALSE(check.rows().empty());
    EXPECT_LT(check.rows().back(), 700u);
    EXPECT_GT(check.rows().size(), 4u);
    EXPECT_TRUE(scrambler::ScrambleCheck(scrambler::AreaSet::Whole(10, 10), scrambler::KeySeed, 0).rows().empty());
    const auto nothing = scrambler::ScrambleCheck(scrambler::AreaSet(), scrambler::KeySeed).Result();
    EXPECT_EQ(nothing.state, ScrambleState::Unsure);
    EXPECT_EQ(nothing.pixelsSampled, 0u);
}

TEST(ScrambleCheck, RowsOutOfTheListOrOutOfOrderAreIgnored)
{
    WordPicture picture = screenshot();
    scrambler::ScrambleCheck check(scrambler::AreaSet::Whole(picture.width, picture.height), scrambler::KeySeed);
    // Seed 99 rather than KeySeed, so these rows are noise to the check.
    WordPicture noise = scrambledCopy(picture, 99);
    const auto asked = check.rows();
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const bool wanted = std::find(asked.begin(), asked.end(), y) != asked.end();
        // Rows asked for get the plain picture and all others noise; a Plain verdict shows the
        // others were dropped.
        check.AddRow(y, (wanted ? picture : noise).pixels().Row(y));
    }
    EXPECT_EQ(check.Result().state, ScrambleState::Plain) << "rows not asked for were taken: " << testsupport::describe(check.Result());

    scrambler::ScrambleCheck fresh(scrambler::AreaSet::Whole(picture.width, picture.height), scrambler::KeySeed);
    for (const std::uint32_t y : fresh.rows()) {
        // Row y + 1 is given as noise before row y; std::min keeps the last row's index inside the
        // picture.
        fresh.AddRow(y + 1, noise.pixels().Row(std::min(y + 1, picture.height - 1)));
        fresh.AddRow(y, picture.pixels().Row(y));
    }
    EXPECT_EQ(fresh.Result().state, ScrambleState::Plain) << testsupport::describe(fresh.Result());
}

TEST(ScrambleCheck, AreasAreJudgedOnTheirOwnWithTheWholePassKeys)
{
    // A screenshot with a strip hidden, as a region scramble leaves it.
    WordPicture picture = screenshot();
    const scrambler::PixelArea strip{300, 200, 400, 120};
    // {&strip, 1} passes the single strip as a one-area span.
    const scrambler::AreaSet stripSet(picture.width, picture.height, {&strip, 1});
    scrambler::ScrambleAreas(picture.pixels(), stripSet);

    // Judged only over the strip, the picture is Scrambled; the same-sized area above it is Plain,
    // and the whole picture, part of each, is Unsure.
    EXPECT_EQ(scrambler::CheckScramble(picture.pixels(), stripSet).state, ScrambleState::Scrambled);
    const scrambler::PixelArea above{300, 20, 400, 120};
    EXPECT_EQ(scrambler::CheckScramble(picture.pixels(), scrambler::AreaSet(picture.width, picture.height, {&above, 1})).state,
              ScrambleState::Plain);
    const auto whole = scrambler::CheckScramble(picture.pixels());
    EXPECT_EQ(whole.state, ScrambleState::Unsure) << "part hidden, part not: " << testsupport::describe(whole);
}

} // namespace
