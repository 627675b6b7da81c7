/*
 * Clips rectangles to a picture, merges their union into sorted column spans per row, and XORs
 * each span with the keys the whole-picture pass gives those pixels, jumping the reseeded state
 * straight to each span's first key.
 */
#include "PixelAreas.h"

#include "ScramblePicture.h"

#include <algorithm>
#include <stdexcept>

namespace scrambler {

Clipping ClipArea(PixelArea& area, std::uint32_t pictureWidth, std::uint32_t pictureHeight)
{
    if (area.width == 0 || area.height == 0 || area.x >= pictureWidth || area.y >= pictureHeight)
        return Clipping::Outside;
    // x < pictureWidth, so the subtraction cannot wrap; the same for y.
    const std::uint32_t width = std::min(area.width, pictureWidth - area.x);
    const std::uint32_t height = std::min(area.height, pictureHeight - area.y);
    // Empty or off-picture areas have already left as Outside; one crossing the edge is shortened
    // and reported Clipped, e.g. x 90, width 20 in a 100-wide picture keeps width 10.
    const bool clipped = width != area.width || height != area.height;
    area.width = width;
    area.height = height;
    return clipped ? Clipping::Clipped : Clipping::Inside;
}

AreaSet::AreaSet(std::uint32_t pictureWidth, std::uint32_t pictureHeight, std::span<const PixelArea> areas)
    : m_width(pictureWidth), m_height(pictureHeight)
{
    for (PixelArea area : areas) {
        if (ClipArea(area, pictureWidth, pictureHeight) != Clipping::Outside)
            m_areas.push_back(area);
    }
}

AreaSet AreaSet::Whole(std::uint32_t pictureWidth, std::uint32_t pictureHeight)
{
    const PixelArea whole{0, 0, pictureWidth, pictureHeight};
    return AreaSet(pictureWidth, pictureHeight, {&whole, 1});
}

void AreaSet::SpansOf(std::uint32_t y, std::vector<ColumnSpan>& spans) const
{
    spans.clear();
    for (const PixelArea& area : m_areas) {
        // Clipped: y + height and x + width stay within the picture's 32-bit sizes.
        if (y >= area.y && y - area.y < area.height)
            spans.push_back({area.x, area.x + area.width});
    }
    std::sort(spans.begin(), spans.end(), [](const ColumnSpan& a, const ColumnSpan& b) { return a.begin < b.begin; });
    std::size_t kept = 0;
    for (const ColumnSpan& span : spans) {
        // Spans sorted by begin merge when the next starts at or before the last kept end, so
        // touching spans also join: [2,5) and [5,8) become [2,8).
        if (kept > 0 && span.begin <= spans[kept - 1].end)
            spans[kept - 1].end = std::max(spans[kept - 1].end, span.end);
        else
            spans[kept++] = span;
    }
    spans.resize(kept);
}

std::vector<ColumnSpan> AreaSet::SpansOf(std::uint32_t y) const
{
    std::vector<ColumnSpan> spans;
    SpansOf(y, spans);
    return spans;
}

void XorKeysInSpans(std::uint32_t* row, std::uint32_t y, std::uint32_t pictureWidth,
                    std::span<const ColumnSpan> spans, std::uint64_t seeded)
{
    for (const ColumnSpan& span : spans) {
        // The key number of the span's first pixel in row-major order, in 64 bits since y * width
        // can pass 2^32, e.g. row 70000 of a 70000-wide picture.
        const std::uint64_t first = std::uint64_t(y) * pictureWidth + span.begin;
        XorKeys(row + span.begin, span.end - span.begin, JumpAhead(first).apply(seeded));
    }
}

void ScrambleAreas(const PicturePixels& pixels, const AreaSet& areas, std::uint32_t seed)
{
    if (areas.pictureWidth() != pixels.Width() || areas.pictureHeight() != pixels.Height())
        throw std::invalid_argument("areas made for a picture of another size");
    KeyStream keys;
    keys.Reseed(seed);
    // The reseeded state is taken once and every span jumps from it, so the order in which rows or
    // spans are visited changes no key.
    const std::uint64_t seeded = keys.state();
    std::vector<ColumnSpan> spans;
    for (std::uint32_t y = 0; y < pixels.Height(); ++y) {
        areas.SpansOf(y, spans);
        XorKeysInSpans(pixels.Row(y), y, pixels.Width(), spans, seeded);
    }
}

} // namespace scrambler
