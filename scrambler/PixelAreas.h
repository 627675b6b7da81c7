#pragma once

#include "KeyStream.h"
#include "PicturePixels.h"

#include <cstdint>
#include <span>
#include <vector>

namespace scrambler {

// A rectangle of pixels, counted from the top-left corner as the picture shows.
struct PixelArea {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PixelArea&, const PixelArea&) = default;
};

// Columns [begin, end) of one row.
struct ColumnSpan {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;

    friend bool operator==(const ColumnSpan&, const ColumnSpan&) = default;
};

// The union of some areas of one picture, row by row: each row is a list of disjoint,
// non-touching spans, left to right, so a pixel covered by several areas is visited once.
// Areas are clipped to the picture; an area with nothing left is dropped.
class AreaSet {
public:
    AreaSet() = default;
    AreaSet(std::uint32_t pictureWidth, std::uint32_t pictureHeight, std::span<const PixelArea> areas);
    static AreaSet Whole(std::uint32_t pictureWidth, std::uint32_t pictureHeight);

    std::uint32_t pictureWidth() const { return m_width; }
    std::uint32_t pictureHeight() const { return m_height; }
    bool empty() const { return m_areas.empty(); }
    // The clipped areas, as given (overlaps kept).
    const std::vector<PixelArea>& areas() const { return m_areas; }

    // Row y's spans into `spans` (cleared first); none for a row no area touches.
    void SpansOf(std::uint32_t y, std::vector<ColumnSpan>& spans) const;
    std::vector<ColumnSpan> SpansOf(std::uint32_t y) const;

private:
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::vector<PixelArea> m_areas;
};

// What clipping an area to a picture leaves.
enum class Clipping {
    Inside,  // whole inside the picture
    Clipped, // partly outside: the rest is kept
    Outside, // nothing of it is inside (or it has no size)
};
Clipping ClipArea(PixelArea& area, std::uint32_t pictureWidth, std::uint32_t pictureHeight);

// XORs the keys of the whole-picture pass into the spans of picture row y: the pixel at
// (x, y) gets key number y * pictureWidth + x counted from `seeded` (a freshly reseeded
// state), so a region scramble equals the whole pass inside the spans and nothing outside.
// `row` is the row's word for column 0.
void XorKeysInSpans(std::uint32_t* row, std::uint32_t y, std::uint32_t pictureWidth,
                    std::span<const ColumnSpan> spans, std::uint64_t seeded);

// The scramble pass limited to the areas: every covered pixel once, each with its own key.
// Throws std::invalid_argument when the areas were made for a picture of another size.
void ScrambleAreas(const PicturePixels& pixels, const AreaSet& areas, std::uint32_t seed = KeySeed);

} // namespace scrambler
