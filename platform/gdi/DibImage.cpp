#include "DibImage.h"

#include "picture/BmpFormat.h"
#include "picture/Errors.h"
#include "picture/TBitmap.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <vector>

namespace platform::gdi {

namespace {

void putU32(std::vector<std::byte>& out, std::size_t at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + std::size_t(i)] = std::byte((value >> (8 * i)) & 0xFF);
}

std::uint32_t readU32(std::span<const std::byte> bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | std::to_integer<std::uint32_t>(bytes[at + std::size_t(i)]);
    return value;
}

// Bit fields of 32 bits that put each colour in a byte of its own, where a plain pixel has
// it: the fourth byte is then free for alpha, as writers of alpha blends use it. The masks
// follow a 40-byte header or lie inside one of 52 bytes and more.
bool byteMasks(std::span<const std::byte> info)
{
    const std::uint32_t headerSize = readU32(info, 0);
    if ((headerSize != picture::BmpInfoHeaderSize && headerSize < picture::BmpInfoV2HeaderSize)
        || info.size() < picture::BmpInfoHeaderSize + picture::BmpMaskBytes)
        return false;
    return readU32(info, 40) == 0x00FF0000 && readU32(info, 44) == 0x0000FF00 && readU32(info, 48) == 0x000000FF;
}

} // namespace

std::int64_t DibPixelCount(std::span<const std::byte> info)
{
    if (info.size() < 12)
        return 0;
    const std::uint32_t headerSize = readU32(info, 0);
    std::int64_t width;
    std::int64_t height;
    if (headerSize == picture::BmpCoreHeaderSize) {
        width = std::to_integer<int>(info[4]) | std::to_integer<int>(info[5]) << 8;
        height = std::to_integer<int>(info[6]) | std::to_integer<int>(info[7]) << 8;
    } else {
        width = std::int32_t(readU32(info, 4));
        height = std::int32_t(readU32(info, 8));
    }
    height = std::llabs(height);
    if (width <= 0 || height <= 0 || width > MaxDibPixels || height > MaxDibPixels || width * height > MaxDibPixels)
        return 0;
    return width * height;
}

QImage DecodeDib(std::span<const std::byte> info, std::span<const std::byte> bits)
{
    if (DibPixelCount(info) == 0)
        return {};
    try {
        // A BMP file around the DIB. With the bits apart, the pixel offset points at them;
        // for a packed DIB it is left 0, so the reader takes the pixels from right after
        // the colour table.
        std::vector<std::byte> file(picture::BmpFileHeaderSize);
        file[0] = std::byte('B');
        file[1] = std::byte('M');
        file.insert(file.end(), info.begin(), info.end());
        if (!bits.empty()) {
            putU32(file, 10, std::uint32_t(picture::BmpFileHeaderSize + info.size()));
            file.insert(file.end(), bits.begin(), bits.end());
        }
        putU32(file, 2, std::uint32_t(file.size()));

        picture::TBitmap bitmap;
        bitmap.ReadBmp(file);
        if (bitmap.Empty())
            return {};
        QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
        if (image.isNull())
            return {};
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<picture::Colour*>(image.scanLine(y));
            bitmap.ReadColours(y, 0, image.width(), row);
            for (int x = 0; x < image.width(); ++x)
                row[x] |= 0xFF000000u;
        }
        return image;
    } catch (const std::exception&) {
        // A DIB the reader refuses, or no memory for it, is not drawn.
        return {};
    }
}

QImage DecodeDibWithAlpha(std::span<const std::byte> info, std::span<const std::byte> bits)
{
    QImage image = DecodeDib(info, bits);
    if (image.isNull() || info.size() < picture::BmpInfoHeaderSize || readU32(info, 0) < picture::BmpInfoHeaderSize)
        return image;
    const std::uint16_t bitCount = std::uint16_t(readU32(info, 12) >> 16);
    const std::uint32_t compression = readU32(info, 16);
    const std::int32_t height = std::int32_t(readU32(info, 8));
    if (bitCount != 32 || !(compression == 0 || (compression == 3 && byteMasks(info))))
        return image;
    // DecodeDib checked the size: width * height is at most MaxDibPixels.
    const std::size_t stride = std::size_t(image.width()) * 4;
    if (bits.size() / stride < std::size_t(image.height()))
        return image;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y) {
        const std::size_t stored = height > 0 ? std::size_t(image.height() - 1 - y) : std::size_t(y);
        const auto row = bits.subspan(stored * stride, stride);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int alpha = std::to_integer<int>(row[std::size_t(x) * 4 + 3]);
            out[x] = qRgba(std::min(qRed(out[x]), alpha), std::min(qGreen(out[x]), alpha),
                           std::min(qBlue(out[x]), alpha), alpha);
        }
    }
    return image;
}

} // namespace platform::gdi
