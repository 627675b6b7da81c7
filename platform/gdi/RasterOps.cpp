/*
 * Evaluates ternary raster operations. The truth table's set bits are listed once as minterms, and
 * for each minterm one AND of pattern, source and destination bits is ORed in per 32-bit word.
 * ApplyRop3 runs this per pixel over RGB32 images and uses the background table where a mask pixel
 * is black.
 */
#include "RasterOps.h"

#include <array>

namespace platform::gdi {

namespace {

// The minterms of the truth table, so a pixel costs only the terms that are set.
struct Terms {
    std::array<std::uint8_t, 8> set{};
    int count = 0;
};

Terms termsOf(std::uint8_t index)
{
    Terms terms;
    for (int k = 0; k < 8; ++k)
        if (index >> k & 1)
            terms.set[std::size_t(terms.count++)] = std::uint8_t(k);
    return terms;
}

std::uint32_t evaluate(const Terms& terms, std::uint32_t p, std::uint32_t s, std::uint32_t d)
{
    std::uint32_t out = 0;
    for (int i = 0; i < terms.count; ++i) {
        const std::uint8_t k = terms.set[std::size_t(i)];
        out |= (k & 4 ? p : ~p) & (k & 2 ? s : ~s) & (k & 1 ? d : ~d);
    }
    return out;
}

const QRgb* rowOf(const QImage* image, int y)
{
    return image ? reinterpret_cast<const QRgb*>(image->constScanLine(y)) : nullptr;
}

} // namespace

std::uint32_t Rop3(std::uint8_t index, std::uint32_t pattern, std::uint32_t source, std::uint32_t destination)
{
    return evaluate(termsOf(index), pattern, source, destination);
}

void ApplyRop3(std::uint8_t index, const QImage* pattern, const QImage* source, QImage& destination,
               const QImage* mask, std::uint8_t backgroundIndex)
{
    if (destination.format() != QImage::Format_RGB32)
        destination = destination.convertToFormat(QImage::Format_RGB32);
    const QSize size = destination.size();
    // An operand of another size or format is dropped and reads as 0 at each pixel, the same as a
    // null one.
    auto usable = [&](const QImage* image) {
        return image && image->size() == size && image->format() == QImage::Format_RGB32 ? image : nullptr;
    };
    pattern = usable(pattern);
    source = usable(source);
    mask = usable(mask);
    const Terms fore = termsOf(index);
    const Terms back = termsOf(backgroundIndex);
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* p = rowOf(pattern, y);
        const QRgb* s = rowOf(source, y);
        const QRgb* m = rowOf(mask, y);
        auto* d = reinterpret_cast<QRgb*>(destination.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const Terms& terms = m && (m[x] & 0xFFFFFF) == 0 ? back : fore;
            const std::uint32_t value = evaluate(terms, p ? p[x] : 0, s ? s[x] : 0, d[x]);
            // Only the low 24 colour bits of the result are kept, and alpha is forced opaque
            // whatever the operation computed.
            d[x] = 0xFF000000u | (value & 0xFFFFFF);
        }
    }
}

} // namespace platform::gdi
