// Placeable Windows metafiles: the 22-byte placeable header, the 18-byte metafile header,
// then records of a 32-bit size in 16-bit words (at least 3: the size and the function),
// a 16-bit function and its parameters, up to the end record (function 0). Parameters are
// 16-bit words, most of them in reverse order (y before x, bottom before top).

#include "DibImage.h"
#include "FontText.h"
#include "GdiCanvas.h"
#include "MetafileObjects.h"
#include "MetafilePlayer.h"
#include "MetafileRecords.h"

#include "picture/TMetafile.h"

#include <algorithm>
#include <iterator>
#include <variant>
#include <vector>

namespace platform::gdi {

namespace {

enum Meta : std::uint16_t {
    Eof = 0x0000, SetBkColor = 0x0201, SetBkMode = 0x0102, SetMapMode = 0x0103, SetRop2 = 0x0104,
    SetPolyFillMode = 0x0106, SetStretchBltMode = 0x0107, SetTextColor = 0x0209, SetWindowOrg = 0x020B,
    SetWindowExt = 0x020C, SetViewportOrg = 0x020D, SetViewportExt = 0x020E, OffsetWindowOrg = 0x020F,
    ScaleWindowExt = 0x0410, OffsetViewportOrg = 0x0211, ScaleViewportExt = 0x0412, LineTo = 0x0213,
    MoveTo = 0x0214, ExcludeClipRect = 0x0415, IntersectClipRect = 0x0416, Arc = 0x0817, Ellipse = 0x0418,
    Pie = 0x081A, Rectangle = 0x041B, RoundRect = 0x061C, PatBlt = 0x061D, SaveDc = 0x001E, SetPixel = 0x041F,
    OffsetClipRgn = 0x0220, TextOut = 0x0521, Polygon = 0x0324, Polyline = 0x0325, RestoreDc = 0x0127,
    SelectObject = 0x012D, SetTextAlign = 0x012E, Chord = 0x0830, ExtTextOut = 0x0A32, PolyPolygon = 0x0538,
    BitBlt = 0x0922, StretchBlt = 0x0B23, DibBitBlt = 0x0940, DibStretchBlt = 0x0B41, DibCreatePatternBrush = 0x0142, StretchDib = 0x0F43,
    SetDibToDev = 0x0D33, DeleteObject = 0x01F0, CreatePalette = 0x00F7, CreatePatternBrush = 0x01F9,
    CreatePenIndirect = 0x02FA, CreateFontIndirect = 0x02FB, CreateBrushIndirect = 0x02FC, CreateRegion = 0x06FF,
};

constexpr std::size_t PlaceableHeaderSize = 22;
constexpr std::size_t MetaHeaderSize = 18;
constexpr std::size_t Params = 6; // the first parameter's offset in a record

// An old device-dependent bitmap (type, width, height, bytes per row, planes, bits per
// pixel, then the rows top first), as a DIB of the same pixels: a one-bit one in the text
// and background colours, as GDI draws a monochrome source on a colour device; four bits in
// the standard sixteen colours; 24 and 32 bits as they are. None for other layouts.
std::vector<std::byte> bitmap16AsDib(std::span<const std::byte> bytes, QColor text, QColor background)
{
    const RecordReader r(bytes);
    if (!r.has(0, 10))
        return {};
    const std::int32_t width = r.i16(2), height = r.i16(4), rowBytes = r.i16(6);
    const unsigned planes = r.u8(8), bits = r.u8(9);
    if (width <= 0 || height <= 0 || planes != 1 || (bits != 1 && bits != 4 && bits != 24 && bits != 32))
        return {};
    const std::int64_t needed = (std::int64_t(width) * bits + 15) / 16 * 2;
    if (rowBytes < needed || std::int64_t(width) * height > MaxDibPixels ||
        !r.has(10, std::size_t(rowBytes) * std::size_t(height)))
        return {};
    static constexpr std::uint32_t Standard16[16] = {
        0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
        0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    std::vector<std::uint32_t> table;
    if (bits == 1)
        table = {text.rgb() & 0xFFFFFFu, background.rgb() & 0xFFFFFFu};
    else if (bits == 4)
        table.assign(std::begin(Standard16), std::end(Standard16));
    const std::size_t stride = std::size_t((std::int64_t(width) * bits + 31) / 32 * 4);
    std::vector<std::byte> dib(40 + table.size() * 4 + stride * std::size_t(height));
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            dib[at + k] = std::byte((v >> (8 * k)) & 0xFF);
    };
    put32(0, 40);
    put32(4, std::uint32_t(width));
    put32(8, std::uint32_t(-height)); // top-down, as the old rows are
    put32(12, 1 | bits << 16);
    put32(32, std::uint32_t(table.size()));
    for (std::size_t i = 0; i < table.size(); ++i)
        put32(40 + i * 4, table[i]); // 0x00RRGGBB is blue, green, red in memory
    const std::size_t rowsAt = 40 + table.size() * 4;
    for (std::int32_t y = 0; y < height; ++y) {
        const auto row = r.bytes(10 + std::size_t(y) * std::size_t(rowBytes), std::size_t(needed));
        std::copy(row.begin(), row.end(), dib.begin() + std::ptrdiff_t(rowsAt + std::size_t(y) * stride));
    }
    return dib;
}

class WmfPlayer {
public:
    WmfPlayer(Canvas& canvas, std::size_t objects) : m_canvas(canvas), m_objects(objects) {}

    void play(std::uint16_t function, const RecordReader& r);

private:
    DcState& state() { return m_canvas.state(); }
    // The k-th parameter word.
    static std::int16_t word(const RecordReader& r, std::size_t k) { return r.i16(Params + 2 * k); }
    static bool hasWords(const RecordReader& r, std::size_t k) { return r.has(Params, 2 * k); }
    static QPointF yx(const RecordReader& r, std::size_t k) { return QPointF(word(r, k + 1), word(r, k)); }
    // bottom, right, top, left from word k.
    static QRectF box(const RecordReader& r, std::size_t k)
    {
        return QRectF(QPointF(word(r, k + 3), word(r, k + 2)), QPointF(word(r, k + 1), word(r, k)));
    }
    void create(Object object);
    void select(std::size_t index);
    void deleteObject(std::size_t index);

    void createPen(const RecordReader& r);
    void createBrush(const RecordReader& r);
    void createFont(const RecordReader& r);
    void createPatternBrush(const RecordReader& r);

    void scaleExtent(std::uint16_t function, const RecordReader& r);
    void arcRecord(std::uint16_t function, const RecordReader& r);
    bool readPoints(const RecordReader& r, std::size_t at, std::size_t count, QPolygonF& out) const;
    void polyRecord(std::uint16_t function, const RecordReader& r);
    void polyPolygon(const RecordReader& r);
    void textOut(const RecordReader& r);
    void extTextOut(const RecordReader& r);
    void text(const RecordReader& r, QPointF at, std::span<const std::byte> string, std::size_t dxAt,
              std::uint16_t options, const std::optional<QRectF>& rectangle);
    void dibBlit(std::uint16_t function, const RecordReader& r);
    void bitmapBlit(std::uint16_t function, const RecordReader& r);

    Canvas& m_canvas;
    std::vector<Object> m_objects;
};

void WmfPlayer::create(Object object)
{
    // A new object takes the lowest free slot; with none free it is lost, as in GDI.
    for (Object& slot : m_objects)
        if (std::holds_alternative<std::monostate>(slot)) {
            slot = std::move(object);
            return;
        }
}

void WmfPlayer::select(std::size_t index)
{
    if (index >= m_objects.size())
        return;
    selectObject(state(), m_objects[index]);
}

bool WmfPlayer::readPoints(const RecordReader& r, std::size_t at, std::size_t count, QPolygonF& out) const
{
    if (count > r.size() / 4 || !r.has(at, count * 4))
        return false;
    out.clear();
    out.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i)
        out << QPointF(r.i16(at + i * 4), r.i16(at + i * 4 + 2));
    return true;
}

void WmfPlayer::text(const RecordReader& r, QPointF at, std::span<const std::byte> string, std::size_t dxAt,
                     std::uint16_t options, const std::optional<QRectF>& rectangle)
{
    // Advances come one per byte: a double-byte character advances by the sum of its two.
    std::vector<double> byteAdvances;
    if (dxAt != 0 && r.has(dxAt, string.size() * 2))
        for (std::size_t i = 0; i < string.size(); ++i)
            byteAdvances.push_back(r.i16(dxAt + i * 2));
    const ShownText shown = DecodeFontText(string, state().font, byteAdvances);
    m_canvas.text(at, shown.text, shown.advances, options, rectangle);
}

void WmfPlayer::dibBlit(std::uint16_t function, const RecordReader& r)
{
    // Without a bitmap the record is exactly as long as its function's high byte says (in
    // words, past the header) and only names a destination, its last four words (height,
    // width, y, x), filled by the raster operation.
    const std::size_t words = (r.size() - Params) / 2;
    const std::uint32_t op = r.u32(Params);
    if ((function == DibBitBlt || function == DibStretchBlt) && words == std::size_t(function >> 8)) {
        const QRectF target(word(r, words - 1), word(r, words - 2), word(r, words - 3), word(r, words - 4));
        m_canvas.patternBlit(target, op);
        return;
    }
    QRectF source, target;
    std::size_t dibAt;
    bool flipSource = false;
    switch (function) {
    case DibBitBlt: // rop, y src, x src, height, width, y dest, x dest, DIB
        source = QRectF(word(r, 3), word(r, 2), word(r, 5), word(r, 4));
        target = QRectF(word(r, 7), word(r, 6), word(r, 5), word(r, 4));
        dibAt = Params + 16;
        break;
    case DibStretchBlt: // rop, src height, src width, y src, x src, dest height, width, y, x, DIB
        source = QRectF(word(r, 5), word(r, 4), word(r, 3), word(r, 2));
        target = QRectF(word(r, 9), word(r, 8), word(r, 7), word(r, 6));
        dibAt = Params + 20;
        break;
    case StretchDib: // rop, usage, src height, src width, y src, x src, dest height, width, y, x, DIB
        source = QRectF(word(r, 6), word(r, 5), word(r, 4), word(r, 3));
        target = QRectF(word(r, 10), word(r, 9), word(r, 8), word(r, 7));
        dibAt = Params + 22;
        flipSource = true;
        break;
    default: // SetDibToDev: usage, scans, start scan, y dib, x dib, height, width, y dest, x dest, DIB
        source = QRectF(word(r, 4), word(r, 3), word(r, 6), word(r, 5));
        target = QRectF(word(r, 8), word(r, 7), word(r, 6), word(r, 5));
        dibAt = Params + 18;
        flipSource = true;
        break;
    }
    if (dibAt >= r.size())
        return;
    const auto dib = r.all().subspan(dibAt);
    if (!m_canvas.spend(DibPixelCount(dib) / Canvas::PixelsPerUnit))
        return;
    const QImage image = DecodeDib(dib, {});
    if (image.isNull())
        return;
    if (flipSource) {
        // The source's y counts from the bottom row of a bottom-up DIB.
        const RecordReader header(dib);
        if (header.u32(0) == 12 || header.i32(8) > 0)
            source.moveTop(image.height() - (source.y() + source.height()));
    }
    m_canvas.image(image, source, target, function == SetDibToDev ? rop::SrcCopy : op);
}

void WmfPlayer::bitmapBlit(std::uint16_t function, const RecordReader& r)
{
    // BitBlt: rop, y src, x src, height, width, y dest, x dest; StretchBlt: rop, src height,
    // src width, y src, x src, dest height, width, y, x; then the old bitmap. Without one
    // the record carries a reserved word more and names only a destination.
    const std::size_t words = (r.size() - Params) / 2;
    const std::uint32_t op = r.u32(Params);
    const bool stretching = function == StretchBlt;
    const std::size_t fields = stretching ? 10 : 8;
    if (words <= fields + 1) {
        if (words >= fields + 1) {
            const QRectF target(word(r, words - 1), word(r, words - 2), word(r, words - 3), word(r, words - 4));
            m_canvas.patternBlit(target, op);
        }
        return;
    }
    const QRectF source = stretching ? QRectF(word(r, 5), word(r, 4), word(r, 3), word(r, 2))
                                     : QRectF(word(r, 3), word(r, 2), word(r, 5), word(r, 4));
    const QRectF target = stretching ? QRectF(word(r, 9), word(r, 8), word(r, 7), word(r, 6))
                                     : QRectF(word(r, 7), word(r, 6), word(r, 5), word(r, 4));
    // The bitmap's rows are checked against the record before any work is counted, so a
    // size the bytes do not hold costs nothing.
    const auto bitmap = r.all().subspan(Params + fields * 2);
    const std::vector<std::byte> dib = bitmap16AsDib(bitmap, state().textColour, state().backgroundColour);
    const RecordReader head(bitmap);
    if (dib.empty() || !m_canvas.spend(std::int64_t(head.i16(2)) * head.i16(4) / Canvas::PixelsPerUnit))
        return;
    const QImage image = DecodeDib(dib, {});
    if (!image.isNull())
        m_canvas.image(image, source, target, op);
}

void WmfPlayer::createPen(const RecordReader& r)
{
    // Style, width (a point; x counts), colour.
    if (!r.has(Params, 10))
        return;
    const std::uint16_t style = std::uint16_t(word(r, 0));
    Pen pen = LogPen(LogPenStyle(style), word(r, 1), r.u32(Params + 6));
    pen.cap = PenEndCap(style);
    pen.join = PenJoin(style);
    create(pen);
}

void WmfPlayer::createBrush(const RecordReader& r)
{
    // Style, colour, hatch.
    if (!r.has(Params, 8)) {
        create(Placeholder());
        return;
    }
    create(LogBrush(std::uint16_t(word(r, 0)), r.u32(Params + 2), word(r, 3)));
}

void WmfPlayer::createFont(const RecordReader& r)
{
    // Height, width, escapement, orientation, weight, then bytes: italic, underline,
    // strike-out, character set, three of precision and quality, pitch, then the face
    // name, up to 32 bytes ending in 0.
    if (!r.has(Params, 18)) {
        create(Placeholder());
        return;
    }
    Font font;
    font.height = word(r, 0);
    font.width = word(r, 1);
    font.escapement = word(r, 2);
    font.weight = word(r, 4);
    font.italic = r.u8(Params + 10) != 0;
    font.underline = r.u8(Params + 11) != 0;
    font.strikeOut = r.u8(Params + 12) != 0;
    font.charSet = r.u8(Params + 13);
    font.pitchAndFamily = r.u8(Params + 17);
    std::size_t nameLength = 0;
    while (nameLength < 32 && r.has(Params + 18 + nameLength, 1) && r.u8(Params + 18 + nameLength) != 0)
        ++nameLength;
    font.face = DecodeAnsiText(r.bytes(Params + 18, nameLength), font.charSet);
    create(font);
}

void WmfPlayer::createPatternBrush(const RecordReader& r)
{
    // Style, colour usage, then a packed DIB.
    Brush brush;
    brush.style = Brush::Style::Pattern;
    if (r.size() > Params + 4) {
        const auto dib = r.all().subspan(Params + 4);
        if (m_canvas.spend(DibPixelCount(dib) / Canvas::PixelsPerUnit))
            brush.pattern = DecodeDib(dib, {});
    }
    create(brush);
}

void WmfPlayer::scaleExtent(std::uint16_t function, const RecordReader& r)
{
    if (!hasWords(r, 4))
        return;
    auto scale = function == ScaleWindowExt ? &Canvas::scaleWindowExt : &Canvas::scaleViewportExt;
    (m_canvas.*scale)(word(r, 3), word(r, 2), word(r, 1), word(r, 0));
}

void WmfPlayer::arcRecord(std::uint16_t function, const RecordReader& r)
{
    // End and start points, then the box.
    if (!hasWords(r, 8))
        return;
    const Canvas::ArcKind kind = function == Arc   ? Canvas::ArcKind::Arc
                                 : function == Pie ? Canvas::ArcKind::Pie
                                                   : Canvas::ArcKind::Chord;
    m_canvas.arc(kind, box(r, 4), yx(r, 2), yx(r, 0));
}

void WmfPlayer::polyRecord(std::uint16_t function, const RecordReader& r)
{
    // Point count, then the points.
    QPolygonF points;
    if (!hasWords(r, 1) || !readPoints(r, Params + 2, std::uint16_t(word(r, 0)), points))
        return;
    if (function == Polygon)
        m_canvas.polygon(points);
    else
        m_canvas.polyline(points);
}

void WmfPlayer::polyPolygon(const RecordReader& r)
{
    // Polygon count, the point count of each, then all the points.
    if (!hasWords(r, 1))
        return;
    const std::size_t polygons = std::uint16_t(word(r, 0));
    if (!hasWords(r, 1 + polygons))
        return;
    std::size_t at = Params + 2 + polygons * 2;
    std::vector<QPolygonF> figures;
    for (std::size_t i = 0; i < polygons; ++i) {
        const std::size_t count = std::uint16_t(word(r, 1 + i));
        QPolygonF points;
        if (!readPoints(r, at, count, points))
            return;
        at += count * 4;
        figures.push_back(std::move(points));
    }
    m_canvas.polyPolygon(figures);
}

void WmfPlayer::textOut(const RecordReader& r)
{
    // Length, the string padded to a whole word, y, x.
    if (!hasWords(r, 1))
        return;
    const std::size_t length = std::uint16_t(word(r, 0));
    const std::size_t padded = (length + 1) / 2 * 2;
    if (!r.has(Params + 2, padded + 4))
        return;
    const QPointF at(r.i16(Params + 2 + padded + 2), r.i16(Params + 2 + padded));
    text(r, at, r.bytes(Params + 2, length), 0, 0, std::nullopt);
}

void WmfPlayer::extTextOut(const RecordReader& r)
{
    // y, x, length, options, the box when the options use it, the string padded to a
    // whole word, then the advances when there is room for them.
    if (!hasWords(r, 4))
        return;
    const QPointF at = yx(r, 0);
    const std::size_t length = std::uint16_t(word(r, 2));
    const std::uint16_t options = std::uint16_t(word(r, 3));
    std::size_t stringAt = Params + 8;
    std::optional<QRectF> rectangle;
    if (options & (mode::EtoOpaque | mode::EtoClipped)) {
        if (!hasWords(r, 8))
            return;
        rectangle = QRectF(QPointF(word(r, 4), word(r, 5)), QPointF(word(r, 6), word(r, 7)));
        stringAt += 8;
    }
    if (!r.has(stringAt, length))
        return;
    const std::size_t dxAt = stringAt + (length + 1) / 2 * 2;
    text(r, at, r.bytes(stringAt, length), dxAt, options, rectangle);
}

void WmfPlayer::deleteObject(std::size_t index)
{
    if (index < m_objects.size())
        m_objects[index] = std::monostate();
}

void WmfPlayer::play(std::uint16_t function, const RecordReader& r)
{
    DcState& s = state();
    switch (function) {
    case SetBkColor: if (r.has(Params, 4)) s.backgroundColour = ColourRef(r.u32(Params)); break;
    case SetTextColor: if (r.has(Params, 4)) s.textColour = ColourRef(r.u32(Params)); break;
    case SetBkMode: if (hasWords(r, 1)) s.backgroundMode = word(r, 0); break;
    case SetMapMode: if (hasWords(r, 1)) m_canvas.setMapMode(word(r, 0)); break;
    case SetRop2: if (hasWords(r, 1)) s.rop2 = word(r, 0); break;
    case SetPolyFillMode:
        if (hasWords(r, 1)) s.fillRule = word(r, 0) == mode::Winding ? Qt::WindingFill : Qt::OddEvenFill;
        break;
    case SetStretchBltMode: if (hasWords(r, 1)) s.stretchMode = word(r, 0); break;
    case SetTextAlign: if (hasWords(r, 1)) s.textAlign = std::uint16_t(word(r, 0)); break;
    case SetWindowOrg: if (hasWords(r, 2)) m_canvas.setWindowOrg(yx(r, 0)); break;
    case SetWindowExt: if (hasWords(r, 2)) m_canvas.setWindowExt(yx(r, 0)); break;
    case SetViewportOrg: if (hasWords(r, 2)) m_canvas.setViewportOrg(yx(r, 0)); break;
    case SetViewportExt: if (hasWords(r, 2)) m_canvas.setViewportExt(yx(r, 0)); break;
    case OffsetWindowOrg: if (hasWords(r, 2)) m_canvas.offsetWindowOrg(yx(r, 0)); break;
    case OffsetViewportOrg: if (hasWords(r, 2)) m_canvas.offsetViewportOrg(yx(r, 0)); break;
    case ScaleWindowExt: case ScaleViewportExt: scaleExtent(function, r); break;
    case LineTo: if (hasWords(r, 2)) m_canvas.lineTo(yx(r, 0)); break;
    case MoveTo: if (hasWords(r, 2)) m_canvas.moveTo(yx(r, 0)); break;
    case ExcludeClipRect: if (hasWords(r, 4)) m_canvas.excludeClipRect(box(r, 0)); break;
    case IntersectClipRect: if (hasWords(r, 4)) m_canvas.intersectClipRect(box(r, 0)); break;
    case OffsetClipRgn: if (hasWords(r, 2)) m_canvas.offsetClip(yx(r, 0)); break;
    case Arc: case Pie: case Chord: arcRecord(function, r); break;
    case Ellipse: if (hasWords(r, 4)) m_canvas.ellipse(box(r, 0)); break;
    case Rectangle: if (hasWords(r, 4)) m_canvas.rectangle(box(r, 0)); break;
    case RoundRect: if (hasWords(r, 6)) m_canvas.roundRect(box(r, 2), QSizeF(word(r, 1), word(r, 0))); break;
    case PatBlt: // rop (32 bits), height, width, y, x
        if (hasWords(r, 6))
            m_canvas.patternBlit(QRectF(word(r, 5), word(r, 4), word(r, 3), word(r, 2)), r.u32(Params));
        break;
    case SaveDc: m_canvas.saveDc(); break;
    case RestoreDc: if (hasWords(r, 1)) m_canvas.restoreDc(word(r, 0)); break;
    case SetPixel: // colour (32 bits), y, x
        if (hasWords(r, 4)) m_canvas.setPixel(yx(r, 2), ColourRef(r.u32(Params)));
        break;
    case Polygon: case Polyline: polyRecord(function, r); break;
    case PolyPolygon: polyPolygon(r); break;
    case TextOut: textOut(r); break;
    case ExtTextOut: extTextOut(r); break;
    case SelectObject: if (hasWords(r, 1)) select(std::uint16_t(word(r, 0))); break;
    case DeleteObject: if (hasWords(r, 1)) deleteObject(std::uint16_t(word(r, 0))); break;
    case CreatePenIndirect: createPen(r); break;
    case CreateBrushIndirect: createBrush(r); break;
    case CreateFontIndirect: createFont(r); break;
    case DibCreatePatternBrush: createPatternBrush(r); break;
    case CreatePalette: case CreatePatternBrush: case CreateRegion: create(Placeholder()); break;
    case DibBitBlt: case DibStretchBlt: case StretchDib: case SetDibToDev: dibBlit(function, r); break;
    case BitBlt: case StretchBlt: bitmapBlit(function, r); break;
    default:
        break; // records that change nothing drawn here (escapes, palettes, regions)
    }
}

} // namespace

void PlayWindowsMetafile(QPainter& painter, const picture::TMetafile& metafile)
{
    const std::span<const std::byte> bytes = metafile.Bytes();
    if (bytes.size() < PlaceableHeaderSize + MetaHeaderSize)
        return;
    const RecordReader header(bytes.subspan(PlaceableHeaderSize, MetaHeaderSize));
    // Type (1 memory, 2 disk), header size in words, version, size, object count, largest
    // record, unused.
    const std::size_t headerBytes = std::max<std::size_t>(MetaHeaderSize, std::size_t(header.u16(2)) * 2);
    const std::size_t objects = header.u16(10);

    // The bounding box of the placeable header is the window unless the records set one;
    // the window is always shown over the whole picture.
    const picture::MetafileBounds bounds = metafile.Bounds();
    CanvasSetup setup;
    setup.fixedViewport = QRectF(0, 0, metafile.Width(), metafile.Height());
    setup.windowOrg = QPointF(bounds.left, bounds.top);
    const QPointF extent(double(bounds.right) - bounds.left, double(bounds.bottom) - bounds.top);
    setup.windowExt = QPointF(extent.x() != 0 ? extent.x() : 1, extent.y() != 0 ? extent.y() : 1);

    Canvas canvas(painter, setup);
    WmfPlayer player(canvas, objects);
    if (headerBytes > bytes.size() - PlaceableHeaderSize)
        return;
    std::size_t offset = PlaceableHeaderSize + headerBytes;
    while (bytes.size() - offset >= Params && !canvas.exhausted()) {
        const RecordReader head(bytes.subspan(offset, Params));
        const std::uint64_t size = std::uint64_t(head.u32(0)) * 2;
        const std::uint16_t function = head.u16(4);
        if (size < Params || size > bytes.size() - offset)
            break; // a record that does not fit ends the drawing
        if (function == Eof || !canvas.spend(1))
            break;
        player.play(function, RecordReader(bytes.subspan(offset, std::size_t(size))));
        offset += std::size_t(size);
    }
}

} // namespace platform::gdi
