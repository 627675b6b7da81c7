#pragma once

// The parts of a picture a job changes or judges: --region X,Y,W,H, in pixels from the
// top-left corner as the picture shows.

#include "scrambler/PixelAreas.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// X,Y,W,H as four decimal numbers; nullopt when malformed, out of range or of no size.
std::optional<scrambler::PixelArea> parseRegion(std::string_view text);
std::string regionText(const scrambler::PixelArea& area);

// A region with no pixel inside the picture it was given for.
class RegionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The regions of one picture, each clipped to it; a clipped one adds a note ("region
// 90,0,20,20 is clipped to 90,0,10,20 by the picture's edge"). No regions: the whole picture.
// Throws RegionError for a region wholly outside.
scrambler::AreaSet areasOfPicture(std::span<const scrambler::PixelArea> regions, std::uint32_t width,
                                  std::uint32_t height, std::vector<std::string>* notes);

// A picture's areas once its size is known; may throw RegionError.
using AreasOf = std::function<scrambler::AreaSet(std::uint32_t width, std::uint32_t height)>;

} // namespace cli
