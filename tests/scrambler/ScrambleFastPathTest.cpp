/*
 * Every scramble path this processor runs must give exactly the words and end key state of one key
 * drawn per pixel. XorKeysWith is checked on raw words with guard words around them, at many
 * counts, offsets and start states; ScramblePictureWith is checked against
 * ScramblePictureReference on every small size in four storage layouts, with thread counts that
 * cut rows mid-way, and on a two-million-pixel picture. The returned state must equal JumpAhead
 * over the pixel count from the start state. Paths the processor lacks must be refused with
 * std::invalid_argument, and the thread count chosen must follow picture size and cores.
 */
#include "scrambler/ScramblePicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace scrambler {

// Names the path in a failure message instead of its bytes.
void PrintTo(ScramblePath path, std::ostream* out)
{
    *out << ScramblePathName(path);
}

} // namespace scrambler

namespace {

using scrambler::JumpAhead;
using scrambler::KeySeed;
using scrambler::KeyStream;
using scrambler::PicturePixels;
using scrambler::PixelKeyBound;
using scrambler::ScramblePath;

// Padded layouts leave Padding extra words after each row, which must stay unchanged.
enum class Storage { TopDown, BottomUp, PaddedTopDown, PaddedBottomUp };

const char* storageName(Storage storage)
{
    switch (storage) {
    case Storage::TopDown:
        return "top-down";
    case Storage::BottomUp:
        return "bottom-up";
    case Storage::PaddedTopDown:
        return "padded top-down";
    case Storage::PaddedBottomUp:
        return "padded bottom-up";
    }
    // Reached only by a value outside the four enumerators.
    return "?";
}

// A picture in memory with every word distinct, fourth bytes and row padding included; the
// padding words lie between rows and must come out untouched.
struct Picture {
    static constexpr std::uint32_t Padding = 5;

    // stride is width + Padding for the padded layouts and width otherwise; words holds stride *
    // height, padding included.
    Picture(std::uint32_t width, std::uint32_t height, Storage storage)
        : width(width), height(height), storage(storage),
          stride(storage == Storage::PaddedTopDown || storage == Storage::PaddedBottomUp ? width + Padding : width),
          words(std::size_t{stride} * height)
    {
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<std::uint32_t>(i * 2654435761u + 0x9E3779B9u);
    }

    PicturePixels pixels()
    {
        const bool bottomUp = storage == Storage::BottomUp || storage == Storage::PaddedBottomUp;
        if (!bottomUp)
            return {words.data(), width, height, static_cast<std::ptrdiff_t>(stride)};
        // With height 0 the pointer stays at the start of the empty vector rather than stepping
        // back before it.
        std::uint32_t* top = words.data() + (height == 0 ? 0 : std::size_t{height - 1} * stride);
        return {top, width, height, -static_cast<std::ptrdiff_t>(stride)};
    }

    std::uint32_t width;
    std::uint32_t height;
    Storage storage;
    std::uint32_t stride;
    std::vector<std::uint32_t> words;
};

// The key state right after Reseed(seed), where a whole-picture pass starts.
std::uint64_t reseeded(std::uint32_t seed)
{
    KeyStream keys;
    keys.Reseed(seed);
    return keys.state();
}

std::string pathName(const testing::TestParamInfo<ScramblePath>& info)
{
    std::string name = scrambler::ScramblePathName(info.param);
    // Path names are stripped of '-', since gtest test names allow only letters, digits and
    // underscores.
    std::erase(name, '-');
    return name;
}

class ScrambleFastPath : public testing::TestWithParam<ScramblePath> {};

TEST_P(ScrambleFastPath, XorKeysMatchesOneDrawAtATimeAndTouchesNothingElse)
{
    // Counts around every lane and block size, from states that start the pass, wrap the
    // high half or sit anywhere; a start one word past alignment as well.
    const std::vector<std::uint64_t> starts = {reseeded(KeySeed), 0, 0xFFFFFFFFFFFFFFFFu, 0x0123456789ABCDEFu};
    std::vector<std::size_t> counts;
    for (std::size_t n = 0; n <= 100; ++n)
        counts.push_back(n);
    // Every count from 0 to 100, then counts around 128 and two larger ones that are not multiples
    // of common lane counts.
    counts.insert(counts.end(), {127, 128, 129, 1000, 4099});
    // Guard words on both sides catch any write before or after the range.
    constexpr std::size_t Guard = 40;
    for (std::uint64_t start : starts) {
        for (std::size_t count : counts) {
            // Offsets 1 and 3 start the range off alignment.
            for (std::size_t offset : {0u, 1u, 3u}) {
                std::vector<std::uint32_t> fast(Guard + offset + count + Guard);
                for (std::size_t i = 0; i < fast.size(); ++i)
                    fast[i] = static_cast<std::uint32_t>(i * 0x9E3779B1u);
                std::vector<std::uint32_t> expected = fast;
                KeyStream keys;
                keys.setState(start);
                for (std::size_t i = 0; i < count; ++i)
                    expected[Guard + offset + i] ^= static_cast<std::uint32_t>(keys.DrawBelow(PixelKeyBound));

                const std::uint64_t end = scrambler::XorKeysWith(GetParam(), fast.data() + Guard + offset, count, start);
                ASSERT_EQ(fast, expected) << "count " << count << " offset " << offset << " start " << start;
                ASSERT_EQ(end, keys.state()) << "count " << count << " start " << start;
                // The returned state must match both the stepped reference stream and
                // JumpAhead(count) from start.
                ASSERT_EQ(end, JumpAhead(count).apply(start)) << "count " << count;
            }
        }
    }
}

TEST_P(ScrambleFastPath, MatchesThePlainLoopAtEverySmallSizeAndLayout)
{
    for (Storage storage : {Storage::TopDown, Storage::BottomUp, Storage::PaddedTopDown, Storage::PaddedBottomUp}) {
        // Widths 0..70 and heights 0..5, so empty pictures and every remainder of small lane
        // counts occur.
        for (std::uint32_t width = 0; width <= 70; ++width) {
            for (std::uint32_t height = 0; height <= 5; ++height) {
                Picture reference(width, height, storage);
                scrambler::ScramblePictureReference(reference.pixels());
                for (unsigned threads : {1u, 2u, 3u}) {
                    Picture fast(width, height, storage);
                    const std::uint64_t end = scrambler::ScramblePictureWith(fast.pixels(), KeySeed, GetParam(), threads);
                    ASSERT_EQ(fast.words, reference.words) << storageName(storage) << " width " << width << " height "
                                                           << height << " threads " << threads;
                    ASSERT_EQ(end, JumpAhead(std::uint64_t{width} * height).apply(reseeded(KeySeed)))
                        << "width " << width << " height " << height << " threads " << threads;
                }
            }
        }
    }
}

TEST_P(ScrambleFastPath, ThreadsMayStartAndStopAnywhereInARow)
{
    // 37 * 23 words cut into 1 to 9 shares (and more shares than words on a tiny picture):
    // the cuts fall mid-row, and each share must start from its own first key.
    for (Storage storage : {Storage::TopDown, Storage::BottomUp, Storage::PaddedBottomUp}) {
        Picture reference(37, 23, storage);
        // 0xC0FFEE is a seed other than KeySeed, so the cut points are tested away from the
        // default stream.
        scrambler::ScramblePictureReference(reference.pixels(), 0xC0FFEE);
        for (unsigned threads = 1; threads <= 9; ++threads) {
            Picture fast(37, 23, storage);
            scrambler::ScramblePictureWith(fast.pixels(), 0xC0FFEE, GetParam(), threads);
            ASSERT_EQ(fast.words, reference.words) << storageName(storage) << " threads " << threads;
        }
    }
    Picture reference(5, 1, Storage::TopDown);
    scrambler::ScramblePictureReference(reference.pixels());
    Picture fast(5, 1, Storage::TopDown);
    // 64 threads on a 5-pixel picture: more shares than words.
    scrambler::ScramblePictureWith(fast.pixels(), KeySeed, GetParam(), 64);
    EXPECT_EQ(fast.words, reference.words);
}

TEST_P(ScrambleFastPath, MatchesThePlainLoopOnALargePicture)
{
    // Two million pixels, a width that is no multiple of any lane count: large enough for the
    // pass to share it out between threads on its own.
    constexpr std::uint32_t Width = 1999;
    constexpr std::uint32_t Height = 1031;
    for (Storage storage : {Storage::BottomUp, Storage::TopDown}) {
        Picture reference(Width, Height, storage);
        scrambler::ScramblePictureReference(reference.pixels());
        for (unsigned threads : {0u, 1u, 2u, 5u}) {
            Picture fast(Width, Height, storage);
            const std::uint64_t end = scrambler::ScramblePictureWith(fast.pixels(), KeySeed, GetParam(), threads);
            ASSERT_EQ(fast.words, reference.words) << storageName(storage) << " threads " << threads;
            EXPECT_EQ(end, JumpAhead(std::uint64_t{Width} * Height).apply(reseeded(KeySeed)));
        }
    }
}

// One instance per path AvailableScramblePaths reports, named by pathName.
INSTANTIATE_TEST_SUITE_P(EveryPathThisProcessorRuns, ScrambleFastPath,
                         testing::ValuesIn(scrambler::AvailableScramblePaths()), pathName);

TEST(ScramblePaths, PortableIsAlwaysThereAndTheBestComesLast)
{
    const std::vector<ScramblePath> paths = scrambler::AvailableScramblePaths();
    ASSERT_FALSE(paths.empty());
    // Portable must be listed first, and BestScramblePath must be the last one listed.
    EXPECT_EQ(paths.front(), ScramblePath::Portable);
    EXPECT_EQ(scrambler::BestScramblePath(), paths.back());
}

TEST(ScramblePaths, APathThisProcessorLacksIsRefusedNotRun)
{
    const std::vector<ScramblePath> available = scrambler::AvailableScramblePaths();
    bool refusedOne = false;
    for (ScramblePath path : {ScramblePath::Avx2, ScramblePath::Avx512}) {
        if (std::find(available.begin(), available.end(), path) != available.end())
            continue;
        std::uint32_t word = 0x12345678;
        // Both entry points must throw for a missing path, and the word must come out unchanged.
        EXPECT_THROW(scrambler::XorKeysWith(path, &word, 1, 0), std::invalid_argument);
        EXPECT_THROW(scrambler::ScramblePictureWith(PicturePixels(&word, 1, 1, 1), KeySeed, path, 1),
                     std::invalid_argument);
        EXPECT_EQ(word, 0x12345678u);
        refusedOne = true;
    }
    // When every path runs here there is nothing to refuse, so the test is skipped.
    if (!refusedOne)
        GTEST_SKIP() << "this processor runs every path";
}

TEST(ScrambleThreads, SmallPicturesStayOnOneThreadAndLargeOnesUseAtMostEveryCore)
{
    // Up to a million pixels the pass stays on one thread.
    for (std::uint64_t pixels : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{640} * 480, std::uint64_t{1000} * 1000})
        EXPECT_EQ(scrambler::ScrambleThreadsFor(pixels), 1u) << pixels << " pixels";
    // std::thread::hardware_concurrency may return 0, so the count is at least 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned large = scrambler::ScrambleThreadsFor(std::uint64_t{8192} * 8192);
    EXPECT_GE(large, 1u);
    EXPECT_LE(large, cores);
    // An 8192-square picture uses more than one thread exactly when there is more than one core.
    EXPECT_EQ(large > 1, cores > 1) << "a 256 MiB picture is worth a second core when there is one";
}

} // namespace
