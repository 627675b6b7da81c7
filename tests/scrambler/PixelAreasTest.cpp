// Region scrambles: inside an area each pixel gets the key the whole-picture pass gives it,
// outside nothing changes, overlaps change a pixel once, and clipping keeps what is inside.

#include "scrambler/KeyStream.h"
#include "scrambler/PixelAreas.h"
#include "scrambler/ScramblePicture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using scrambler::AreaSet;
using scrambler::Clipping;
using scrambler::ColumnSpan;
using scrambler::PixelArea;

struct Picture {
    // Each word is computed from its index alone, so two pictures of the same size start with
    // identical words and one can serve as the untouched original for another.
    Picture(std::uint32_t width, std::uint32_t height) : width(width), height(height), words(std::size_t(width) * height)
    {
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<std::uint32_t>(i * 2654435761u + 0x9E3779B9u);
    }
    // Picture row y is stored row y (top-down) or height - 1 - y (bottom-up).
    scrambler::PicturePixels pixels(bool bottomUp)
    {
        if (!bottomUp)
            return {words.data(), width, height, std::ptrdiff_t(width)};
        // For bottom-up storage the view starts at the last stored row and steps back by a
        // negative stride, so view row 0 is memory row height - 1.
        return {words.data() + std::size_t(height - 1) * width, width, height, -std::ptrdiff_t(width)};
    }
    std::uint32_t at(std::uint32_t x, std::uint32_t y, bool bottomUp) const
    {
        // Reads by picture coordinates, mapping y the same way pixels() does, so results from the
        // two storage orders can be compared directly.
        return words[std::size_t(bottomUp ? height - 1 - y : y) * width + x];
    }

    std::uint32_t width;
    std::uint32_t height;
    std::vector<std::uint32_t> words;
};

// True when (x, y) lies in at least one area; the form x - a.x < a.width avoids adding x + width,
// which could wrap for huge areas, and an area running past the picture counts all its in-picture
// pixels.
bool inAny(const std::vector<PixelArea>& areas, std::uint32_t x, std::uint32_t y)
{
    for (const PixelArea& a : areas)
        if (x >= a.x && x - a.x < a.width && y >= a.y && y - a.y < a.height)
            return true;
    return false;
}

TEST(PixelAreas, ClippingKeepsWhatIsInsideAndRefusesWhatIsNot)
{
    // One case per line: an area, the verdict ClipArea must give against a 100 by 50 picture, and
    // what it must leave of the area; e.g. {90, 10, 20, 10} reaches x = 110, so its width is cut
    // to 100 - 90 = 10.
    struct Case {
        PixelArea area;
        Clipping clipping;
        PixelArea kept;
    };
    const Case cases[] = {
        {{0, 0, 100, 50}, Clipping::Inside, {0, 0, 100, 50}},
        {{10, 5, 1, 1}, Clipping::Inside, {10, 5, 1, 1}},
        {{90, 10, 20, 10}, Clipping::Clipped, {90, 10, 10, 10}},              // past the right edge
        {{10, 45, 10, 10}, Clipping::Clipped, {10, 45, 10, 5}},               // past the bottom
        {{10, 10, UINT32_MAX, UINT32_MAX}, Clipping::Clipped, {10, 10, 90, 40}}, // x + width would wrap
        {{100, 0, 5, 5}, Clipping::Outside, {}},                              // starts at the right edge
        {{0, 50, 5, 5}, Clipping::Outside, {}},
        {{UINT32_MAX, 0, 5, 5}, Clipping::Outside, {}},
        {{5, 5, 0, 5}, Clipping::Outside, {}},                                // no width
        {{5, 5, 5, 0}, Clipping::Outside, {}},
    };
    for (const Case& c : cases) {
        // ClipArea rewrites its argument, so a copy is passed; the leftover area is only compared
        // when the verdict is not Outside.
        PixelArea area = c.area;
        EXPECT_EQ(scrambler::ClipArea(area, 100, 50), c.clipping) << c.area.x << "," << c.area.y << "," << c.area.width << "," << c.area.height;
        if (c.clipping != Clipping::Outside) {
            EXPECT_EQ(area, c.kept);
        }
    }
}

TEST(PixelAreas, OverlappingAndTouchingAreasMakeOneSpan)
{
    // Spans are half-open [begin, end): at row 2 the second area [15, 25) overlaps [10, 20) and
    // they merge to [10, 25); at row 3 the third starts at 25 where that span ends, so touching
    // spans merge too, giving [10, 30); by row 7 only the fourth area reaches.
    const std::vector<PixelArea> areas = {{10, 0, 10, 5}, {15, 2, 10, 5}, {25, 3, 5, 1}, {40, 0, 5, 10}};
    const AreaSet set(50, 10, areas);
    EXPECT_EQ(set.SpansOf(0), (std::vector<ColumnSpan>{{10, 20}, {40, 45}}));
    EXPECT_EQ(set.SpansOf(2), (std::vector<ColumnSpan>{{10, 25}, {40, 45}}));
    EXPECT_EQ(set.SpansOf(3), (std::vector<ColumnSpan>{{10, 30}, {40, 45}})); // 25 touches 25
    EXPECT_EQ(set.SpansOf(7), (std::vector<ColumnSpan>{{40, 45}}));
    // An area lying wholly right of a 50-wide picture leaves the set empty.
    EXPECT_TRUE(AreaSet(50, 10, std::vector<PixelArea>{{60, 0, 5, 5}}).empty());
}

TEST(PixelAreas, InsideEqualsTheWholePassOutsideIsUntouchedAndOverlapsChangeOnce)
{
    const std::vector<std::vector<PixelArea>> layouts = {
        {{3, 2, 10, 6}},
        {{0, 0, 37, 1}},                               // one whole row
        {{36, 0, 1, 23}},                              // the last column
        {{3, 2, 10, 6}, {8, 4, 10, 10}, {3, 2, 10, 6}}, // overlapping, one twice
        {{30, 20, 50, 50}},                            // clipped at the corner
        {{0, 0, 37, 23}},                              // the whole picture
    };
    for (const auto& areas : layouts) {
        for (const bool bottomUp : {false, true}) {
            // whole gets the full pass and part the region pass; all three pictures start from the
            // same words.
            Picture whole(37, 23), part(37, 23);
            const Picture original(37, 23);
            scrambler::ScramblePicture(whole.pixels(bottomUp));
            scrambler::ScrambleAreas(part.pixels(bottomUp), AreaSet(37, 23, areas));
            for (std::uint32_t y = 0; y < 23; ++y)
                for (std::uint32_t x = 0; x < 37; ++x) {
                    // Pixels covered two or three times by overlapping areas must still equal the
                    // whole-pass value, so each is changed exactly once.
                    const std::uint32_t expected = inAny(areas, x, y) ? whole.at(x, y, bottomUp) : original.at(x, y, bottomUp);
                    ASSERT_EQ(part.at(x, y, bottomUp), expected)
                        << "x " << x << " y " << y << " areas " << areas.size() << " bottomUp " << bottomUp;
                }
            // The same region pass again XORs each covered pixel with the same key, so the words
            // return to the original.
            scrambler::ScrambleAreas(part.pixels(bottomUp), AreaSet(37, 23, areas));
            EXPECT_EQ(part.words, original.words) << "twice is the identity";
        }
    }
}

TEST(PixelAreas, TopDownAndBottomUpStorageOfOnePictureAgree)
{
    // The same picture held both ways: its pixels as shown must come out alike.
    Picture topDown(19, 11), bottomUp(19, 11);
    // bottomUp's memory rows are topDown's in reverse, so both hold one picture as shown.
    for (std::uint32_t y = 0; y < 11; ++y)
        for (std::uint32_t x = 0; x < 19; ++x)
            bottomUp.words[std::size_t(10 - y) * 19 + x] = topDown.words[std::size_t(y) * 19 + x];
    // The second area runs far past the 19 by 11 picture and is clipped to its corner.
    const std::vector<PixelArea> areas = {{2, 1, 9, 4}, {5, 7, 100, 100}};
    scrambler::ScrambleAreas(topDown.pixels(false), AreaSet(19, 11, areas));
    scrambler::ScrambleAreas(bottomUp.pixels(true), AreaSet(19, 11, areas));
    for (std::uint32_t y = 0; y < 11; ++y)
        for (std::uint32_t x = 0; x < 19; ++x)
            ASSERT_EQ(topDown.at(x, y, false), bottomUp.at(x, y, true)) << "x " << x << " y " << y;
}

TEST(PixelAreas, AWholePassAfterARegionPassRestoresTheRegionAndHidesTheRest)
{
    // XOR: the region meets its keys twice, everything else once.
    Picture picture(20, 10);
    const Picture original(20, 10);
    const std::vector<PixelArea> areas = {{4, 3, 6, 4}};
    scrambler::ScrambleAreas(picture.pixels(false), AreaSet(20, 10, areas));
    scrambler::ScramblePicture(picture.pixels(false));
    Picture hidden(20, 10);
    // hidden is a fresh copy given only the whole pass: outside the region it is what picture must
    // match.
    scrambler::ScramblePicture(hidden.pixels(false));
    for (std::uint32_t y = 0; y < 10; ++y)
        for (std::uint32_t x = 0; x < 20; ++x)
            EXPECT_EQ(picture.at(x, y, false), inAny(areas, x, y) ? original.at(x, y, false) : hidden.at(x, y, false));
}

TEST(PixelAreas, AreasOfAnotherPictureAreRefused)
{
    Picture picture(10, 10);
    // The set is built for an 11-wide picture while the pixels are 10 wide, so ScrambleAreas
    // throws std::invalid_argument.
    EXPECT_THROW(scrambler::ScrambleAreas(picture.pixels(false), AreaSet::Whole(11, 10)), std::invalid_argument);
}

} // namespace
