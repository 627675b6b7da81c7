#pragma once

// Device-independent bitmaps as metafiles carry them (a BMP file without its file header),
// decoded for drawing through the same reader as BMP files.

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::gdi {

// Larger images inside a metafile are not drawn: a few bytes of run-length data could
// otherwise ask for gigabytes.
inline constexpr std::int64_t MaxDibPixels = std::int64_t(1) << 24;

// Pixels the DIB whose header and colour table are `info` decodes to; 0 when it is not one
// this program draws (unreadable header, or larger than MaxDibPixels).
std::int64_t DibPixelCount(std::span<const std::byte> info);

// `info` is the header and colour table, `bits` the pixels (from the end of `info` when
// empty: a packed DIB). A null image when the bytes are not a DIB this program reads. Rows
// come top first; every pixel is opaque.
QImage DecodeDib(std::span<const std::byte> info, std::span<const std::byte> bits);

// The same, for blending: a 32-bit DIB, plain or with bit fields of one byte a colour in
// the plain order, keeps its fourth bytes as alpha, its colours taken as already multiplied
// by it (as alpha blending records store them), in a premultiplied image. Other DIBs come
// opaque.
QImage DecodeDibWithAlpha(std::span<const std::byte> info, std::span<const std::byte> bits);

} // namespace platform::gdi
