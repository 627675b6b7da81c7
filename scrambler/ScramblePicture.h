#pragma once

#include "KeyStream.h"
#include "PicturePixels.h"

#include <cstddef>
#include <cstdint>
#include <vector>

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
// Uses the fastest path this processor runs.
std::uint64_t XorKeys(std::uint32_t* words, std::size_t count, std::uint64_t state);

// Ways of drawing and XORing the keys, all bit-identical to the plain loop. The vector paths
// keep many keystream positions in flight at once (each lane starts where its pixel's key
// starts), so no multiply waits for the one before it.
enum class ScramblePath {
    Portable, // 4 independent scalar lanes, any processor
    Avx2,     // 32 lanes in eight 256-bit registers
    Avx512,   // 32 lanes in four 512-bit registers
};

const char* ScramblePathName(ScramblePath path);

// The paths this processor can run, slowest first; Portable is always there.
std::vector<ScramblePath> AvailableScramblePaths();

// The path ScramblePicture and XorKeys use: the last of AvailableScramblePaths().
ScramblePath BestScramblePath();

// XorKeys through one given path; throws std::invalid_argument for a path this processor
// cannot run.
std::uint64_t XorKeysWith(ScramblePath path, std::uint32_t* words, std::size_t count, std::uint64_t state);

// How many threads share a pass of `pixelCount` pixels when nothing forces it: one for small
// pictures, where starting a thread costs more than it saves.
unsigned ScrambleThreadsFor(std::uint64_t pixelCount);

// ScramblePicture through a given path, split over `threads` threads by pixel order (0 picks
// as ScramblePicture does); every thread is joined before it returns. Returns the keystream
// state after the last key, which is JumpAhead(Width*Height) of the reseeded state. Throws
// std::invalid_argument for a path this processor cannot run.
std::uint64_t ScramblePictureWith(const PicturePixels& pixels, std::uint32_t seed, ScramblePath path, unsigned threads);

} // namespace scrambler
