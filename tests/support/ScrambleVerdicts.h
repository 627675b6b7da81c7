#pragma once

// Labelled pictures for the plain-or-scrambled check: what a picture truly is, which answers
// are right for it, and a check that runs one picture through every way it can be handed in
// (as is, scrambled with the seed, scrambled with other seeds).

#include "scrambler/KeyStream.h"
#include "scrambler/PicturePixels.h"
#include "scrambler/ScrambleCheck.h"
#include "scrambler/ScramblePicture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// What the check may answer for a plain picture: Plain, or Unsure too where the picture
// cannot be told from noise (noise itself, a single pixel).
enum class Telling { Clear, UnsureAllowed };

struct WordPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> words; // top-down

    scrambler::PicturePixels pixels() { return {words.data(), width, height, std::ptrdiff_t(width)}; }
};

inline std::string describe(const scrambler::ScrambleEvidence& e)
{
    static const char* const kinds[] = {"horizontal", "vertical", "across"};
    std::ostringstream out;
    out << scrambler::ScrambleStateName(e.state) << " from " << e.pixelsSampled << " pixels;";
    for (int side = 0; side < 2; ++side) {
        out << (side == 0 ? " as is:" : " restored:");
        const auto& figures = side == 0 ? e.asIs : e.restored;
        for (std::size_t k = 0; k < scrambler::DifferenceKinds; ++k)
            out << ' ' << kinds[k] << ' ' << figures[k].entropy << " bits/" << figures[k].count << " G "
                << figures[k].gStatistic << " short " << figures[k].shortfall << (figures[k].structured ? "*" : "");
    }
    return out.str();
}

// Seeds other than KeySeed that a picture may have been scrambled with, chosen to include
// neighbours of KeySeed in value and in bits.
inline const std::vector<std::uint32_t>& otherSeeds()
{
    static const std::vector<std::uint32_t> seeds = {scrambler::KeySeed ^ 1u, scrambler::KeySeed - 1u,
                                                     scrambler::KeySeed ^ 0x80000000u, scrambler::KeySeed + 0x01000000u,
                                                     0u, 0xFFFFFFFFu, 12345u};
    return seeds;
}

// A plain picture: as is it must be Plain (or Unsure where allowed); scrambled with KeySeed,
// Scrambled (or Unsure where allowed); scrambled with another seed never Plain. Never a
// swapped answer.
inline void expectToldApart(WordPicture picture, Telling telling, const std::string& name)
{
    using scrambler::ScrambleState;
    SCOPED_TRACE(name + " (" + std::to_string(picture.width) + " x " + std::to_string(picture.height) + ")");
    const bool unsureAllowed = telling == Telling::UnsureAllowed;

    const auto plain = scrambler::CheckScramble(picture.pixels());
    if (unsureAllowed)
        EXPECT_NE(plain.state, ScrambleState::Scrambled) << "as is: " << describe(plain);
    else
        EXPECT_EQ(plain.state, ScrambleState::Plain) << "as is: " << describe(plain);

    WordPicture hidden = picture;
    scrambler::ScramblePicture(hidden.pixels());
    const auto scrambled = scrambler::CheckScramble(hidden.pixels());
    if (unsureAllowed)
        EXPECT_NE(scrambled.state, ScrambleState::Plain) << "scrambled: " << describe(scrambled);
    else
        EXPECT_EQ(scrambled.state, ScrambleState::Scrambled) << "scrambled: " << describe(scrambled);

    for (const std::uint32_t seed : otherSeeds()) {
        WordPicture other = picture;
        scrambler::ScramblePicture(other.pixels(), seed);
        const auto elsewhere = scrambler::CheckScramble(other.pixels());
        EXPECT_EQ(elsewhere.state, ScrambleState::Unsure)
            << "scrambled with seed " << seed << ", checked with the built-in one: " << describe(elsewhere);
    }
}

} // namespace testsupport
