/*
 * Tests that scrambling a picture XORs each word with keys from a freshly reseeded KeyStream,
 * taken in row order from the top row whether rows are stored top-down or bottom-up. Picture fills
 * a buffer with distinct words and gives both views over that same storage. The fast
 * ScramblePicture is checked against ScramblePictureReference. Other checks: a second pass
 * restores the words, one pass leaves the fourth byte alone, and XorKeys advances the state by
 * exactly as many draws as JumpAhead predicts.
 */
#include "scrambler/ScramblePicture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using scrambler::KeySeed;
using scrambler::KeyStream;
using scrambler::PicturePixels;
using scrambler::PixelKeyBound;

// A picture in memory with every word distinct, fourth bytes included.
struct Picture {
    Picture(std::uint32_t width, std::uint32_t height) : width(width), height(height), words(width * height)
    {
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<std::uint32_t>(i * 2654435761u + 0x9E3779B9u);
    }
    PicturePixels topDown() { return {words.data(), width, height, static_cast<std::ptrdiff_t>(width)}; }
    PicturePixels bottomUp()
    {
        // The bottom-up view starts at the last stored row and walks back with a negative stride;
        // for 5 × 3 that is data + 10 with stride -5. The height check stops (0 - 1) * width from
        // wrapping on an empty picture.
        std::uint32_t* top = words.data() + (height == 0 ? 0 : (height - 1) * width);
        return {top, width, height, -static_cast<std::ptrdiff_t>(width)};
    }

    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint32_t> words;
};

TEST(ScramblePicture, ThePlainLoopXorsTheKeysInRowOrderFromTheTop)
{
    // Key for (x, y) is the (y*W + x + 1)-th draw; on bottom-up storage row 0 is the last
    // stored row.
    for (bool bottomUp : {false, true}) {
        Picture picture(5, 3);
        const auto original = picture.words;
        const PicturePixels pixels = bottomUp ? picture.bottomUp() : picture.topDown();
        scrambler::ScramblePictureReference(pixels);
        KeyStream keys;
        keys.Reseed(KeySeed);
        for (std::uint32_t y = 0; y < 3; ++y) {
            // Row y of a bottom-up view is stored row 2 - y, so view row 0 meets the first five
            // draws.
            const std::uint32_t storedRow = bottomUp ? 2 - y : y;
            for (std::uint32_t x = 0; x < 5; ++x) {
                const std::uint32_t key = static_cast<std::uint32_t>(keys.DrawBelow(PixelKeyBound));
                const std::size_t i = storedRow * 5 + x;
                EXPECT_EQ(picture.words[i], original[i] ^ key) << "x " << x << " y " << y << " bottomUp " << bottomUp;
            }
        }
    }
}

TEST(ScramblePicture, MatchesTheReferenceLoopAtAwkwardSizes)
{
    // Widths of 0 and just below, at and above 8 and 32 make any blocked inner loop and its
    // leftover columns meet the reference.
    for (std::uint32_t width : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 17u, 31u, 32u, 33u, 70u}) {
        for (std::uint32_t height : {0u, 1u, 2u, 5u}) {
            Picture fast(width, height);
            Picture reference(width, height);
            scrambler::ScramblePicture(fast.bottomUp());
            scrambler::ScramblePictureReference(reference.bottomUp());
            ASSERT_EQ(fast.words, reference.words) << "width " << width << " height " << height;
        }
    }
}

TEST(ScramblePicture, TwoPassesRestoreEveryWordAndOneKeepsTheFourthByte)
{
    for (std::uint32_t width : {1u, 3u, 31u, 33u}) {
        Picture picture(width, 4);
        const auto original = picture.words;
        scrambler::ScramblePicture(picture.bottomUp());
        // Without a visible change after one pass, the restore check below would pass trivially.
        EXPECT_NE(picture.words, original) << "width " << width;
        for (std::size_t i = 0; i < original.size(); ++i)
            ASSERT_EQ(picture.words[i] & 0xFF000000u, original[i] & 0xFF000000u) << "word " << i;
        scrambler::ScramblePicture(picture.bottomUp());
        EXPECT_EQ(picture.words, original) << "width " << width;
    }
}

TEST(ScramblePicture, AnEmptyPictureChangesNothing)
{
    Picture picture(0, 0);
    scrambler::ScramblePicture(picture.topDown());
    Picture wide(4, 0);
    scrambler::ScramblePicture(wide.topDown());
    // A zero height with a nonzero width holds no words, so the call must touch no memory.
    EXPECT_TRUE(wide.words.empty());
}

TEST(ScramblePicture, KeysDependOnTheWidth)
{
    // Same 12 words as 6x2 and as 4x3: row-major order means the same word index meets
    // the same key, but a restore at the wrong size goes wrong as soon as the rows are
    // read in another order (bottom-up storage).
    Picture wide(6, 2);
    Picture narrow(4, 3);
    // Both pictures now hold the same 12 words and differ only in shape.
    narrow.words = wide.words;
    scrambler::ScramblePicture(wide.bottomUp());
    scrambler::ScramblePicture(narrow.bottomUp());
    EXPECT_NE(wide.words, narrow.words);
}

TEST(ScramblePicture, EachPassReseedsSoEqualPicturesMeetEqualKeys)
{
    Picture first(9, 3);
    Picture second(9, 3);
    scrambler::ScramblePicture(first.topDown());
    scrambler::ScramblePicture(second.topDown());
    EXPECT_EQ(first.words, second.words);
}

TEST(ScramblePicture, ConsumesExactlyWidthTimesHeightDraws)
{
    Picture picture(13, 7);
    KeyStream keys;
    keys.Reseed(KeySeed);
    // XorKeys returns the state after its draws, and 13 × 7 = 91 draws must land where a 91-step
    // jump does.
    const std::uint64_t end = scrambler::XorKeys(picture.words.data(), picture.words.size(), keys.state());
    EXPECT_EQ(end, scrambler::JumpAhead(13 * 7).apply(keys.state()));
}

TEST(ScramblePicture, AnotherSeedGivesOtherKeys)
{
    Picture a(8, 2);
    Picture b(8, 2);
    scrambler::ScramblePicture(a.topDown(), KeySeed);
    scrambler::ScramblePicture(b.topDown(), KeySeed + 1);
    EXPECT_NE(a.words, b.words);
}

} // namespace
