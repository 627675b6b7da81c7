/*
 * Turns --region text into pixel areas and back, and builds a picture's area set once its size is
 * known. parseRegion and regionText are inverses for well-formed input. areasOfPicture clips each
 * region to the picture, noting clipped ones and rejecting any wholly outside.
 */
#include "Regions.h"

#include <charconv>

namespace cli {

std::optional<scrambler::PixelArea> parseRegion(std::string_view text)
{
    std::uint32_t values[4] = {};
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    // Four numbers, each after the first preceded by exactly one comma, e.g. "10,20,30,40".
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (at == end || *at != ',')
                return std::nullopt;
            ++at;
        }
        // Digits only: from_chars would also take no sign, but "+1" or " 1" must not pass.
        if (at == end || *at < '0' || *at > '9')
            return std::nullopt;
        // A number past 32 bits, such as "4294967296", gives result_out_of_range and is refused.
        const auto [next, error] = std::from_chars(at, end, values[i]);
        if (error != std::errc())
            return std::nullopt;
        at = next;
    }
    // Trailing text ("1,2,3,4,") and zero width or height ("0,0,0,5") are refused.
    if (at != end || values[2] == 0 || values[3] == 0)
        return std::nullopt;
    return scrambler::PixelArea{values[0], values[1], values[2], values[3]};
}

std::string regionText(const scrambler::PixelArea& area)
{
    return std::to_string(area.x) + "," + std::to_string(area.y) + "," + std::to_string(area.width) + "," +
           std::to_string(area.height);
}

scrambler::AreaSet areasOfPicture(std::span<const scrambler::PixelArea> regions, std::uint32_t width,
                                  std::uint32_t height, std::vector<std::string>* notes)
{
    if (regions.empty())
        return scrambler::AreaSet::Whole(width, height);
    for (const scrambler::PixelArea& region : regions) {
        // A copy is clipped so that the note can show both the given and the clipped region.
        scrambler::PixelArea clipped = region;
        switch (scrambler::ClipArea(clipped, width, height)) {
        case scrambler::Clipping::Inside:
            break;
        case scrambler::Clipping::Clipped:
            if (notes != nullptr)
                notes->push_back("region " + regionText(region) + " is clipped to " + regionText(clipped) +
                                 " by the picture's edge");
            break;
        case scrambler::Clipping::Outside:
            throw RegionError("region " + regionText(region) + " lies outside the picture (" + std::to_string(width) +
                              " x " + std::to_string(height) + ")");
        }
    }
    // The area set takes the regions as given; the loop only notes clips and throws for regions
    // wholly outside.
    return scrambler::AreaSet(width, height, regions);
}

} // namespace cli
