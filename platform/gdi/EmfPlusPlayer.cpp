// GDI+ records, carried in the comment records of an enhanced metafile: each a 16-bit
// type, 16-bit flags, a 32-bit size (the whole record, at least 12 bytes) and a 32-bit
// data size. Only files that hold nothing but GDI+ drawing are played from them; a dual
// file is drawn from its own enhanced records, as the platform draws it.
//
// Coordinates: world units, through the world transform and the page unit and scale, give
// pixels of the device the file was recorded for, which the canvas places on the picture.

#include "EmfPlusPlayer.h"

#include "MetafileRecords.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <variant>

namespace platform::gdi {

namespace {

// Record types that play() dispatches on; any type not listed here, or listed but not given a case
// in play(), reaches its default branch and changes nothing.
enum Plus : std::uint16_t {
    Header = 0x4001, EndOfFile = 0x4002, Object = 0x4008, Clear = 0x4009, FillRects = 0x400A, DrawRects = 0x400B,
    FillPolygon = 0x400C, DrawLines = 0x400D, FillEllipse = 0x400E, DrawEllipse = 0x400F, FillPie = 0x4010,
    DrawPie = 0x4011, DrawArc = 0x4012, FillRegion = 0x4013, FillPath = 0x4014, DrawPath = 0x4015,
    FillClosedCurve = 0x4016, DrawClosedCurve = 0x4017, DrawBeziers = 0x4019, DrawImage = 0x401A, DrawImagePoints = 0x401B, DrawString = 0x401C,
    SetAntiAliasMode = 0x401E, Save = 0x4025, Restore = 0x4026, BeginContainer = 0x4027,
    BeginContainerNoParams = 0x4028, EndContainer = 0x4029, SetWorldTransform = 0x402A,
    ResetWorldTransform = 0x402B, MultiplyWorldTransform = 0x402C, TranslateWorldTransform = 0x402D,
    ScaleWorldTransform = 0x402E, RotateWorldTransform = 0x402F, SetPageTransform = 0x4030, ResetClip = 0x4031,
    SetClipRect = 0x4032, SetClipPath = 0x4033, SetClipRegion = 0x4034, OffsetClip = 0x4035,
};

// Object types, carried in bits 8 to 14 of an Object record's flags; readObject turns each into
// one alternative of PlusObject, and any other value into an empty slot.
enum ObjectType { BrushObject = 1, PenObject = 2, PathObject = 3, RegionObject = 4, ImageObject = 5, FontObject = 6,
                  StringFormatObject = 7 };

constexpr std::uint32_t PlusSignature = 0x2B464D45; // "EMF+"
constexpr std::uint16_t SolidColourFlag = 0x8000;   // the brush field is a colour, not an object
constexpr std::uint16_t SmallPointsFlag = 0x4000;   // 16-bit integer coordinates
constexpr std::uint16_t ClosedFlag = 0x2000;        // of lines: closed; of transforms: applied after
constexpr std::uint16_t WindingFlag = 0x2000;       // of fills: the winding rule, not alternate
constexpr std::uint16_t RelativeFlag = 0x0800;      // relative, run-length coded points: not played
// Caps point and rectangle counts, so a count multiplied by its 4, 8 or 16 bytes per item cannot
// overflow, and a vector of points stays bounded.
constexpr std::size_t MaxPoints = 1 << 20;
// Caps the declared total of an object assembled from parts in storeObject.
constexpr std::size_t MaxObjectBytes = 64 << 20;
// Caps the entries of m_saved; save and beginContainer ignore further pushes once this many are
// held.
constexpr std::size_t MaxSaved = 1024;
// Bounds the recursion of readRegion through nested operation nodes.
constexpr int MaxRegionDepth = 64;
// finite() rejects coordinates, scales and matrix entries beyond this magnitude, as well as NaN
// and infinities.
constexpr double Limit = 1e9;
// A closed curve's tension past this bends it far outside its points; no file needs it.
constexpr double MaxTension = 10;

// Alpha sits in the top byte, then red, green and blue; for example, 0x80FF0000 gives red 255 with
// alpha 128.
QColor argb(std::uint32_t value)
{
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF), int(value >> 24));
}

// True only when every value is finite and no larger than Limit in magnitude; an empty list gives
// true.
bool finite(std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v) || std::abs(v) > Limit)
            return false;
    return true;
}

// Device pixels per unit of the page (or of a font), at the recording device's resolution.
double unitPixels(std::uint32_t unit, double dpi)
{
    // At 96 dpi, for example, a point is 96/72 ≈ 1.333 pixels and a millimetre is 96/25.4 ≈ 3.78
    // pixels. Unit 2, the player's starting page unit, falls to the default of 1.
    switch (unit) {
    case 3: return dpi / 72;    // point
    case 4: return dpi;         // inch
    case 5: return dpi / 300;   // document
    case 6: return dpi / 25.4;  // millimetre
    default: return 1;          // world, display, pixel
    }
}

// The closed cardinal spline through `points`, as GDI+ draws a closed curve: each stretch
// from one point to the next a cubic whose control points leave along the line between
// the neighbours, a third of the tension of it.
QPainterPath closedCurve(const QPolygonF& points, double tension)
{
    // Needs at least one point, since points[0] is read; drawClosedCurve passes only three or
    // more. Indices wrap modulo n, so the last segment returns to points[0]. With tension 0, k is
    // 0 and each control point sits on its end point, giving straight sides. Tension 1.5 gives k =
    // 0.5.
    QPainterPath path;
    const qsizetype n = points.size();
    const double k = std::clamp(tension, -MaxTension, MaxTension) / 3;
    path.moveTo(points[0]);
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF& before = points[(i + n - 1) % n];
        const QPointF& from = points[i];
        const QPointF& to = points[(i + 1) % n];
        const QPointF& after = points[(i + 2) % n];
        path.cubicTo(from + k * (to - before), to - k * (after - from), to);
    }
    path.closeSubpath();
    return path;
}

// Wraps QBrush so it is its own alternative in PlusObject.
struct PlusBrush {
    QBrush brush;
};

// The pen as read, together with the brush it was read with.
struct PlusPen {
    QPen pen;
    PlusBrush brush;
};

// Style bits are read by drawString as 1 bold, 2 italic, 4 underline and 8 strike-out. The default
// unit 3 is the point in unitPixels.
struct PlusFont {
    double emSize = 12;
    std::uint32_t unit = 3;
    std::int32_t style = 0;
    QString family;
};

// With all fields zero, drawString lays text out left and top, wrapping and clipping to the layout
// box.
struct PlusFormat {
    std::uint32_t flags = 0;
    std::uint32_t align = 0;
    std::uint32_t lineAlign = 0;
};

using PlusObject = std::variant<std::monostate, PlusBrush, PlusPen, QPainterPath, QImage, PlusFont, PlusFormat>;

// Exactly what Save and BeginContainer copy into m_saved and what Restore and EndContainer bring
// back. The page transform and the object table are not part of it, so they survive a restore.
struct PlusState {
    QTransform world;
    std::optional<QPainterPath> clip; // device pixels; none: no clip of the file's own
    bool antialias = false;
};

// Lives for one drawing, across all of its comments, so objects, saved states and a partly
// received object carry from one comment to the next. play() is the only entry point. Every
// drawing call charges the canvas budget and goes through prepare().
class EmfPlusPlayer {
public:
    // The two resolutions are those of the recording device, used for every unit conversion.
    EmfPlusPlayer(Canvas& canvas, double dpiX, double dpiY) : m_canvas(canvas), m_dpiX(dpiX), m_dpiY(dpiY) {}

    void play(std::uint16_t type, std::uint16_t flags, const RecordReader& r);

private:
    // Page units to device pixels; for example, unit 6 (millimetre) with scale 1 at 96 dpi gives
    // about 3.78 pixels per unit.
    QTransform page() const { return QTransform::fromScale(m_pageScale * unitPixels(m_pageUnit, m_dpiX),
                                                           m_pageScale * unitPixels(m_pageUnit, m_dpiY)); }
    // QTransform composes left to right, so the world transform is applied first and then the page
    // transform.
    QTransform worldToDevice() const { return m_state.world * page(); }
    bool prepare();
    std::optional<QBrush> brushOf(std::uint16_t flags, std::uint32_t value) const;
    const QPen* penOf(std::uint32_t id) const;
    bool readPoints(const RecordReader& r, std::size_t at, std::uint32_t count, bool small, QPolygonF& out) const;
    std::optional<QRectF> readRect(const RecordReader& r, std::size_t at, bool small) const;
    void fill(const QPainterPath& path, const QBrush& brush);
    void stroke(const QPainterPath& path, const QPen& pen);
    // Fills with the brush `source` names (by the record's flags), or strokes with the pen
    // object `source`.
    enum class Paint { Fill, Stroke };
    void fillOrStroke(const QPainterPath& path, Paint paint, std::uint16_t flags, std::uint32_t source);
    void storeObject(std::uint16_t flags, const RecordReader& r);
    PlusObject readObject(int type, const RecordReader& r) const;
    std::optional<QBrush> readBrush(const RecordReader& r, std::size_t at) const;
    std::optional<PlusPen> readPen(const RecordReader& r) const;
    std::optional<QPainterPath> readPath(const RecordReader& r, std::size_t at, std::size_t* end = nullptr) const;
    std::optional<QPainterPath> readRegion(const RecordReader& r, std::size_t& at, int depth) const;
    QImage readImage(const RecordReader& r) const;
    void combineClip(const QPainterPath& device, int mode);
    void drawImage(std::uint16_t flags, const RecordReader& r, bool points);
    void drawString(std::uint16_t flags, const RecordReader& r);
    void transformRecord(std::uint16_t type, std::uint16_t flags, const RecordReader& r);
    // One step a record.
    void clear(const RecordReader& r);
    void drawRects(Paint paint, std::uint16_t flags, const RecordReader& r);
    void drawPoints(std::uint16_t type, std::uint16_t flags, const RecordReader& r);
    void drawEllipse(std::uint16_t type, std::uint16_t flags, const RecordReader& r);
    void drawClosedCurve(std::uint16_t type, std::uint16_t flags, const RecordReader& r);
    void drawPathObject(Paint paint, std::uint16_t flags, const RecordReader& r);
    void save(const RecordReader& r);
    void beginContainer(const RecordReader& r);
    void restore(const RecordReader& r);
    void setPageTransform(std::uint16_t flags, const RecordReader& r);
    void setClipRect(std::uint16_t flags, const RecordReader& r);
    void setClipPath(std::uint16_t flags);
    void offsetClip(const RecordReader& r);

    Canvas& m_canvas;
    double m_dpiX, m_dpiY;
    // Unit 2 maps to one pixel in unitPixels, so with scale 1 the page transform is the identity
    // until a SetPageTransform record arrives.
    std::uint32_t m_pageUnit = 2;
    double m_pageScale = 1;
    PlusState m_state;
    // Keyed by the stack index each record carries; the map's ordering lets restore drop the found
    // entry together with every later key.
    std::map<std::uint32_t, PlusState> m_saved;
    // Indexed by the low byte of an Object record's flags; ids 64 to 255 are dropped by
    // storeObject, and every lookup checks the size first.
    std::array<PlusObject, 64> m_objects;
    // An object too big for one record comes in parts.
    int m_partialId = -1;
    // The total declared by the first part; the last part is appended only while the buffer stays
    // within it.
    std::uint32_t m_partialSize = 0;
    std::vector<std::byte> m_partial;
};

bool EmfPlusPlayer::prepare()
{
    // Refuses to draw when any matrix entry is out of range or the matrix is singular; every
    // caller then skips its drawing.
    const QTransform toPainter = worldToDevice() * m_canvas.deviceToPainter();
    if (!finite({toPainter.m11(), toPainter.m12(), toPainter.m21(), toPainter.m22(), toPainter.dx(), toPainter.dy()}) ||
        !toPainter.isInvertible())
        return false;
    QPainter& painter = m_canvas.painter();
    // The file's clip is stored in device pixels, so it is set under the device-to-painter
    // transform and before toPainter is installed; setClipPath maps the path through the transform
    // current at that moment.
    m_canvas.restoreOuterClip();
    if (m_state.clip) {
        painter.setTransform(m_canvas.deviceToPainter());
        painter.setClipPath(*m_state.clip, Qt::IntersectClip);
    }
    painter.setTransform(toPainter);
    painter.setRenderHint(QPainter::Antialiasing, m_state.antialias);
    // Reset on every draw, because clear() leaves Source composition behind.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    return true;
}

// With SolidColourFlag the value is itself an ARGB colour; otherwise it is an object index. An
// empty slot, or a slot of another type, gives nullopt, and the fill is skipped.
std::optional<QBrush> EmfPlusPlayer::brushOf(std::uint16_t flags, std::uint32_t value) const
{
    if (flags & SolidColourFlag)
        return QBrush(argb(value));
    if (value < m_objects.size())
        if (const auto* brush = std::get_if<PlusBrush>(&m_objects[value]))
            return brush->brush;
    return std::nullopt;
}

// Points into m_objects, so it stays valid only until a later Object record replaces that slot.
const QPen* EmfPlusPlayer::penOf(std::uint32_t id) const
{
    if (id < m_objects.size())
        if (const auto* pen = std::get_if<PlusPen>(&m_objects[id]))
            return &pen->pen;
    return nullptr;
}

// Small points are two 16-bit integers (4 bytes), others two 32-bit floats (8 bytes). Checking
// count against size / each before multiplying keeps count * each from overflowing. For example, 3
// small points need 12 bytes from `at`. On a false return `out` may hold some of the points;
// callers discard it.
bool EmfPlusPlayer::readPoints(const RecordReader& r, std::size_t at, std::uint32_t count, bool small,
                               QPolygonF& out) const
{
    const std::size_t each = small ? 4 : 8;
    if (count > MaxPoints || count > r.size() / each || !r.has(at, std::size_t(count) * each))
        return false;
    out.clear();
    out.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = at + i * each;
        const double x = small ? r.i16(p) : r.f32(p);
        const double y = small ? r.i16(p + 2) : r.f32(p + 4);
        if (!finite({x, y}))
            return false;
        out << QPointF(x, y);
    }
    return true;
}

// Fields are x, y, width and height; negative sizes are kept as read, and callers that need an
// upright rectangle call normalized().
std::optional<QRectF> EmfPlusPlayer::readRect(const RecordReader& r, std::size_t at, bool small) const
{
    if (!r.has(at, small ? 8 : 16))
        return std::nullopt;
    const double x = small ? r.i16(at) : r.f32(at), y = small ? r.i16(at + 2) : r.f32(at + 4);
    const double w = small ? r.i16(at + 4) : r.f32(at + 8), h = small ? r.i16(at + 6) : r.f32(at + 12);
    if (!finite({x, y, w, h}))
        return std::nullopt;
    return QRectF(x, y, w, h);
}

void EmfPlusPlayer::fill(const QPainterPath& path, const QBrush& brush)
{
    // spend charges one unit per path element before anything is prepared; a spent budget or a
    // failed prepare() draws nothing.
    if (m_canvas.spend(path.elementCount()) && prepare())
        m_canvas.painter().fillPath(path, brush);
}

void EmfPlusPlayer::stroke(const QPainterPath& path, const QPen& pen)
{
    if (m_canvas.spend(path.elementCount()) && prepare())
        m_canvas.painter().strokePath(path, pen);
}

// --- objects ---

std::optional<QBrush> EmfPlusPlayer::readBrush(const RecordReader& r, std::size_t at) const
{
    // Version, type, then the type's data.
    if (!r.has(at, 12))
        return std::nullopt;
    // The type word follows the version, and the type's own data starts at offset 8.
    switch (r.u32(at + 4)) {
    case 0: // solid colour
        return QBrush(argb(r.u32(at + 8)));
    case 1: { // hatch style, fore and back colours: drawn in the fore colour over the back
        if (!r.has(at, 20))
            return std::nullopt;
        // Style indexes 0 to 5 map onto these Qt patterns; any other index becomes Dense4Pattern.
        // Only the colour at offset 12 colours the brush.
        static constexpr Qt::BrushStyle styles[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                                    Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
        const std::uint32_t style = r.u32(at + 8);
        return QBrush(argb(r.u32(at + 12)), style < 6 ? styles[style] : Qt::Dense4Pattern);
    }
    case 4: { // linear gradient: flags, wrap mode, rectangle, start and end colours
        if (!r.has(at, 44))
            return std::nullopt;
        // The gradient runs horizontally from x to x + w and repeats beyond that span. A
        // non-finite rectangle falls back to the start colour alone.
        const double x = r.f32(at + 16), y = r.f32(at + 20), w = r.f32(at + 24), h = r.f32(at + 28);
        if (!finite({x, y, w, h}))
            return QBrush(argb(r.u32(at + 32)));
        QLinearGradient gradient(QPointF(x, y), QPointF(x + w, y));
        gradient.setColorAt(0, argb(r.u32(at + 32)));
        gradient.setColorAt(1, argb(r.u32(at + 36)));
        gradient.setSpread(QGradient::RepeatSpread);
        return QBrush(gradient);
    }
    case 3: // path gradient: its centre colour
        return r.has(at, 16) ? std::optional<QBrush>(QBrush(argb(r.u32(at + 12)))) : std::nullopt;
    default: // textures and the rest: a neutral grey rather than nothing
        return QBrush(QColor(128, 128, 128));
    }
}

std::optional<PlusPen> EmfPlusPlayer::readPen(const RecordReader& r) const
{
    // Version, type, pen data flags, unit, width, the optional fields the flags name, then
    // the brush.
    if (!r.has(0, 20))
        return std::nullopt;
    const std::uint32_t flags = r.u32(8);
    // The width in the pen's own unit becomes pixels, then world units, by dividing out the page
    // unit and scale, so it scales with coordinates. For example, 1 point at 96 dpi on page unit 2
    // with scale 1 gives 1.333.
    const double width = r.f32(16) * unitPixels(r.u32(12), m_dpiX) / unitPixels(m_pageUnit, m_dpiX) /
                         std::max(1e-9, m_pageScale);
    QPen pen;
    pen.setWidthF(finite({width}) ? std::max(0.0, width) : 0.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    std::size_t at = 20;
    // Gives the offset of an optional field when its flag is set and advances `at` past it, so
    // fields the pen ignores still move later fields into place.
    auto take = [&](std::uint32_t flag, std::size_t bytes) -> std::optional<std::size_t> {
        if (!(flags & flag))
            return std::nullopt;
        const std::size_t here = at;
        at += bytes;
        return here;
    };
    take(0x01, 24); // transform
    if (auto cap = take(0x02, 4))
        pen.setCapStyle(r.i32(*cap) == 2 ? Qt::RoundCap : r.i32(*cap) == 1 ? Qt::SquareCap : Qt::FlatCap);
    take(0x04, 4); // end cap
    if (auto join = take(0x08, 4))
        pen.setJoinStyle(r.u32(*join) == 1 ? Qt::BevelJoin : r.u32(*join) == 2 ? Qt::RoundJoin : Qt::MiterJoin);
    take(0x10, 4); // miter limit
    if (auto style = take(0x20, 4)) {
        static constexpr Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                                  Qt::DashDotDotLine};
        const std::int32_t s = r.i32(*style);
        if (s >= 0 && s < 5)
            pen.setStyle(styles[s]);
    }
    take(0x40, 4);  // dashed line cap
    take(0x80, 4);  // dash offset
    // Up to 64 lengths; each is clamped to 0.1 through 1e4, and a non-finite length becomes 1. Qt
    // takes only an even count of two or more, otherwise the style set above stays.
    if (flags & 0x100) { // dashes: count, then lengths in pen widths
        const std::uint32_t count = r.u32(at);
        if (count > 64 || !r.has(at + 4, std::size_t(count) * 4))
            return std::nullopt;
        QList<qreal> dashes;
        for (std::uint32_t i = 0; i < count; ++i) {
            const double d = r.f32(at + 4 + i * 4);
            dashes << (finite({d}) ? std::clamp(d, 0.1, 1e4) : 1.0);
        }
        if (dashes.size() >= 2 && dashes.size() % 2 == 0)
            pen.setDashPattern(dashes);
        at += 4 + std::size_t(count) * 4;
    }
    take(0x200, 4); // alignment
    // The compound array's count is of 4-byte floats; each custom cap's word is a byte length.
    // Each is skipped together with its 4-byte size word, and a size beyond the record fails the
    // pen.
    for (std::uint32_t flag : {0x400u, 0x800u, 0x1000u}) { // compound line and custom caps: sized
        if (!(flags & flag))
            continue;
        const std::uint32_t bytes = flag == 0x400 ? r.u32(at) * 4 : r.u32(at);
        if (bytes > r.size())
            return std::nullopt;
        at += 4 + bytes;
    }
    // The brush comes after every optional field, so a pen whose brush cannot be read is not
    // stored at all.
    const auto brush = readBrush(r, at);
    if (!brush)
        return std::nullopt;
    pen.setBrush(*brush);
    // Judged with the world transform current when the object is read. A pen under one device
    // pixel wide becomes a cosmetic 1-pixel pen, so thin lines stay visible.
    if (pen.widthF() * std::abs(worldToDevice().m11()) < 1)
        pen.setCosmetic(true), pen.setWidthF(1);
    return PlusPen{pen, {*brush}};
}

// Low three bits of a type byte: 0 starts a figure, 3 starts a Bézier of three points, and
// anything else draws a line; bit 0x80 closes the figure. Type bytes are padded to 4 bytes for
// `end`; for example, 5 points put `end` at typesAt + 8. A Bézier marker with fewer than two
// points after it is drawn as a line.
std::optional<QPainterPath> EmfPlusPlayer::readPath(const RecordReader& r, std::size_t at, std::size_t* end) const
{
    // Version, point count, flags, the points, then one type byte per point.
    if (!r.has(at, 12))
        return std::nullopt;
    const std::uint32_t count = r.u32(at + 4);
    const std::uint32_t flags = r.u32(at + 8);
    if (flags & RelativeFlag)
        return std::nullopt;
    const bool small = flags & SmallPointsFlag;
    QPolygonF points;
    if (!readPoints(r, at + 12, count, small, points))
        return std::nullopt;
    const std::size_t typesAt = at + 12 + std::size_t(count) * (small ? 4 : 8);
    if (!r.has(typesAt, count))
        return std::nullopt;
    if (end)
        *end = typesAt + (count + 3) / 4 * 4;
    QPainterPath path;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t type = r.u8(typesAt + i);
        const QPointF p = points[qsizetype(i)];
        if ((type & 7) == 0 || path.elementCount() == 0) {
            path.moveTo(p);
        } else if ((type & 7) == 3 && i + 2 < count) {
            path.cubicTo(p, points[qsizetype(i + 1)], points[qsizetype(i + 2)]);
            i += 2;
            if (r.u8(typesAt + i) & 0x80)
                path.closeSubpath();
            continue;
        } else {
            path.lineTo(p);
        }
        if (type & 0x80)
            path.closeSubpath();
    }
    return path;
}

std::optional<QPainterPath> EmfPlusPlayer::readRegion(const RecordReader& r, std::size_t& at, int depth) const
{
    // A tree of nodes: an operation over two children, or a rectangle, a path, empty or
    // everything. Paths and results are in world units.
    if (depth > MaxRegionDepth || !r.has(at, 4))
        return std::nullopt;
    // `at` is advanced past every node it reads, so the second child of an operation is read where
    // the first one ended.
    const std::uint32_t type = r.u32(at);
    at += 4;
    switch (type) {
    case 0x10000000: { // rectangle
        const auto rect = readRect(r, at, false);
        at += 16;
        if (!rect)
            return std::nullopt;
        QPainterPath path;
        path.addRect(rect->normalized());
        return path;
    }
    case 0x10000001: { // path: its size, then the path
        // The size word lets `at` skip exactly past the path, whatever padding its type bytes
        // carry.
        const std::uint32_t bytes = r.u32(at);
        const std::size_t pathAt = at + 4;
        if (!r.has(pathAt, bytes))
            return std::nullopt;
        at = pathAt + bytes;
        return readPath(r, pathAt);
    }
    case 0x10000002: return QPainterPath(); // empty
    case 0x10000003: {                      // everything that can show
        QPainterPath all;
        // A 2e7-unit square around the origin stands for the unbounded region, as it does in
        // combineClip and clear.
        all.addRect(QRectF(-1e7, -1e7, 2e7, 2e7));
        return all;
    }
    case 1: case 2: case 3: case 4: case 5: {
        auto left = readRegion(r, at, depth + 1);
        if (!left)
            return std::nullopt;
        auto right = readRegion(r, at, depth + 1);
        // Checked before the boolean path operations, which are the costly step.
        if (!right || m_canvas.exhausted())
            return std::nullopt;
        switch (type) {
        // Operations 1 to 5 are intersect, union, xor, left minus right, and right minus left,
        // matching combineClip's modes 1 to 5.
        case 1: return left->intersected(*right);
        case 2: return left->united(*right);
        case 3: return left->united(*right).subtracted(left->intersected(*right));
        case 4: return left->subtracted(*right);
        default: return right->subtracted(*left);
        }
    }
    default:
        return std::nullopt;
    }
}

QImage EmfPlusPlayer::readImage(const RecordReader& r) const
{
    // Version, type (1: bitmap), width, height, stride, pixel format, bitmap type (0: pixels,
    // 1: a compressed file such as PNG or JPEG), then the data.
    if (!r.has(0, 28) || r.u32(4) != 1)
        return {};
    // Images are capped at 1 << 24 (16,777,216) pixels, both as declared and after a compressed
    // file is decoded.
    const std::int32_t width = r.i32(8), height = r.i32(12), stride = r.i32(16);
    const std::uint32_t format = r.u32(20);
    const auto data = r.all().subspan(28);
    if (width <= 0 || height <= 0 || std::int64_t(width) * height > (1 << 24))
        return {};
    if (r.u32(24) == 1) {
        QImage image = QImage::fromData(reinterpret_cast<const uchar*>(data.data()), int(std::min<std::size_t>(data.size(), 1u << 30)));
        if (image.isNull() || std::int64_t(image.width()) * image.height() > (1 << 24))
            return {};
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QImage::Format qformat;
    int bytesPerPixel;
    // Only these four pixel format codes are played; each fixes the bytes per pixel and whether a
    // fourth byte is alpha.
    switch (format) {
    case 0x0026200A: qformat = QImage::Format_ARGB32; bytesPerPixel = 4; break;
    case 0x000E200B: qformat = QImage::Format_ARGB32_Premultiplied; bytesPerPixel = 4; break;
    case 0x00022009: qformat = QImage::Format_RGB32; bytesPerPixel = 4; break;
    case 0x00021808: qformat = QImage::Format_BGR888; bytesPerPixel = 3; break;
    default: return {};
    }
    // A stride at least one row of pixels wide, times the height, within the data, guarantees that
    // every row read below lies inside it.
    if (stride < std::int64_t(width) * bytesPerPixel || std::uint64_t(stride) * std::uint64_t(height) > data.size())
        return {};
    // 3-byte pixels are written as 32-bit QRgb values, so they need a 32-bit image.
    QImage image(width, height, qformat == QImage::Format_BGR888 ? QImage::Format_RGB32 : qformat);
    if (image.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const unsigned char*>(data.data()) + std::size_t(y) * std::size_t(stride);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = row + std::size_t(x) * std::size_t(bytesPerPixel);
            // Bytes run blue, green, red and then alpha; the RGB32 format's fourth byte and 3-byte
            // pixels both get an opaque alpha of 0xFF.
            const unsigned alpha = bytesPerPixel == 4 && qformat != QImage::Format_RGB32 ? p[3] : 0xFF;
            out[x] = qRgba(p[2], p[1], p[0], int(alpha));
        }
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Anything unreadable or unknown becomes an empty slot, so a later record naming it finds the
// wrong type and draws nothing. A region is stored as a QPainterPath, so FillRegion and
// SetClipRegion reach it through the path lookups.
PlusObject EmfPlusPlayer::readObject(int type, const RecordReader& r) const
{
    switch (type) {
    case BrushObject:
        if (auto brush = readBrush(r, 0))
            return PlusBrush{*brush};
        return {};
    case PenObject:
        if (auto pen = readPen(r))
            return *pen;
        return {};
    case PathObject:
        if (auto path = readPath(r, 0))
            return *path;
        return {};
    case RegionObject: { // version, node count, the nodes
        // Offset 8 skips the version and the node count.
        std::size_t at = 8;
        if (auto region = readRegion(r, at, 0))
            return *region;
        return {};
    }
    case ImageObject:
        if (m_canvas.exhausted())
            return {};
        return readImage(r);
    case FontObject: { // version, em size, unit, style, reserved, name length, name
        if (!r.has(0, 24))
            return {};
        PlusFont font;
        font.emSize = r.f32(4);
        font.unit = r.u32(8);
        font.style = r.i32(12);
        // At most 64 UTF-16 units of the name are read, and reading stops early at the record's
        // end.
        const std::uint32_t length = std::min<std::uint32_t>(r.u32(20), 64);
        for (std::uint32_t i = 0; i < length && r.has(24 + i * 2, 2); ++i)
            font.family += QChar(r.u16(24 + i * 2));
        if (!finite({font.emSize}) || font.emSize <= 0)
            return {};
        return font;
    }
    case StringFormatObject: // version, flags, language, alignment, line alignment
        if (!r.has(0, 20))
            return {};
        // The language word at offset 8 is skipped.
        return PlusFormat{r.u32(4), r.u32(12), r.u32(16)};
    default:
        return {};
    }
}

void EmfPlusPlayer::storeObject(std::uint16_t flags, const RecordReader& r)
{
    // The low byte is the slot, bits 8 to 14 are the object type, and the top bit marks a part
    // with more to follow.
    const int id = flags & 0xFF;
    const int type = (flags >> 8) & 0x7F;
    if (id >= int(m_objects.size()))
        return;
    if (flags & 0x8000) {
        // A part: the whole object's size, then this part's bytes.
        const std::uint32_t total = r.u32(0);
        // A part for a different id starts a new buffer and drops any unfinished one.
        if (m_partialId != id) {
            m_partialId = id;
            m_partialSize = total;
            m_partial.clear();
        }
        const auto part = r.all().subspan(std::min<std::size_t>(4, r.size()));
        // A part that would pass the declared total or MaxObjectBytes, or that the budget refuses
        // (one unit per 4096 bytes), is dropped without resetting the buffer.
        if (total > MaxObjectBytes || m_partial.size() + part.size() > total ||
            !m_canvas.spend(std::int64_t(part.size() / 4096)))
            return;
        m_partial.insert(m_partial.end(), part.begin(), part.end());
        return;
    }
    // For example, a total of 10000 received as parts of 4000 and 4000 takes a final record of
    // 2000, reaching exactly 10000, and the whole buffer is parsed as one object.
    if (m_partialId == id) {
        // The last part.
        if (m_partial.size() + r.size() <= m_partialSize)
            m_partial.insert(m_partial.end(), r.all().begin(), r.all().end());
        m_objects[std::size_t(id)] = readObject(type, RecordReader(m_partial));
        m_partialId = -1;
        m_partial.clear();
        return;
    }
    m_objects[std::size_t(id)] = readObject(type, r);
}

// --- drawing ---

void EmfPlusPlayer::combineClip(const QPainterPath& device, int mode)
{
    // `device` is already in device pixels. With no clip of the file's own, the 2e7 square stands
    // for the whole area, so a union with no clip gives that square.
    QPainterPath everything;
    everything.addRect(QRectF(-1e7, -1e7, 2e7, 2e7));
    const QPainterPath current = m_state.clip ? *m_state.clip : everything;
    // Modes: 0 replace, 1 intersect, 2 union, 3 xor, 4 current minus new, 5 new minus current; any
    // other mode leaves the clip as it is.
    switch (mode) {
    case 0: m_state.clip = device; break;
    case 1: m_state.clip = current.intersected(device); break;
    case 2: m_state.clip = current.united(device); break;
    case 3: m_state.clip = current.united(device).subtracted(current.intersected(device)); break;
    case 4: m_state.clip = current.subtracted(device); break;
    case 5: m_state.clip = device.subtracted(current); break;
    default: break;
    }
}

void EmfPlusPlayer::drawImage(std::uint16_t flags, const RecordReader& r, bool points)
{
    // Image attributes, source unit, source rectangle, then the destination: a rectangle,
    // or three points (the corners at the source's top left, top right and bottom left).
    const std::uint32_t id = flags & 0xFF;
    // The image object's id is the low byte of the flags; the source rectangle at offset 8 follows
    // the attributes id and the source unit.
    const QImage* image = id < m_objects.size() ? std::get_if<QImage>(&m_objects[id]) : nullptr;
    const auto source = readRect(r, 8, false);
    if (!image || image->isNull() || !source || source->width() == 0 || source->height() == 0)
        return;
    const bool small = flags & SmallPointsFlag;
    QTransform sourceToWorld;
    if (points) {
        QPolygonF corners;
        if (r.u32(24) != 3 || (flags & RelativeFlag) || !readPoints(r, 28, 3, small, corners))
            return;
        // Unit vectors per source pixel. For example, source (0,0,100,50) with corners (10,10),
        // (210,10) and (10,110) gives ux = (2,0) and uy = (0,2). The leading translation moves the
        // source's top left onto corners[0].
        const QPointF ux = (corners[1] - corners[0]) / source->width();
        const QPointF uy = (corners[2] - corners[0]) / source->height();
        sourceToWorld = QTransform(ux.x(), ux.y(), uy.x(), uy.y(), corners[0].x(), corners[0].y());
        sourceToWorld = QTransform::fromTranslate(-source->x(), -source->y()) * sourceToWorld;
    } else {
        const auto target = readRect(r, 24, small);
        if (!target)
            return;
        // Scales by target size over source size and offsets so that source x lands on target x.
        // For example, source x 10 and width 100 onto target x 0 and width 200 gives dx = -20.
        sourceToWorld = QTransform(target->width() / source->width(), 0, 0, target->height() / source->height(),
                                   target->x() - source->x() * target->width() / source->width(),
                                   target->y() - source->y() * target->height() / source->height());
    }
    const QTransform saved = m_state.world;
    // prepare() reads only m_state.world, so the image's mapping is composed into it for this one
    // draw, and the saved transform is put back even when nothing is drawn.
    m_state.world = sourceToWorld * m_state.world;
    if (m_canvas.spend(1) && prepare()) {
        m_canvas.painter().setRenderHint(QPainter::SmoothPixmapTransform, true);
        // The source is clipped to the image's bounds and drawn at its own top left, because
        // source coordinates are what the world transform now maps.
        const QRectF from = source->normalized().intersected(QRectF(image->rect()));
        if (!from.isEmpty())
            m_canvas.painter().drawImage(from.topLeft(), *image, from);
        m_canvas.painter().setRenderHint(QPainter::SmoothPixmapTransform, false);
    }
    m_state.world = saved;
}

void EmfPlusPlayer::drawString(std::uint16_t flags, const RecordReader& r)
{
    // Brush, string format, length, layout rectangle, then the UTF-16 string.
    const std::uint32_t fontId = flags & 0xFF;
    const PlusFont* font = fontId < m_objects.size() ? std::get_if<PlusFont>(&m_objects[fontId]) : nullptr;
    // The first word is a brush id, or a colour under SolidColourFlag. Offset 4 holds the format
    // id, 8 the length, 12 the layout rectangle, and 28 the text. spend charges one unit per
    // character.
    const auto brush = brushOf(flags, r.u32(0));
    const std::uint32_t length = r.u32(8);
    const auto layout = readRect(r, 12, false);
    if (!font || !brush || !layout || length > 8192 || !r.has(28, std::size_t(length) * 2) || !m_canvas.spend(length))
        return;
    QString text;
    for (std::uint32_t i = 0; i < length; ++i)
        text += QChar(r.u16(28 + i * 2));
    const PlusFormat format = [&] {
        const std::uint32_t id = r.u32(4);
        if (id < m_objects.size())
            if (const auto* f = std::get_if<PlusFormat>(&m_objects[id]))
                return *f;
        return PlusFormat{};
    }();

    // The em in world units: a font's unit counts on the page, as its pen widths do.
    const double pageUnitPixels = unitPixels(m_pageUnit, m_dpiY) * m_pageScale;
    // Unit 0 means the em is already in world units. For example, 12 points at 96 dpi on page unit
    // 2 with scale 1 gives 16 world units, and so a scale of 16/64 = 0.25.
    const double em = font->unit == 0 ? font->emSize : font->emSize * unitPixels(font->unit, m_dpiY) / pageUnitPixels;
    if (!finite({em}) || em <= 0 || !prepare())
        return;
    // Drawn at a size of 64 pixels and scaled, so that any em keeps its proportions.
    constexpr double Drawn = 64;
    const double scale = em / Drawn;
    QFont qfont;
    qfont.setFamilies({font->family, QStringLiteral("DejaVu Sans")});
    qfont.setPixelSize(int(Drawn));
    qfont.setBold(font->style & 1);
    qfont.setItalic(font->style & 2);
    qfont.setUnderline(font->style & 4);
    qfont.setStrikeOut(font->style & 8);
    QPainter& painter = m_canvas.painter();
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // Composes onto the transform prepare() installed, so the 64-pixel font and the layout box
    // divided by `scale` land back in world units; for example, layout x 40 becomes 160.
    painter.scale(scale, scale);
    painter.setFont(qfont);
    // Qt draws text with the pen, so the brush, gradient included, becomes a width-0 pen.
    painter.setPen(QPen(*brush, 0));
    const QRectF box(layout->x() / scale, layout->y() / scale, layout->width() / scale, layout->height() / scale);
    int align = format.align == 1 ? Qt::AlignHCenter : format.align == 2 ? Qt::AlignRight : Qt::AlignLeft;
    align |= format.lineAlign == 1 ? Qt::AlignVCenter : format.lineAlign == 2 ? Qt::AlignBottom : Qt::AlignTop;
    if (box.width() > 0 && box.height() > 0) {
        if (!(format.flags & 0x1000)) // not NoWrap
            align |= Qt::TextWordWrap;
        if (!(format.flags & 0x4000)) // not NoClip
            painter.setClipRect(box, Qt::IntersectClip);
        painter.drawText(box, align, text);
    } else {
        // A zero or negative layout size means no box: the text starts at its top left with no
        // wrapping or clipping.
        painter.drawText(QRectF(box.topLeft(), QSizeF(1e6, 1e6)), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
    }
}

void EmfPlusPlayer::transformRecord(std::uint16_t type, std::uint16_t flags, const RecordReader& r)
{
    QTransform by;
    // ClosedFlag set gives world * by, so the current world acts first. For example, with world a
    // translation by (10,0) and `by` a scale of 2, point (1,0) goes to (22,0) when appended, or to
    // (12,0) when prepended by default. Rotation angles are in degrees.
    switch (type) {
    case SetWorldTransform:
    case MultiplyWorldTransform:
        if (!r.has(0, 24) || !finite({r.f32(0), r.f32(4), r.f32(8), r.f32(12), r.f32(16), r.f32(20)}))
            return;
        by = QTransform(r.f32(0), r.f32(4), r.f32(8), r.f32(12), r.f32(16), r.f32(20));
        if (type == SetWorldTransform) {
            m_state.world = by;
            return;
        }
        break;
    case TranslateWorldTransform:
        if (!r.has(0, 8) || !finite({r.f32(0), r.f32(4)}))
            return;
        by = QTransform::fromTranslate(r.f32(0), r.f32(4));
        break;
    case ScaleWorldTransform:
        if (!r.has(0, 8) || !finite({r.f32(0), r.f32(4)}))
            return;
        by = QTransform::fromScale(r.f32(0), r.f32(4));
        break;
    case RotateWorldTransform:
        if (!r.has(0, 4) || !finite({r.f32(0)}))
            return;
        by.rotate(r.f32(0));
        break;
    default:
        return;
    }
    // Applied after the world transform, or before it (the default).
    m_state.world = flags & ClosedFlag ? m_state.world * by : by * m_state.world;
}

void EmfPlusPlayer::fillOrStroke(const QPainterPath& path, Paint paint, std::uint16_t flags, std::uint32_t source)
{
    // A fill's source goes through brushOf, which honours SolidColourFlag; a stroke's source is
    // always a pen object id.
    if (paint == Paint::Fill) {
        if (auto brush = brushOf(flags, source))
            fill(path, *brush);
    } else if (const QPen* pen = penOf(source)) {
        stroke(path, *pen);
    }
}

void EmfPlusPlayer::clear(const RecordReader& r)
{
    if (!r.has(0, 4) || !m_canvas.spend(1) || !prepare())
        return;
    QPainterPath all;
    all.addRect(QRectF(-1e7, -1e7, 2e7, 2e7));
    // Drawn under the device-to-painter transform, ignoring the world transform, and with Source
    // composition, so it replaces pixels alpha included; prepare() has already applied the file's
    // clip.
    m_canvas.painter().setTransform(m_canvas.deviceToPainter());
    m_canvas.painter().setCompositionMode(QPainter::CompositionMode_Source);
    m_canvas.painter().fillPath(all, argb(r.u32(0)));
}

// Brush (fills only), count, rectangles.
void EmfPlusPlayer::drawRects(Paint paint, std::uint16_t flags, const RecordReader& r)
{
    const bool small = flags & SmallPointsFlag;
    // Fill records carry a brush word first, so their count sits at offset 4; strokes take the pen
    // id from the low byte of the flags. A rectangle that fails to read is left out, and the rest
    // are drawn.
    const std::size_t at = paint == Paint::Fill ? 4 : 0;
    const std::uint32_t count = r.u32(at);
    if (count > MaxPoints || !r.has(at + 4, std::size_t(count) * (small ? 8 : 16)))
        return;
    QPainterPath path;
    for (std::uint32_t i = 0; i < count; ++i)
        if (auto rect = readRect(r, at + 4 + std::size_t(i) * (small ? 8 : 16), small))
            path.addRect(*rect);
    fillOrStroke(path, paint, flags, paint == Paint::Fill ? r.u32(0) : flags & 0xFF);
}

// Brush (fills only), count, points.
void EmfPlusPlayer::drawPoints(std::uint16_t type, std::uint16_t flags, const RecordReader& r)
{
    const Paint paint = type == FillPolygon ? Paint::Fill : Paint::Stroke;
    const std::size_t at = paint == Paint::Fill ? 4 : 0;
    QPolygonF points;
    if ((flags & RelativeFlag) || !readPoints(r, at + 4, r.u32(at), flags & SmallPointsFlag, points) || points.isEmpty())
        return;
    QPainterPath path;
    // The first point, then groups of three; points left over are ignored. For example, 7 points
    // give two curves, and 6 give one curve with the last two points unused.
    if (type == DrawBeziers) {
        path.moveTo(points[0]);
        for (qsizetype i = 1; i + 2 < points.size(); i += 3)
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
    } else {
        path.addPolygon(points);
        // Polygon fills always close; lines close only with ClosedFlag.
        if (type == FillPolygon || (flags & ClosedFlag))
            path.closeSubpath();
    }
    fillOrStroke(path, paint, flags, paint == Paint::Fill ? r.u32(0) : flags & 0xFF);
}

// Brush (fills only), start and sweep angles (pies and arcs), the bounding rectangle.
void EmfPlusPlayer::drawEllipse(std::uint16_t type, std::uint16_t flags, const RecordReader& r)
{
    const Paint paint = type == FillEllipse || type == FillPie ? Paint::Fill : Paint::Stroke;
    const bool arc = type == FillPie || type == DrawPie || type == DrawArc;
    std::size_t at = paint == Paint::Fill ? 4 : 0;
    // Angles are read only for pies and arcs; a whole ellipse never uses start or sweep.
    const double start = arc ? r.f32(at) : 0, sweep = arc ? r.f32(at + 4) : 360;
    at += arc ? 8 : 0;
    const auto box = readRect(r, at, flags & SmallPointsFlag);
    if (!box || !finite({start, sweep}))
        return;
    QPainterPath path;
    if (!arc) {
        path.addEllipse(*box);
    } else {
        // Angles clockwise from the x axis, as y points down.
        if (type != DrawArc)
            path.moveTo(box->center());
        // Negating both angles turns GDI+'s clockwise degrees into Qt's counter-clockwise ones.
        // For example, start 0 with sweep 90 runs from the right-hand point down to the bottom on
        // screen. The sweep is held to one full turn.
        path.arcMoveTo(*box, -start);
        path.arcTo(*box, -start, -std::clamp(sweep, -360.0, 360.0));
        if (type != DrawArc)
            path.lineTo(box->center());
    }
    fillOrStroke(path, paint, flags, paint == Paint::Fill ? r.u32(0) : flags & 0xFF);
}

// Brush (fills only), tension, count, points. GDI+ draws no closed curve of fewer than
// three points.
void EmfPlusPlayer::drawClosedCurve(std::uint16_t type, std::uint16_t flags, const RecordReader& r)
{
    const Paint paint = type == FillClosedCurve ? Paint::Fill : Paint::Stroke;
    const std::size_t at = paint == Paint::Fill ? 4 : 0;
    QPolygonF points;
    // The tension is at `at`, the count at at + 4, and the points at at + 8.
    if ((flags & RelativeFlag) || !r.has(at, 8) || !finite({r.f32(at)})
        || !readPoints(r, at + 8, r.u32(at + 4), flags & SmallPointsFlag, points) || points.size() < 3)
        return;
    QPainterPath path = closedCurve(points, r.f32(at));
    // The fill rule matters only for fills; strokes ignore it.
    if (paint == Paint::Fill && (flags & WindingFlag))
        path.setFillRule(Qt::WindingFill);
    fillOrStroke(path, paint, flags, paint == Paint::Fill ? r.u32(0) : flags & 0xFF);
}

// A stored path (or region), and the brush or pen to paint it with.
void EmfPlusPlayer::drawPathObject(Paint paint, std::uint16_t flags, const RecordReader& r)
{
    const std::uint32_t id = flags & 0xFF;
    // The word at offset 0 is the brush (id or colour) for fills, or the pen id for strokes.
    const QPainterPath* path = id < m_objects.size() ? std::get_if<QPainterPath>(&m_objects[id]) : nullptr;
    if (path && r.has(0, 4))
        fillOrStroke(*path, paint, flags, r.u32(0));
}

void EmfPlusPlayer::save(const RecordReader& r)
{
    // A repeated stack index overwrites the earlier entry.
    if (r.has(0, 4) && m_saved.size() < MaxSaved)
        m_saved[r.u32(0)] = m_state;
}

// Destination and source rectangles, then the stack index: the source maps onto the
// destination for what the container holds.
void EmfPlusPlayer::beginContainer(const RecordReader& r)
{
    // For example, destination (0,0,200,100) from source (0,0,100,50) gives sx = sy = 2, prepended
    // so the container's coordinates scale before the current world. A zero-sized source still
    // saves the state but leaves the world unchanged.
    const auto to = readRect(r, 0, false), from = readRect(r, 16, false);
    if (!to || !from || !r.has(32, 4) || m_saved.size() >= MaxSaved)
        return;
    m_saved[r.u32(32)] = m_state;
    if (from->width() != 0 && from->height() != 0) {
        const double sx = to->width() / from->width(), sy = to->height() / from->height();
        m_state.world = QTransform(sx, 0, 0, sy, to->x() - from->x() * sx, to->y() - from->y() * sy) * m_state.world;
    }
}

void EmfPlusPlayer::restore(const RecordReader& r)
{
    if (!r.has(0, 4))
        return;
    const auto found = m_saved.find(r.u32(0));
    if (found != m_saved.end()) {
        m_state = found->second;
        // Erasing from the found entry to the end drops every state pushed after it as well; an
        // unknown index changes nothing.
        m_saved.erase(found, m_saved.end());
    }
}

void EmfPlusPlayer::setPageTransform(std::uint16_t flags, const RecordReader& r)
{
    // The unit is the low byte of the flags; unless the scale is positive and finite, neither
    // field changes. Pens already read keep widths computed under the old page.
    if (r.has(0, 4) && finite({r.f32(0)}) && r.f32(0) > 0) {
        m_pageUnit = flags & 0xFF;
        m_pageScale = r.f32(0);
    }
}

void EmfPlusPlayer::setClipRect(std::uint16_t flags, const RecordReader& r)
{
    if (auto rect = readRect(r, 0, false)) {
        QPainterPath path;
        path.addRect(rect->normalized());
        // The combine mode is in bits 8 to 11 of the flags. The rectangle is mapped to device
        // pixels now, so later transform changes do not move the clip.
        combineClip(worldToDevice().map(path), (flags >> 8) & 0xF);
    }
}

void EmfPlusPlayer::setClipPath(std::uint16_t flags)
{
    const std::size_t id = flags & 0xFF;
    // Also serves SetClipRegion, since regions are stored as paths; it is charged one unit per
    // element.
    if (const auto* path = id < m_objects.size() ? std::get_if<QPainterPath>(&m_objects[id]) : nullptr)
        if (m_canvas.spend(path->elementCount()))
            combineClip(worldToDevice().map(*path), (flags >> 8) & 0xF);
}

void EmfPlusPlayer::offsetClip(const RecordReader& r)
{
    if (m_state.clip && r.has(0, 8) && finite({r.f32(0), r.f32(4)})) {
        // Mapping two points and subtracting cancels the translation, leaving only the
        // displacement. For example, a world scale of 2 on an identity page turns an offset of
        // (5,0) into (10,0).
        const QPointF by = worldToDevice().map(QPointF(r.f32(0), r.f32(4))) - worldToDevice().map(QPointF(0, 0));
        m_state.clip->translate(by);
    }
}

void EmfPlusPlayer::play(std::uint16_t type, std::uint16_t flags, const RecordReader& r)
{
    switch (type) {
    case Object: storeObject(flags, r); break;
    case Clear: clear(r); break;
    case FillRects: drawRects(Paint::Fill, flags, r); break;
    case DrawRects: drawRects(Paint::Stroke, flags, r); break;
    case FillPolygon: case DrawLines: case DrawBeziers: drawPoints(type, flags, r); break;
    case FillEllipse: case DrawEllipse: case FillPie: case DrawPie: case DrawArc: drawEllipse(type, flags, r); break;
    case FillClosedCurve: case DrawClosedCurve: drawClosedCurve(type, flags, r); break;
    case FillPath: case FillRegion: drawPathObject(Paint::Fill, flags, r); break;
    case DrawPath: drawPathObject(Paint::Stroke, flags, r); break;
    case DrawImage: drawImage(flags, r, false); break;
    case DrawImagePoints: drawImage(flags, r, true); break;
    case DrawString: drawString(flags, r); break;
    // Bit 0 of the flags turns anti-aliasing on for later draws.
    case SetAntiAliasMode: m_state.antialias = flags & 1; break;
    case Save: case BeginContainerNoParams: save(r); break;
    case BeginContainer: beginContainer(r); break;
    case Restore: case EndContainer: restore(r); break;
    case SetWorldTransform: case MultiplyWorldTransform: case TranslateWorldTransform: case ScaleWorldTransform:
    case RotateWorldTransform: transformRecord(type, flags, r); break;
    case ResetWorldTransform: m_state.world = QTransform(); break;
    case SetPageTransform: setPageTransform(flags, r); break;
    // Leaves only the canvas's outer clip, which prepare() restores on every draw.
    case ResetClip: m_state.clip.reset(); break;
    case SetClipRect: setClipRect(flags, r); break;
    case SetClipPath: case SetClipRegion: setClipPath(flags); break;
    case OffsetClip: offsetClip(r); break;
    default: break; // records that change nothing drawn here
    }
}

} // namespace

std::optional<EmfPlusHeader> FindEmfPlusHeader(std::span<const std::byte> comment)
{
    // The comment's data size, the "EMF+" signature, then the first GDI+ record.
    const RecordReader r(comment);
    // Needs 44 bytes: the comment's 16 before the first record, which must be a Header. Its flags
    // sit at 18, where bit 0 marks a dual file, and the resolutions sit at 36 and 40. Any
    // resolution outside 1 to 99999 falls back to 96.
    if (!r.has(0, 16 + 12 + 16) || r.u32(0) != 70 || r.u32(12) != PlusSignature || r.u16(16) != Header)
        return std::nullopt;
    EmfPlusHeader header;
    header.dual = r.u16(18) & 1;
    header.dpiX = r.u32(36) > 0 && r.u32(36) < 100000 ? r.u32(36) : 96;
    header.dpiY = r.u32(40) > 0 && r.u32(40) < 100000 ? r.u32(40) : 96;
    return header;
}

struct EmfPlusDrawing::Impl {
    EmfPlusPlayer player;
};

// The player keeps a reference to the canvas and draws with the header's resolutions for the whole
// drawing.
EmfPlusDrawing::EmfPlusDrawing(Canvas& canvas, const EmfPlusHeader& header)
    : m_impl(std::make_unique<Impl>(Impl{EmfPlusPlayer(canvas, header.dpiX, header.dpiY)}))
{
}

EmfPlusDrawing::~EmfPlusDrawing() = default;

bool EmfPlusDrawing::playComment(std::span<const std::byte> comment, Canvas& canvas)
{
    const RecordReader r(comment);
    // A comment that is not a GDI+ one returns true, so playing goes on.
    if (!r.has(0, 16) || r.u32(0) != 70 || r.u32(12) != PlusSignature)
        return true;
    // For example, a data size of 100 gives end = 16 + 96 = 112 when the comment holds that much;
    // `end` is never past the comment's last byte.
    const std::size_t end = 16 + std::min<std::size_t>(r.u32(8) >= 4 ? r.u32(8) - 4 : 0, comment.size() - 16);
    std::size_t at = 16;
    while (end - at >= 12 && !canvas.exhausted()) {
        const std::uint16_t type = r.u16(at), flags = r.u16(at + 2);
        const std::uint32_t size = r.u32(at + 4), dataSize = r.u32(at + 8);
        // Each record's size covers its 12-byte head and must fit before `end`, and its data must
        // fit within that size. The reader gets only the data bytes, and `at` advances by the full
        // size so padding is skipped.
        if (size < 12 || size > end - at || dataSize > size - 12)
            return false; // a record that does not fit ends the drawing
        if (type == EndOfFile || !canvas.spend(1))
            return false;
        m_impl->player.play(type, flags, RecordReader(comment.subspan(at + 12, dataSize)));
        at += size;
    }
    return true;
}

} // namespace platform::gdi
