// Enhanced metafiles: a header record, then records of a 32-bit type and a 32-bit size
// (the whole record, at least 8 bytes), up to the end-of-file record. Fields of each record
// are read at their fixed offsets after its size has been checked to hold them; lists
// (points, counts, strings, bitmaps) are checked against the record's own size.

#include "DibImage.h"
#include "EmfPlusPlayer.h"
#include "FontText.h"
#include "GdiCanvas.h"
#include "MetafileObjects.h"
#include "MetafilePlayer.h"
#include "MetafileRecords.h"
#include "RasterOps.h"

#include "picture/TMetafile.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <variant>

namespace platform::gdi {

namespace {

enum Emr : std::uint32_t {
    Header = 1, PolyBezier = 2, Polygon = 3, Polyline = 4, PolyBezierTo = 5, PolylineTo = 6, PolyPolyline = 7,
    PolyPolygon = 8, SetWindowExtEx = 9, SetWindowOrgEx = 10, SetViewportExtEx = 11, SetViewportOrgEx = 12,
    Eof = 14, SetPixelV = 15, SetMapMode = 17, SetBkMode = 18, SetPolyFillMode = 19, SetRop2 = 20,
    SetStretchBltMode = 21, SetTextAlign = 22, SetTextColor = 24, SetBkColor = 25, OffsetClipRgn = 26,
    MoveToEx = 27, ExcludeClipRect = 29, IntersectClipRect = 30, ScaleViewportExtEx = 31, ScaleWindowExtEx = 32,
    SaveDc = 33, RestoreDc = 34, SetWorldTransform = 35, ModifyWorldTransform = 36, SelectObject = 37,
    CreatePen = 38, CreateBrushIndirect = 39, DeleteObject = 40, AngleArc = 41, Ellipse = 42, Rectangle = 43,
    RoundRect = 44, Arc = 45, Chord = 46, Pie = 47, CreatePalette = 49, LineTo = 54, ArcTo = 55, PolyDraw = 56,
    SetArcDirection = 57, BeginPath = 59, EndPath = 60, CloseFigure = 61, FillPath = 62, StrokeAndFillPath = 63,
    StrokePath = 64, FlattenPath = 65, WidenPath = 66, SelectClipPath = 67, AbortPath = 68, FillRgn = 71,
    InvertRgn = 73, PaintRgn = 74, ExtSelectClipRgn = 75, BitBlt = 76, StretchBlt = 77, MaskBlt = 78,
    SetDiBitsToDevice = 80, StretchDiBits = 81, ExtCreateFontIndirectW = 82, ExtTextOutA = 83, ExtTextOutW = 84, PolyBezier16 = 85,
    Polygon16 = 86, Polyline16 = 87, PolyBezierTo16 = 88, PolylineTo16 = 89, PolyPolyline16 = 90,
    PolyPolygon16 = 91, PolyDraw16 = 92, CreateMonoBrush = 93, CreateDibPatternBrushPt = 94, ExtCreatePen = 95,
    Comment = 70, SmallTextOut = 108, AlphaBlend = 114, TransparentBlt = 116, GradientFill = 118,
};

constexpr std::size_t HeaderMinimum = 88; // up to and including szlMillimeters
constexpr std::uint32_t StockObject = 0x80000000u;
constexpr std::size_t MaxHandles = 65536;

QPointF point(const RecordReader& r, std::size_t at)
{
    return QPointF(r.i32(at), r.i32(at + 4));
}

QRectF box(const RecordReader& r, std::size_t at)
{
    // GDI boxes are left, top, right, bottom.
    return QRectF(QPointF(r.i32(at), r.i32(at + 4)), QPointF(r.i32(at + 8), r.i32(at + 12)));
}

// `count` points of 8 bytes (or 4 for the 16-bit records) from `at`, all inside the record.
bool readPoints(const RecordReader& r, std::size_t at, std::uint64_t count, bool small, QPolygonF& out)
{
    const std::size_t each = small ? 4 : 8;
    if (count > r.size() / each || !r.has(at, std::size_t(count) * each))
        return false;
    out.clear();
    out.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = at + i * each;
        out << (small ? QPointF(r.i16(p), r.i16(p + 2)) : QPointF(r.i32(p), r.i32(p + 4)));
    }
    return true;
}

// A region's rectangles: a 32-byte header (its size, type, rectangle count, bytes, bounds),
// then the rectangles, left, top, right, bottom, in device units.
std::optional<std::vector<QRect>> readRegion(const RecordReader& r, std::size_t at, std::uint32_t declaredBytes)
{
    const auto data = r.bytes(at, declaredBytes);
    if (data.size() < 32)
        return std::nullopt;
    const RecordReader region(data);
    const std::uint32_t count = region.u32(8);
    if (count > (data.size() - 32) / 16)
        return std::nullopt;
    std::vector<QRect> rects;
    rects.reserve(count);
    static constexpr std::int64_t limit = 1 << 29;
    const auto clampTo = [](std::int64_t v) { return int(std::clamp(v, -limit, limit)); };
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = 32 + i * 16;
        const std::int64_t left = region.i32(p), top = region.i32(p + 4), right = region.i32(p + 8),
                           bottom = region.i32(p + 12);
        if (right > left && bottom > top)
            rects.emplace_back(QPoint(clampTo(left), clampTo(top)), QPoint(clampTo(right) - 1, clampTo(bottom) - 1));
    }
    return rects;
}

// A stock object's index has the top bit set; the rest says which object.
bool isStock(std::uint32_t index)
{
    return (index & StockObject) != 0;
}

// The transparent colour of a TransparentBlt taken out of the image.
QImage keyedOut(const QImage& image, std::uint32_t colour)
{
    const QRgb key = ColourRef(colour).rgb();
    QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < keyed.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(keyed.scanLine(y));
        for (int x = 0; x < keyed.width(); ++x)
            if ((row[x] & 0xFFFFFF) == (key & 0xFFFFFF))
                row[x] = 0;
    }
    return keyed;
}

// The image of an AlphaBlend, its alpha scaled by the record's constant alpha.
QImage faded(const QImage& image, int constantAlpha)
{
    QImage blended = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (constantAlpha != 255) {
        QPainter fade(&blended);
        fade.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        fade.fillRect(blended.rect(), QColor(0, 0, 0, constantAlpha));
    }
    return blended;
}

// The source transform of a blit (eleven, twelve, twenty-one, twenty-two, dx, dy from `at`)
// maps the source rectangle onto the bitmap; only its scale and offset are honoured, and
// only when they are sane.
QRectF throughSourceTransform(const RecordReader& r, std::size_t at, const QRectF& source)
{
    const float m11 = r.f32(at), m22 = r.f32(at + 12), dx = r.f32(at + 16), dy = r.f32(at + 20);
    if (std::isfinite(m11) && std::isfinite(m22) && std::isfinite(dx) && std::isfinite(dy) && m11 != 0 &&
        m22 != 0 && std::abs(m11) < 1e6 && std::abs(m22) < 1e6 && std::abs(dx) < 1e9 && std::abs(dy) < 1e9)
        return QRectF(source.x() * m11 + dx, source.y() * m22 + dy, source.width() * m11, source.height() * m22);
    return source;
}

Canvas::ArcKind arcKind(std::uint32_t type)
{
    switch (type) {
    case Arc: return Canvas::ArcKind::Arc;
    case ArcTo: return Canvas::ArcKind::ArcTo;
    case Chord: return Canvas::ArcKind::Chord;
    default: return Canvas::ArcKind::Pie;
    }
}

class EmfPlayer {
public:
    EmfPlayer(Canvas& canvas, std::size_t handles) : m_canvas(canvas), m_objects(std::clamp<std::size_t>(handles, 1, MaxHandles)) {}

    void play(std::uint32_t type, const RecordReader& r);

private:
    DcState& state() { return m_canvas.state(); }
    void store(std::uint32_t index, Object object);
    void select(std::uint32_t index);
    void selectStock(std::uint32_t which);
    void deleteObject(std::uint32_t index);
    std::optional<Brush> brushAt(std::uint32_t index);
    std::optional<QImage> bitmapAt(const RecordReader& r, std::size_t offBmi, std::size_t cbBmi, std::size_t offBits,
                                   std::size_t cbBits, bool alpha = false);

    void createPen(const RecordReader& r);
    void extCreatePen(const RecordReader& r);
    void createPatternBrush(std::uint32_t type, const RecordReader& r);
    void createFont(const RecordReader& r);

    void scaleExtent(std::uint32_t type, const RecordReader& r);
    void worldTransform(std::uint32_t type, const RecordReader& r);
    void polyRecord(std::uint32_t type, const RecordReader& r, bool small);
    void polyDraw(const RecordReader& r, const QPolygonF& points, bool small);
    void polyPolyRecord(std::uint32_t type, const RecordReader& r, bool small);
    void arcRecord(std::uint32_t type, const RecordReader& r);
    void selectClipRegion(const RecordReader& r);
    void fillRegion(const RecordReader& r);
    void paintRegion(const RecordReader& r);
    void textRecord(const RecordReader& r, bool wide);
    void smallTextRecord(const RecordReader& r);
    void gradientRecord(const RecordReader& r);
    void blitRecord(std::uint32_t type, const RecordReader& r);
    void maskBlitRecord(const RecordReader& r);
    void dibRecord(std::uint32_t type, const RecordReader& r);

    Canvas& m_canvas;
    std::vector<Object> m_objects;
};

void EmfPlayer::store(std::uint32_t index, Object object)
{
    // Index 0 stands for the metafile itself; out-of-range indexes create nothing.
    if (index == 0 || index >= m_objects.size())
        return;
    m_objects[index] = std::move(object);
}

void EmfPlayer::select(std::uint32_t index)
{
    if (isStock(index)) {
        selectStock(index & ~StockObject);
        return;
    }
    if (index >= m_objects.size())
        return;
    selectObject(state(), m_objects[index]);
}

void EmfPlayer::selectStock(std::uint32_t which)
{
    auto solidBrush = [&](int grey) {
        Brush brush;
        brush.colour = QColor(grey, grey, grey);
        state().brush = brush;
    };
    auto pen = [&](Pen::Style style, QColor colour) {
        Pen p;
        p.style = style;
        p.colour = colour;
        state().pen = p;
    };
    switch (which) {
    case 0: solidBrush(255); break;  // white
    case 1: solidBrush(192); break;  // light grey
    case 2: solidBrush(128); break;  // grey
    case 3: solidBrush(64); break;   // dark grey
    case 4: solidBrush(0); break;    // black
    case 5: state().brush.style = Brush::Style::Null; break;
    case 6: pen(Pen::Style::Solid, Qt::white); break;
    case 7: pen(Pen::Style::Solid, Qt::black); break;
    case 8: pen(Pen::Style::Null, Qt::black); break;
    case 10: case 11: case 12: case 13: case 14: case 16: case 17: state().font = Font(); break;
    case 18: solidBrush(255); break; // the DC brush, white until set
    case 19: pen(Pen::Style::Solid, Qt::black); break;
    default: break;
    }
}

void EmfPlayer::deleteObject(std::uint32_t index)
{
    if (index < m_objects.size())
        m_objects[index] = std::monostate();
}

// The brush an index names, stock or from the table, without selecting it; none when the
// slot holds no brush.
std::optional<Brush> EmfPlayer::brushAt(std::uint32_t index)
{
    if (isStock(index)) {
        const Brush saved = state().brush;
        selectStock(index & ~StockObject);
        const Brush brush = state().brush;
        state().brush = saved;
        return brush;
    }
    if (index < m_objects.size() && std::holds_alternative<Brush>(m_objects[index]))
        return std::get<Brush>(m_objects[index]);
    return std::nullopt;
}

std::optional<QImage> EmfPlayer::bitmapAt(const RecordReader& r, std::size_t offBmi, std::size_t cbBmi,
                                          std::size_t offBits, std::size_t cbBits, bool alpha)
{
    const auto info = r.bytes(offBmi, cbBmi);
    const auto bits = r.bytes(offBits, cbBits);
    if (info.empty() || bits.empty() || !m_canvas.spend(DibPixelCount(info) / Canvas::PixelsPerUnit))
        return std::nullopt;
    QImage image = alpha ? DecodeDibWithAlpha(info, bits) : DecodeDib(info, bits);
    if (image.isNull())
        return std::nullopt;
    return image;
}

void EmfPlayer::createPen(const RecordReader& r)
{
    // Index, then a LOGPEN: style, width (a point; x counts), colour.
    if (!r.has(0, 28))
        return;
    store(r.u32(8), LogPen(ExtPenStyle(r.u32(12)), r.i32(16), r.u32(24)));
}

void EmfPlayer::extCreatePen(const RecordReader& r)
{
    // Index, brush bitmap (offsets and sizes), then an EXTLOGPEN: style, width, brush
    // style, colour, hatch, count of user dash entries and the entries.
    if (!r.has(0, 52))
        return;
    Pen pen;
    const std::uint32_t style = r.u32(28);
    pen.style = ExtPenStyle(style);
    pen.cosmetic = (style & 0xF0000) == 0;
    pen.width = pen.cosmetic ? 0 : double(r.u32(32));
    pen.colour = ColourRef(r.u32(40));
    if (r.u32(36) == 1) // a null brush draws nothing
        pen.style = Pen::Style::Null;
    pen.cap = PenEndCap(style);
    pen.join = PenJoin(style);
    const std::uint32_t entries = r.u32(48);
    if (pen.style == Pen::Style::User && entries <= 64 && r.has(52, std::size_t(entries) * 4))
        for (std::size_t i = 0; i < entries; ++i)
            pen.dashes.push_back(r.u32(52 + i * 4));
    store(r.u32(8), pen);
}

void EmfPlayer::createPatternBrush(std::uint32_t type, const RecordReader& r)
{
    // Index, usage, bitmap info and bits (offsets and sizes).
    if (!r.has(0, 32))
        return;
    Brush brush;
    brush.style = Brush::Style::Pattern;
    brush.monochrome = type == CreateMonoBrush;
    if (auto image = bitmapAt(r, r.u32(16), r.u32(20), r.u32(24), r.u32(28)))
        brush.pattern = *image;
    store(r.u32(8), brush);
}

void EmfPlayer::createFont(const RecordReader& r)
{
    // Index, then a LOGFONTW: height, width, escapement, orientation, weight, italic,
    // underline, strike-out, character set, three bytes of precision and quality, pitch
    // and family, and a face name of 32 UTF-16 characters.
    if (!r.has(0, 104))
        return;
    Font font;
    font.height = r.i32(12);
    font.width = r.i32(16);
    font.escapement = r.i32(20);
    font.weight = r.i32(28);
    font.italic = r.u8(32) != 0;
    font.underline = r.u8(33) != 0;
    font.strikeOut = r.u8(34) != 0;
    font.charSet = r.u8(35);
    font.pitchAndFamily = r.u8(39);
    for (std::size_t i = 0; i < 32; ++i) {
        const char16_t c = r.u16(40 + i * 2);
        if (c == 0)
            break;
        font.face += QChar(c);
    }
    store(r.u32(8), font);
}

void EmfPlayer::scaleExtent(std::uint32_t type, const RecordReader& r)
{
    if (!r.has(0, 24))
        return;
    auto scale = type == ScaleWindowExtEx ? &Canvas::scaleWindowExt : &Canvas::scaleViewportExt;
    (m_canvas.*scale)(r.i32(8), r.i32(12), r.i32(16), r.i32(20));
}

void EmfPlayer::worldTransform(std::uint32_t type, const RecordReader& r)
{
    if (!r.has(0, 32) || (type == ModifyWorldTransform && !r.has(0, 36)))
        return;
    const QTransform xform(r.f32(8), r.f32(12), r.f32(16), r.f32(20), r.f32(24), r.f32(28));
    if (type == SetWorldTransform) {
        m_canvas.setWorldTransform(xform);
        return;
    }
    switch (r.u32(32)) {
    case 1: m_canvas.modifyWorldTransform(xform, Canvas::Multiply::Identity); break;
    case 2: m_canvas.modifyWorldTransform(xform, Canvas::Multiply::Left); break;
    case 3: m_canvas.modifyWorldTransform(xform, Canvas::Multiply::Right); break;
    case 4: m_canvas.modifyWorldTransform(xform, Canvas::Multiply::Set); break;
    default: break;
    }
}

void EmfPlayer::polyRecord(std::uint32_t type, const RecordReader& r, bool small)
{
    QPolygonF points;
    if (!readPoints(r, 28, r.u32(24), small, points))
        return;
    switch (type) {
    case PolyBezier: case PolyBezier16: m_canvas.polyBezier(points); break;
    case Polygon: case Polygon16: m_canvas.polygon(points); break;
    case Polyline: case Polyline16: m_canvas.polyline(points); break;
    case PolyBezierTo: case PolyBezierTo16: m_canvas.polyBezierTo(points); break;
    case PolylineTo: case PolylineTo16: m_canvas.polylineTo(points); break;
    case PolyDraw: case PolyDraw16: polyDraw(r, points, small); break;
    default: break;
    }
}

void EmfPlayer::polyDraw(const RecordReader& r, const QPolygonF& points, bool small)
{
    // A type byte per point follows the points.
    const std::size_t count = std::size_t(points.size());
    const auto typeBytes = r.bytes(28 + count * (small ? 4 : 8), count);
    if (typeBytes.size() != count)
        return;
    std::vector<std::uint8_t> types;
    types.reserve(count);
    for (std::byte b : typeBytes)
        types.push_back(std::to_integer<std::uint8_t>(b));
    m_canvas.polyDraw(points, types);
}

void EmfPlayer::polyPolyRecord(std::uint32_t type, const RecordReader& r, bool small)
{
    const std::uint32_t polygons = r.u32(24);
    const std::uint32_t total = r.u32(28);
    if (polygons > r.size() / 4 || !r.has(32, std::size_t(polygons) * 4))
        return;
    std::size_t at = 32 + std::size_t(polygons) * 4;
    std::uint64_t used = 0;
    std::vector<QPolygonF> figures;
    figures.reserve(polygons);
    for (std::size_t i = 0; i < polygons; ++i) {
        const std::uint32_t count = r.u32(32 + i * 4);
        used += count;
        if (used > total)
            return;
        QPolygonF points;
        if (!readPoints(r, at, count, small, points))
            return;
        at += std::size_t(count) * (small ? 4 : 8);
        figures.push_back(std::move(points));
    }
    if (type == PolyPolygon || type == PolyPolygon16)
        m_canvas.polyPolygon(figures);
    else
        m_canvas.polyPolyline(figures);
}

void EmfPlayer::arcRecord(std::uint32_t type, const RecordReader& r)
{
    // Box, start and end points.
    if (r.has(0, 40))
        m_canvas.arc(arcKind(type), box(r, 8), point(r, 24), point(r, 32));
}

void EmfPlayer::selectClipRegion(const RecordReader& r)
{
    // Region bytes, mode, region. No region with RGN_COPY restores the default clip.
    if (!r.has(0, 16))
        return;
    const std::uint32_t bytes = r.u32(8);
    const int regionMode = int(r.u32(12));
    if (bytes == 0)
        m_canvas.selectClipRegion(std::nullopt, regionMode);
    else if (auto region = readRegion(r, 16, bytes); region && m_canvas.spend(std::int64_t(region->size())))
        m_canvas.selectClipRegion(region, regionMode);
}

void EmfPlayer::fillRegion(const RecordReader& r)
{
    // Bounds, region bytes, brush index, region.
    if (!r.has(0, 32))
        return;
    const std::uint32_t index = r.u32(28);
    auto region = readRegion(r, 32, r.u32(24));
    if (!region)
        return;
    if (const auto brush = brushAt(index))
        m_canvas.fillRegion(*region, *brush);
}

void EmfPlayer::paintRegion(const RecordReader& r)
{
    // Bounds, region bytes, region; painted with the brush in use.
    if (r.has(0, 28))
        if (auto region = readRegion(r, 28, r.u32(24)))
            m_canvas.fillRegion(*region, state().brush);
}

void EmfPlayer::textRecord(const RecordReader& r, bool wide)
{
    // Bounds, graphics mode, x and y scale, then the text: reference point, character
    // count, string offset, options, box, offset of the advances.
    if (!r.has(0, 76))
        return;
    const QPointF reference = point(r, 36);
    const std::uint32_t count = r.u32(44);
    const std::uint32_t stringOffset = r.u32(48);
    const std::uint32_t options = r.u32(52);
    const std::uint32_t advancesOffset = r.u32(72);
    if (options & mode::EtoGlyphIndex)
        return; // glyph numbers of the recording machine's font, which this one lacks
    if (count > r.size())
        return;
    const auto bytes = r.bytes(stringOffset, std::size_t(count) * (wide ? 2 : 1));
    if (bytes.size() != std::size_t(count) * (wide ? 2 : 1))
        return;
    // Advances come one per character (one per byte of 8-bit text), or as x, y pairs with
    // ETO_PDY; only x is used.
    std::vector<double> advances;
    const std::size_t step = options & mode::EtoPdy ? 8 : 4;
    if (advancesOffset != 0 && r.has(advancesOffset, std::size_t(count) * step)) {
        advances.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            advances.push_back(r.i32(advancesOffset + i * step));
    }
    ShownText shown;
    if (wide) {
        QString text(qsizetype(count), QChar(u' '));
        const RecordReader chars(bytes);
        for (std::size_t i = 0; i < count; ++i)
            text[qsizetype(i)] = QChar(chars.u16(i * 2));
        shown = MapWideText(text, state().font, advances);
    } else {
        shown = DecodeFontText(bytes, state().font, advances);
    }
    std::optional<QRectF> rectangle;
    if (options & (mode::EtoOpaque | mode::EtoClipped))
        rectangle = box(r, 56);
    m_canvas.text(reference, shown.text, shown.advances, options, rectangle);
}

void EmfPlayer::smallTextRecord(const RecordReader& r)
{
    // Reference point, character count, options, graphics mode, x and y scale, then a box
    // unless ETO_NO_RECT, then the characters: bytes with ETO_SMALL_CHARS, else UTF-16.
    constexpr std::uint32_t NoRect = 0x100, SmallChars = 0x200;
    if (!r.has(0, 36))
        return;
    const QPointF reference = point(r, 8);
    const std::uint32_t count = r.u32(16);
    const std::uint32_t options = r.u32(20);
    if ((options & mode::EtoGlyphIndex) || count > r.size())
        return;
    const std::size_t textAt = options & NoRect ? 36 : 52;
    const bool wide = !(options & SmallChars);
    const auto bytes = r.bytes(textAt, std::size_t(count) * (wide ? 2 : 1));
    if (bytes.size() != std::size_t(count) * (wide ? 2 : 1))
        return;
    ShownText shown;
    if (wide) {
        QString text(qsizetype(count), QChar(u' '));
        const RecordReader chars(bytes);
        for (std::size_t i = 0; i < count; ++i)
            text[qsizetype(i)] = QChar(chars.u16(i * 2));
        shown = MapWideText(text, state().font, {});
    } else {
        shown = DecodeFontText(bytes, state().font, {});
    }
    std::optional<QRectF> rectangle;
    if (!(options & NoRect) && (options & (mode::EtoOpaque | mode::EtoClipped)))
        rectangle = box(r, 36);
    m_canvas.text(reference, shown.text, shown.advances, options & ~(NoRect | SmallChars), rectangle);
}

void EmfPlayer::gradientRecord(const RecordReader& r)
{
    // Bounds, vertex count, shape count, mode (0 rectangles across, 1 rectangles down, 2
    // triangles), the vertices (x, y, then red, green, blue and alpha in 16 bits), then per
    // shape the indexes of its vertices: two for a rectangle, three for a triangle.
    if (!r.has(0, 36))
        return;
    const std::uint32_t vertices = r.u32(24), shapes = r.u32(28), shading = r.u32(32);
    if (shading > 2 || vertices > r.size() / 16 || !r.has(36, std::size_t(vertices) * 16))
        return;
    const std::size_t each = shading == 2 ? 12 : 8;
    const std::size_t shapesAt = 36 + std::size_t(vertices) * 16;
    if (shapes > r.size() / each || !r.has(shapesAt, std::size_t(shapes) * each))
        return;
    const auto corner = [&](std::uint32_t index) { return QPointF(r.i32(36 + index * 16), r.i32(40 + index * 16)); };
    const auto colour = [&](std::uint32_t index) {
        const std::size_t at = 44 + std::size_t(index) * 16;
        return QColor(r.u16(at) >> 8, r.u16(at + 2) >> 8, r.u16(at + 4) >> 8);
    };
    for (std::size_t i = 0; i < shapes && !m_canvas.exhausted(); ++i) {
        const std::size_t at = shapesAt + i * each;
        const std::uint32_t a = r.u32(at), b = r.u32(at + 4), c = shading == 2 ? r.u32(at + 8) : 0;
        if (a >= vertices || b >= vertices || c >= vertices)
            continue;
        if (shading == 2) {
            const QColor colours[3] = {colour(a), colour(b), colour(c)};
            m_canvas.gradientTriangle(QPolygonF({corner(a), corner(b), corner(c)}), colours);
        } else {
            m_canvas.gradientRectangle(corner(a), corner(b), colour(a), colour(b), shading == 1);
        }
    }
}

void EmfPlayer::blitRecord(std::uint32_t type, const RecordReader& r)
{
    // Bounds, destination x, y, cx, cy, raster operation (or blend, or key colour),
    // source x, y, source transform, background, usage, bitmap info and bits (offsets and
    // sizes), then for the stretching kinds the source cx, cy.
    if (!r.has(0, 100))
        return;
    const QRectF target(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    const std::uint32_t op = r.u32(40);
    const bool stretching = type != BitBlt;
    if (stretching && !r.has(0, 108))
        return;
    const QRectF source(r.i32(44), r.i32(48), stretching ? r.i32(100) : r.i32(32), stretching ? r.i32(104) : r.i32(36));
    if (r.u32(88) == 0) { // no source bitmap: a pattern blit
        if (type == BitBlt || type == StretchBlt)
            m_canvas.patternBlit(target, op);
        return;
    }
    const bool blend = type == AlphaBlend && ((op >> 24) & 0xFF) == 1; // AC_SRC_ALPHA
    auto image = bitmapAt(r, r.u32(84), r.u32(88), r.u32(92), r.u32(96), blend);
    if (!image)
        return;
    const QRectF from = throughSourceTransform(r, 52, source);
    if (type == TransparentBlt)
        m_canvas.image(keyedOut(*image, op), from, target, rop::SrcCopy);
    else if (type == AlphaBlend)
        m_canvas.image(faded(*image, int((op >> 16) & 0xFF)), from, target, rop::SrcCopy);
    else
        m_canvas.image(*image, from, target, op);
}

void EmfPlayer::maskBlitRecord(const RecordReader& r)
{
    // As a bit blit up to the bits, then the mask's x, y, usage and bitmap info and bits
    // (offsets and sizes); the raster operation has four operands.
    if (!r.has(0, 128))
        return;
    const QRectF target(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    const std::uint32_t op = r.u32(40);
    if (r.u32(88) == 0) {
        m_canvas.patternBlit(target, op);
        return;
    }
    auto image = bitmapAt(r, r.u32(84), r.u32(88), r.u32(92), r.u32(96));
    if (!image)
        return;
    const QRectF source = throughSourceTransform(r, 52, QRectF(r.i32(44), r.i32(48), r.i32(32), r.i32(36)));
    if (auto mask = r.u32(116) != 0 ? bitmapAt(r, r.u32(112), r.u32(116), r.u32(120), r.u32(124)) : std::nullopt)
        m_canvas.maskedImage(*image, source, target, op, *mask, QPointF(r.i32(100), r.i32(104)));
    else
        m_canvas.image(*image, source, target, op & 0x00FFFFFF);
}

void EmfPlayer::dibRecord(std::uint32_t type, const RecordReader& r)
{
    // Bounds, destination x, y, source x, y, cx, cy, bitmap info and bits (offsets and
    // sizes), usage, then the raster operation and destination cx, cy (stretching), or
    // the first scan line and their count (to the device).
    if (!r.has(0, 76))
        return;
    const bool stretching = type == StretchDiBits;
    if (stretching && !r.has(0, 80))
        return;
    auto image = bitmapAt(r, r.u32(48), r.u32(52), r.u32(56), r.u32(60));
    if (!image)
        return;
    const double sourceWidth = r.i32(40);
    const double sourceHeight = r.i32(44);
    const QRectF target(r.i32(24), r.i32(28), stretching ? r.i32(72) : sourceWidth,
                        stretching ? r.i32(76) : sourceHeight);
    // The source's y counts from the bottom row of a bottom-up DIB.
    const auto info = r.bytes(r.u32(48), r.u32(52));
    const RecordReader header(info);
    const bool bottomUp = header.u32(0) == 12 || header.i32(8) > 0;
    const double sourceY = bottomUp ? image->height() - (r.i32(36) + sourceHeight) : r.i32(36);
    m_canvas.image(*image, QRectF(r.i32(32), sourceY, sourceWidth, sourceHeight), target,
                   stretching ? r.u32(68) : rop::SrcCopy);
}

void EmfPlayer::play(std::uint32_t type, const RecordReader& r)
{
    DcState& s = state();
    switch (type) {
    case PolyBezier: case Polygon: case Polyline: case PolyBezierTo: case PolylineTo: case PolyDraw:
        polyRecord(type, r, false);
        break;
    case PolyBezier16: case Polygon16: case Polyline16: case PolyBezierTo16: case PolylineTo16: case PolyDraw16:
        polyRecord(type, r, true);
        break;
    case PolyPolyline: case PolyPolygon: polyPolyRecord(type, r, false); break;
    case PolyPolyline16: case PolyPolygon16: polyPolyRecord(type, r, true); break;
    case SetWindowExtEx: if (r.has(0, 16)) m_canvas.setWindowExt(point(r, 8)); break;
    case SetWindowOrgEx: if (r.has(0, 16)) m_canvas.setWindowOrg(point(r, 8)); break;
    case SetViewportExtEx: if (r.has(0, 16)) m_canvas.setViewportExt(point(r, 8)); break;
    case SetViewportOrgEx: if (r.has(0, 16)) m_canvas.setViewportOrg(point(r, 8)); break;
    case ScaleViewportExtEx: case ScaleWindowExtEx: scaleExtent(type, r); break;
    case SetPixelV: if (r.has(0, 20)) m_canvas.setPixel(point(r, 8), ColourRef(r.u32(16))); break;
    case SetMapMode: if (r.has(0, 12)) m_canvas.setMapMode(int(r.u32(8))); break;
    case SetBkMode: if (r.has(0, 12)) s.backgroundMode = int(r.u32(8)); break;
    case SetPolyFillMode:
        if (r.has(0, 12)) s.fillRule = r.u32(8) == mode::Winding ? Qt::WindingFill : Qt::OddEvenFill;
        break;
    case SetRop2: if (r.has(0, 12)) s.rop2 = int(r.u32(8)); break;
    case SetStretchBltMode: if (r.has(0, 12)) s.stretchMode = int(r.u32(8)); break;
    case SetTextAlign: if (r.has(0, 12)) s.textAlign = r.u32(8); break;
    case SetTextColor: if (r.has(0, 12)) s.textColour = ColourRef(r.u32(8)); break;
    case SetBkColor: if (r.has(0, 12)) s.backgroundColour = ColourRef(r.u32(8)); break;
    case SetArcDirection: if (r.has(0, 12)) s.arcClockwise = r.u32(8) == 2; break;
    case OffsetClipRgn: if (r.has(0, 16)) m_canvas.offsetClip(point(r, 8)); break;
    case MoveToEx: if (r.has(0, 16)) m_canvas.moveTo(point(r, 8)); break;
    case LineTo: if (r.has(0, 16)) m_canvas.lineTo(point(r, 8)); break;
    case ExcludeClipRect: if (r.has(0, 24)) m_canvas.excludeClipRect(box(r, 8)); break;
    case IntersectClipRect: if (r.has(0, 24)) m_canvas.intersectClipRect(box(r, 8)); break;
    case SaveDc: m_canvas.saveDc(); break;
    case RestoreDc: if (r.has(0, 12)) m_canvas.restoreDc(r.i32(8)); break;
    case SetWorldTransform: case ModifyWorldTransform: worldTransform(type, r); break;
    case SelectObject: if (r.has(0, 12)) select(r.u32(8)); break;
    case DeleteObject: if (r.has(0, 12)) deleteObject(r.u32(8)); break;
    case CreatePen: createPen(r); break;
    case ExtCreatePen: extCreatePen(r); break;
    case CreateBrushIndirect: // index, then a LOGBRUSH
        if (r.has(0, 24)) store(r.u32(8), LogBrush(r.u32(12), r.u32(16), int(r.u32(20))));
        break;
    case CreateMonoBrush: case CreateDibPatternBrushPt: createPatternBrush(type, r); break;
    case CreatePalette: if (r.has(0, 12)) store(r.u32(8), Placeholder()); break;
    case ExtCreateFontIndirectW: createFont(r); break;
    case AngleArc: if (r.has(0, 28)) m_canvas.angleArc(point(r, 8), r.u32(16), r.f32(20), r.f32(24)); break;
    case Ellipse: if (r.has(0, 24)) m_canvas.ellipse(box(r, 8)); break;
    case Rectangle: if (r.has(0, 24)) m_canvas.rectangle(box(r, 8)); break;
    case RoundRect: if (r.has(0, 32)) m_canvas.roundRect(box(r, 8), QSizeF(r.i32(24), r.i32(28))); break;
    case Arc: case ArcTo: case Chord: case Pie: arcRecord(type, r); break;
    case BeginPath: m_canvas.beginPath(); break;
    case EndPath: m_canvas.endPath(); break;
    case CloseFigure: m_canvas.closeFigure(); break;
    case FillPath: m_canvas.fillPath(); break;
    case StrokeAndFillPath: m_canvas.strokeAndFillPath(); break;
    case StrokePath: m_canvas.strokePath(); break;
    case FlattenPath: m_canvas.flattenPath(); break;
    case WidenPath: m_canvas.widenPath(); break;
    case AbortPath: m_canvas.abortPath(); break;
    case SelectClipPath: if (r.has(0, 12)) m_canvas.selectClipPath(int(r.u32(8))); break;
    case ExtSelectClipRgn: selectClipRegion(r); break;
    case FillRgn: fillRegion(r); break;
    case PaintRgn: paintRegion(r); break;
    case BitBlt: case StretchBlt: case AlphaBlend: case TransparentBlt: blitRecord(type, r); break;
    case MaskBlt: maskBlitRecord(r); break;
    case StretchDiBits: case SetDiBitsToDevice: dibRecord(type, r); break;
    case ExtTextOutA: textRecord(r, false); break;
    case ExtTextOutW: textRecord(r, true); break;
    case SmallTextOut: smallTextRecord(r); break;
    case GradientFill: gradientRecord(r); break;
    default:
        break; // records that change nothing drawn here (comments, palettes, colour management)
    }
}

} // namespace

// Whether any record draws: a dual file whose enhanced records draw nothing (writers leave
// just the comments) has no fallback to show.
bool drawsAnything(std::span<const std::byte> bytes)
{
    std::size_t offset = 0;
    while (bytes.size() - offset >= 8) {
        const RecordReader head(bytes.subspan(offset, std::min<std::size_t>(bytes.size() - offset, 44)));
        const std::uint32_t type = head.u32(0), size = head.u32(4);
        if (size < 8 || size > bytes.size() - offset || type == Eof)
            return false;
        switch (type) {
        case PolyBezier: case Polygon: case Polyline: case PolyBezierTo: case PolylineTo: case PolyPolyline:
        case PolyPolygon: case SetPixelV: case AngleArc: case Ellipse: case Rectangle: case RoundRect: case Arc:
        case Chord: case Pie: case LineTo: case ArcTo: case PolyDraw: case FillPath: case StrokeAndFillPath:
        case StrokePath: case FillRgn: case InvertRgn: case PaintRgn: case StretchBlt: case MaskBlt:
        case SetDiBitsToDevice: case StretchDiBits: case ExtTextOutA: case ExtTextOutW: case SmallTextOut: case GradientFill: case PolyBezier16:
        case Polygon16: case Polyline16: case PolyBezierTo16: case PolylineTo16: case PolyPolyline16:
        case PolyPolygon16: case PolyDraw16: case AlphaBlend: case TransparentBlt:
            return true;
        case BitBlt: // the no-op that ends a dual file's records draws nothing
            if (Rop3Index(head.u32(40)) != Rop3Index(rop::DstNoOp))
                return true;
            break;
        default:
            break;
        }
        offset += size;
    }
    return false;
}

void PlayEnhancedMetafile(QPainter& painter, const picture::TMetafile& metafile)
{
    const std::span<const std::byte> bytes = metafile.Bytes();
    const RecordReader header(bytes.first(std::min(bytes.size(), HeaderMinimum)));
    if (!header.has(0, HeaderMinimum))
        return;

    // The frame, in hundredths of a millimetre, is where the picture lies on the device it
    // was recorded for, whose pixels per millimetre the header gives; that rectangle of
    // device pixels is stretched onto the picture's own size.
    const picture::MetafileBounds frame = metafile.Bounds();
    const double deviceWidth = header.i32(72), deviceHeight = header.i32(76);
    const double mmWidth = header.i32(80), mmHeight = header.i32(84);
    const double fallback = double(picture::TMetafile::PixelsPerInch) / 25.4;
    const double perMmX = deviceWidth > 0 && mmWidth > 0 ? deviceWidth / mmWidth : fallback;
    const double perMmY = deviceHeight > 0 && mmHeight > 0 ? deviceHeight / mmHeight : fallback;
    const double left = frame.left / 100.0 * perMmX, top = frame.top / 100.0 * perMmY;
    const double width = (double(frame.right) - frame.left) / 100.0 * perMmX;
    const double height = (double(frame.bottom) - frame.top) / 100.0 * perMmY;
    if (width == 0 || height == 0)
        return;

    // Device (left, top) goes to the picture's corner, (left + width, top + height) to the
    // opposite one: a frame given right to left or bottom to top shows mirrored.
    CanvasSetup setup;
    const double sx = metafile.Width() / width, sy = metafile.Height() / height;
    setup.deviceToTarget = QTransform(sx, 0, 0, sy, -left * sx, -top * sy);
    setup.devicePixelsPerMmX = perMmX;
    setup.devicePixelsPerMmY = perMmY;

    Canvas canvas(painter, setup);
    EmfPlayer player(canvas, header.u16(48));
    // A file of GDI+ drawing only is drawn from its GDI+ records; a dual one from its own,
    // unless they draw nothing.
    std::unique_ptr<EmfPlusDrawing> plus;
    std::optional<bool> enhancedDraws;
    bool plusPlaying = true;
    std::size_t offset = 0;
    while (bytes.size() - offset >= 8 && !canvas.exhausted()) {
        const RecordReader head(bytes.subspan(offset, 8));
        const std::uint32_t type = head.u32(0);
        const std::uint32_t size = head.u32(4);
        if (size < 8 || size > bytes.size() - offset)
            break; // a record that does not fit ends the drawing, as a broken file should
        if (type == Eof || !canvas.spend(1))
            break;
        const auto record = bytes.subspan(offset, size);
        if (type == Comment) {
            if (!plus)
                if (const auto plusHeader = FindEmfPlusHeader(record)) {
                    if (plusHeader->dual && !enhancedDraws)
                        enhancedDraws = drawsAnything(bytes);
                    if (!plusHeader->dual || !*enhancedDraws)
                        plus = std::make_unique<EmfPlusDrawing>(canvas, *plusHeader);
                }
            if (plus && plusPlaying)
                plusPlaying = plus->playComment(record, canvas);
        } else if (type != Header) {
            player.play(type, RecordReader(record));
        }
        offset += size;
    }
}

} // namespace platform::gdi
