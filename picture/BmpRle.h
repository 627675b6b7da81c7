#pragma once

#include "BmpFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace picture {

// Decodes an RLE8 or RLE4 stream into `target`: `height` rows of `width` colours, the first
// row the stream paints stored first. Indices go through `table` (256 entries, so none can
// leave it). Pixels the stream skips with a delta or never reaches are left as they are (the
// caller starts from black); runs past a row's end are cut there; a stream that ends early
// simply stops. Never reads outside `stream` nor writes outside `target`.
void DecodeRle(std::span<const std::byte> stream, BmpCompression compression, std::uint32_t width,
               std::uint32_t height, const std::array<Colour, BmpMaxTableEntries>& table,
               std::span<std::uint32_t> target);

// Fills as much of the span it is given as it can with the stream's next bytes and returns
// how many; 0 at the stream's end.
using RleRead = std::function<std::size_t(std::span<std::byte>)>;

// DecodeRle of a stream read a piece at a time, holding only a small part of it at once.
void DecodeRle(const RleRead& read, BmpCompression compression, std::uint32_t width, std::uint32_t height,
               const std::array<Colour, BmpMaxTableEntries>& table, std::span<std::uint32_t> target);

} // namespace picture
