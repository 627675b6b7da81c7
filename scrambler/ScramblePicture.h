#pragma once

#include "KeyStream.h"
#include "PicturePixels.h"

#include <cstdint>

namespace scrambler {

// XORs every pixel's blue, green and red bytes with the keystream restarted from `seed`:
// one key per pixel, row by row from the top, left to right, no draw between rows. The
// fourth byte never changes. Running it twice gives every pixel back, so the same call
// scrambles and restores.
void ScramblePicture(const PicturePixels& pixels, std::uint32_t seed = KeySeed);

// The plain one-draw-per-pixel loop, kept as the reference every faster path must match
// bit for bit.
void ScramblePictureReference(const PicturePixels& pixels, std::uint32_t seed = KeySeed);

// XORs `count` consecutive keys into `words`, starting from the keystream state `state`
// (the state before the first of these draws); returns the state after the last draw.
std::uint64_t XorKeys(std::uint32_t* words, std::size_t count, std::uint64_t state);

} // namespace scrambler
