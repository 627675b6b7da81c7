#include "TMetafile.h"

#include "BmpBytes.h"
#include "Errors.h"

#include <string>

namespace picture {

namespace {

constexpr std::size_t EnhancedMinimumSize = 101; // "more than 100 bytes"
constexpr std::uint32_t EnhancedHeaderRecord = 1;
constexpr std::size_t EnhancedSignatureOffset = 40;
constexpr std::uint32_t EnhancedSignature = 0x464D4520; // " EMF"
constexpr std::size_t EnhancedFrameOffset = 24;

// The placeable header: key, handle, bounding box (4 signed 16-bit), units per inch,
// reserved 32 bits, and a checksum that XORs the ten 16-bit words before it.
constexpr std::size_t PlaceableHeaderSize = 22;
constexpr std::uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr std::size_t PlaceableChecksumOffset = 20;

std::int32_t i32(std::span<const std::byte> bytes, std::size_t at)
{
    return static_cast<std::int32_t>(loadU32(bytes, at));
}

std::int16_t i16(std::span<const std::byte> bytes, std::size_t at)
{
    return static_cast<std::int16_t>(loadU16(bytes, at));
}

bool isEnhanced(std::span<const std::byte> bytes)
{
    return bytes.size() >= EnhancedMinimumSize && loadU32(bytes, 0) == EnhancedHeaderRecord &&
           loadU32(bytes, EnhancedSignatureOffset) == EnhancedSignature;
}

bool isPlaceable(std::span<const std::byte> bytes)
{
    if (bytes.size() < PlaceableHeaderSize || loadU32(bytes, 0) != PlaceableKey)
        return false;
    std::uint16_t checksum = 0;
    for (std::size_t at = 0; at < PlaceableChecksumOffset; at += 2)
        checksum ^= loadU16(bytes, at);
    return checksum == loadU16(bytes, PlaceableChecksumOffset);
}

// extent units at unitsPerInch, in pixels at PixelsPerInch, rounded to nearest. A frame
// given right to left still has its size. Both factors are at most 2^32, so the product
// fits in 64 bits, and the result, at most 2^32 * 96 / 2540 for an enhanced frame and
// 2^16 * 96 for a placeable box, fits in 32.
std::int32_t toPixels(std::int64_t extent, std::uint32_t unitsPerInch)
{
    if (unitsPerInch == 0)
        return 0;
    if (extent < 0)
        extent = -extent;
    const std::int64_t scaled = extent * TMetafile::PixelsPerInch;
    return static_cast<std::int32_t>((scaled + unitsPerInch / 2) / unitsPerInch);
}

} // namespace

void TMetafile::ReadData(std::span<const std::byte> bytes)
{
    MetafileKind kind;
    MetafileBounds bounds;
    std::uint32_t unitsPerInch;
    if (isEnhanced(bytes)) {
        // Sized by the frame, the picture's intended extent, not by the bounding box: the
        // box is only where ink fell, in the recording device's pixels, and is empty for a
        // picture that draws nothing at its edges.
        kind = MetafileKind::Enhanced;
        bounds = {i32(bytes, EnhancedFrameOffset), i32(bytes, EnhancedFrameOffset + 4),
                  i32(bytes, EnhancedFrameOffset + 8), i32(bytes, EnhancedFrameOffset + 12)};
        unitsPerInch = HundredthsOfMmPerInch;
    } else if (isPlaceable(bytes)) {
        kind = MetafileKind::Placeable;
        bounds = {i16(bytes, 6), i16(bytes, 8), i16(bytes, 10), i16(bytes, 12)};
        unitsPerInch = loadU16(bytes, 14);
    } else {
        throw InvalidGraphic(std::string(texts::InvalidMetafile));
    }

    std::vector<std::byte> copy(bytes.begin(), bytes.end());
    m_bytes = std::move(copy);
    m_kind = kind;
    m_bounds = bounds;
    m_width = toPixels(std::int64_t{bounds.right} - bounds.left, unitsPerInch);
    m_height = toPixels(std::int64_t{bounds.bottom} - bounds.top, unitsPerInch);
    Changed();
}

std::vector<std::byte> TMetafile::WriteData() const
{
    return m_bytes;
}

} // namespace picture
