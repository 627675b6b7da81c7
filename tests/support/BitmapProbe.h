#pragma once

// Looking at a TBitmap from a test: its colours, its state, and the 32-bit file layout that
// converting and writing a picture must give, built field by field.

#include "picture/TBitmap.h"
#include "support/BmpBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

namespace testsupport {

// Every pixel's colour, top row first, through the bitmap's own table or masks.
inline std::vector<picture::Colour> ColoursTopFirst(const picture::TBitmap& bitmap)
{
    std::vector<picture::Colour> colours(std::size_t(bitmap.Width()) * std::size_t(bitmap.Height()));
    for (std::int32_t y = 0; y < bitmap.Height(); ++y)
        bitmap.ReadColours(y, 0, bitmap.Width(), colours.data() + std::size_t(y) * std::size_t(bitmap.Width()));
    return colours;
}

inline picture::TBitmap ReadBitmap(std::span<const std::byte> file)
{
    picture::TBitmap bitmap;
    bitmap.ReadBmp(file);
    return bitmap;
}

// The file a converted picture writes: the 14-byte file header, a 40-byte info header (or
// a 12-byte core header, then without table), the palette as table, and the rows from the
// bottom up, each pixel blue, green, red, fourth byte.
inline std::vector<std::byte> Depth32File(std::int32_t width, std::int32_t height,
                                          std::span<const picture::Colour> palette,
                                          std::span<const std::uint32_t> wordsTopFirst, bool core = false)
{
    std::uint32_t n = core ? 0 : std::uint32_t(palette.size());
    std::uint32_t header = core ? 12 : 40;
    std::uint32_t image = 4u * std::uint32_t(width) * std::uint32_t(height);
    std::uint32_t offset = 14 + header + 4 * n;
    Bytes file;
    file.u8('B').u8('M');          // signature
    file.u32(offset + image);      // file size
    file.u16(0).u16(0);            // reserved
    file.u32(offset);              // pixel offset
    file.u32(header);              // header size
    if (core) {
        file.u16(std::uint32_t(width)).u16(std::uint32_t(height)); // 16-bit width, height
        file.u16(1).u16(32);                                       // planes, bit count
    } else {
        file.i32(width).i32(height); // height positive: bottom-up
        file.u16(1).u16(32);         // planes, bit count
        file.u32(0);                 // compression: plain
        file.u32(image);             // image size
        file.i32(0).i32(0);          // resolutions
        file.u32(n);                 // colours used
        file.u32(0);                 // colours important
        for (picture::Colour colour : palette)
            file.u8(colour).u8(colour >> 8).u8(colour >> 16).u8(0);
    }
    for (std::int32_t y = height - 1; y >= 0; --y)
        for (std::int32_t x = 0; x < width; ++x)
            file.u32(wordsTopFirst[std::size_t(y) * std::size_t(width) + std::size_t(x)]);
    return file.bytes();
}

// Byte vectors compare with a readable first difference.
inline ::testing::AssertionResult SameBytes(std::span<const std::byte> expected, std::span<const std::byte> actual)
{
    if (std::ranges::equal(expected, actual))
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "sizes " << expected.size() << " and " << actual.size();
    for (std::size_t i = 0; i < std::min(expected.size(), actual.size()); ++i)
        if (expected[i] != actual[i]) {
            failure << ", first difference at offset " << i << ": expected "
                    << std::to_integer<unsigned>(expected[i]) << ", got " << std::to_integer<unsigned>(actual[i]);
            break;
        }
    return failure;
}

} // namespace testsupport
