#pragma once

// What the targets share: the input as a file's bytes, a check that stops the run with a
// readable line when a property of the readers does not hold (libFuzzer keeps the input that
// did it), and a bitmap's colours pixel by pixel.

#include "picture/TBitmap.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#define FUZZ_CHECK(condition)                                                                            \
    do {                                                                                                 \
        if (!(condition)) {                                                                              \
            std::fprintf(stderr, "%s:%d: property does not hold: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                                \
        }                                                                                                \
    } while (false)

namespace fuzz {

inline std::span<const std::byte> asFile(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const std::byte*>(data), size};
}

// Pictures past this many pixels are not walked pixel by pixel, and run-length ones past it
// are not decoded: a few bytes may claim a gigabyte of black, and making it at every run
// would leave no time for other inputs. The decoders work the same at any size; the size
// limits themselves are tested in tests/picture.
inline constexpr std::uint64_t MaxWalkedPixels = std::uint64_t(1) << 20;

// The pixels a PNG's header claims; 0 when it has none.
inline std::uint64_t pngPixels(std::span<const std::byte> file)
{
    if (file.size() < 24)
        return 0;
    auto u32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value = value << 8 | std::to_integer<std::uint32_t>(file[at + i]);
        return value;
    };
    return std::uint64_t(u32(16)) * u32(20);
}

// Every pixel's colour, top row first.
inline std::vector<picture::Colour> coloursOf(const picture::TBitmap& bitmap)
{
    std::vector<picture::Colour> colours(std::size_t(bitmap.Width()) * std::size_t(bitmap.Height()));
    if (colours.empty())
        return colours; // no rows to walk, however many a zero width claims
    for (std::int32_t y = 0; y < bitmap.Height(); ++y)
        bitmap.ReadColours(y, 0, bitmap.Width(), colours.data() + std::size_t(y) * std::size_t(bitmap.Width()));
    return colours;
}

} // namespace fuzz
