#include "IconImage.h"

#include "MetafileRecords.h"

#include "picture/BmpFormat.h"
#include "picture/TIcon.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <exception>

namespace platform::gdi {

namespace {

QImage decodePng(std::span<const std::byte> bytes)
{
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // TIcon bounds the size the header claims; the reader checks the data keeps to it.
    reader.setAllocationLimit(int(picture::TIcon::MaxImagePixels * 4 / (1024 * 1024)) + 1);
    return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// A DIB image as TIcon checked it: the header, the colour table, the colour rows
// bottom-up (all inside the bytes), then the mask rows when the bytes go on that far.
QImage decodeDib(std::span<const std::byte> bytes, const picture::IconEntry& entry)
{
    const RecordReader r(bytes);
    const std::uint32_t width = std::uint32_t(entry.width);
    const std::uint32_t height = std::uint32_t(entry.height);
    std::array<picture::Colour, picture::BmpMaxTableEntries> table{};
    const std::size_t tableAt = entry.headerSize;
    for (std::size_t i = 0; i < entry.tableEntries && i < table.size(); ++i)
        table[i] = r.u32(tableAt + i * 4) & 0xFFFFFF;
    const std::size_t rowsAt = tableAt + std::size_t(entry.tableEntries) * 4;
    const std::size_t stride = picture::BmpStride(width, entry.bitCount);
    const std::size_t maskAt = rowsAt + stride * height;
    const std::size_t maskStride = picture::BmpStride(width, 1);
    const bool haveMask = r.has(maskAt, maskStride * height);

    const picture::BmpRowDecoder decoder(entry.bitCount, picture::BitmapEncoding::Plain, {}, table);
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    if (image.isNull())
        return {};

    // A 32-bit image shows its alpha, unless every alpha byte is 0: then, as on the
    // desktop, it is an image of the old kind and the mask says what shows.
    bool useAlpha = false;
    if (entry.bitCount == 32)
        for (std::size_t i = 0; i < std::size_t(width) * height && !useAlpha; ++i)
            useAlpha = r.u8(rowsAt + i * 4 + 3) != 0;

    for (std::uint32_t y = 0; y < height; ++y) {
        const std::size_t stored = height - 1 - y;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(int(y)));
        decoder.Decode(r.bytes(rowsAt + stored * stride, stride), 0, width, out);
        for (std::uint32_t x = 0; x < width; ++x) {
            int alpha = 255;
            if (useAlpha)
                alpha = r.u8(rowsAt + stored * stride + std::size_t(x) * 4 + 3);
            else if (haveMask && (r.u8(maskAt + stored * maskStride + x / 8) & (0x80 >> (x % 8))))
                alpha = 0; // screen shows through (a set mask bit over a coloured pixel would
                           // invert the screen; shown transparent too)
            out[x] = (out[x] & 0xFFFFFF) | QRgb(alpha) << 24;
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage DecodeIconImage(const picture::TIcon& icon)
{
    const picture::IconEntry* entry = icon.ShownEntry();
    if (!entry)
        return {};
    const auto bytes = icon.Bytes();
    if (entry->offset > bytes.size() || bytes.size() - entry->offset < entry->size)
        return {};
    const auto image = bytes.subspan(entry->offset, entry->size);
    try {
        return entry->format == picture::IconImageFormat::Png ? decodePng(image) : decodeDib(image, *entry);
    } catch (const std::exception&) {
        return {}; // rows the decoder finds short, or no memory
    }
}

} // namespace platform::gdi
