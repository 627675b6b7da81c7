#pragma once

// The ternary raster operations of the blitting records: each result bit is a function of
// the bits of the pattern (the brush), the source and the destination at that place. The
// operation's low byte of the high word indexes the function's truth table: bit
// (p << 2 | s << 1 | d) of it is the result for those three bits.

#include <QImage>

#include <cstdint>

namespace platform::gdi {

constexpr std::uint8_t Rop3Index(std::uint32_t rasterOp)
{
    return std::uint8_t((rasterOp >> 16) & 0xFF);
}

constexpr bool Rop3UsesPattern(std::uint8_t index)
{
    return ((index >> 4) & 0x0F) != (index & 0x0F);
}

constexpr bool Rop3UsesSource(std::uint8_t index)
{
    return ((index >> 2) & 0x33) != (index & 0x33);
}

constexpr bool Rop3UsesDestination(std::uint8_t index)
{
    return ((index >> 1) & 0x55) != (index & 0x55);
}

// One 32-bit word of each, bit by bit.
std::uint32_t Rop3(std::uint8_t index, std::uint32_t pattern, std::uint32_t source, std::uint32_t destination);

// `destination` (RGB32) becomes the operation's result, pixel by pixel, with `pattern` and
// `source` of the same size (either may be null when the operation does not use it). With
// a `mask` (of the same size), pixels where the mask is black take `backgroundIndex`
// instead, as a four-operand operation does.
void ApplyRop3(std::uint8_t index, const QImage* pattern, const QImage* source, QImage& destination,
               const QImage* mask = nullptr, std::uint8_t backgroundIndex = 0xAA);

} // namespace platform::gdi
