#pragma once

// Whether a picture file is plain or scrambled, for `identify` and for the direction of
// `scramble --to`.

#include "Regions.h"
#include "StreamScramble.h"

#include "scrambler/ScrambleCheck.h"

#include <cstdint>

namespace cli {

// Judges the picture in `input` (any name: the bytes say what it is) over the areas
// `areasOf` gives for its size, with the keys of `seed`. A BMP with plain rows is read only
// in the rows the check asks for, a PNG from its start to the last of them (the sample is
// taken from its first rows); other BMP files are read whole by the library. Throws what
// reading throws (the library's errors for files it does not take) and what `areasOf` throws.
scrambler::ScrambleEvidence identifyPicture(const StreamInput& input, std::uint32_t seed, const AreasOf& areasOf);

} // namespace cli
