#include "PageJob.h"

#include "picture/Errors.h"
#include "picture/TBitmap.h"
#include "scrambler/ScramblePicture.h"

#include <string>

namespace web {

namespace {

// As the window's Save: an empty picture is no file.
void requirePicture(const picture::TBitmap& bitmap)
{
    if (bitmap.Empty())
        throw picture::PictureError(std::string(picture::texts::NothingToSave));
}

} // namespace

File Scramble(std::span<const std::byte> input, std::uint32_t seed, Format)
{
    picture::TBitmap bitmap;
    bitmap.ReadBmp(input);
    requirePicture(bitmap);
    bitmap.SetDepth32();
    scrambler::ScramblePicture(bitmap.Pixels(), seed);
    return {bitmap.WriteBmp(), Format::Bmp};
}

Rgba DecodeForDisplay(std::span<const std::byte> input)
{
    picture::TBitmap bitmap;
    bitmap.ReadBmp(input);
    requirePicture(bitmap);
    Rgba shown;
    shown.width = shown.fullWidth = static_cast<std::uint32_t>(bitmap.Width());
    shown.height = shown.fullHeight = static_cast<std::uint32_t>(bitmap.Height());
    shown.bytes.resize(std::size_t{shown.width} * shown.height * 4);
    std::vector<picture::Colour> row(shown.width);
    for (std::uint32_t y = 0; y < shown.height; ++y) {
        bitmap.ReadColours(static_cast<std::int32_t>(y), 0, static_cast<std::int32_t>(shown.width), row.data());
        std::uint8_t* out = shown.bytes.data() + std::size_t{y} * shown.width * 4;
        for (std::uint32_t x = 0; x < shown.width; ++x) {
            // A BMP's fourth byte is no alpha: opaque.
            out[4 * x + 0] = static_cast<std::uint8_t>(row[x] >> 16);
            out[4 * x + 1] = static_cast<std::uint8_t>(row[x] >> 8);
            out[4 * x + 2] = static_cast<std::uint8_t>(row[x]);
            out[4 * x + 3] = 0xFF;
        }
    }
    return shown;
}

} // namespace web
