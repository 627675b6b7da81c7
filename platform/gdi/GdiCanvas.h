#pragma once

// The drawing state and drawing operations that enhanced and Windows metafiles record,
// played on a QPainter. The players decode records into calls here; this class owns the
// device context's state (objects in use, colours, modes, mapping, clipping, the path
// under construction) and turns each call into Qt drawing.
//
// Coordinates: "logical" as the records give them; "device" those of the device the
// metafile was recorded for (for a Windows metafile the target itself), where region
// records give their rectangles; "target" the painter's coordinates, the picture filling
// (0, 0, W, H), where the clipping region is kept: whatever the records' scale, a region
// never needs more than the pixels that can show.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QPolygonF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QTransform>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace platform::gdi {

// A COLORREF: red in the low byte, then green, then blue; the top byte (palette use) is
// not honoured.
inline QColor ColourRef(std::uint32_t value)
{
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

// The values GDI gives these modes in records.
namespace mode {
inline constexpr int MmText = 1, MmLoMetric = 2, MmHiMetric = 3, MmLoEnglish = 4, MmHiEnglish = 5, MmTwips = 6,
                     MmIsotropic = 7, MmAnisotropic = 8;
inline constexpr int Transparent = 1, Opaque = 2;
inline constexpr int Alternate = 1, Winding = 2;
inline constexpr int R2Black = 1, R2Not = 6, R2XorPen = 7, R2Nop = 11, R2CopyPen = 13, R2White = 16;
inline constexpr int RgnAnd = 1, RgnOr = 2, RgnXor = 3, RgnDiff = 4, RgnCopy = 5;
inline constexpr int StretchHalftone = 4;
inline constexpr std::uint32_t TaUpdateCp = 1, TaRight = 2, TaCenter = 6, TaBottom = 8, TaBaseline = 24;
inline constexpr std::uint32_t EtoOpaque = 2, EtoClipped = 4, EtoGlyphIndex = 0x10, EtoPdy = 0x2000;
inline constexpr std::uint8_t PtCloseFigure = 1, PtLineTo = 2, PtBezierTo = 4, PtMoveTo = 6;
} // namespace mode

// Raster operations of the blitting records that are drawn without reading the destination.
namespace rop {
inline constexpr std::uint32_t SrcCopy = 0x00CC0020, PatCopy = 0x00F00021, Blackness = 0x00000042,
                               Whiteness = 0x00FF0062, DstNoOp = 0x00AA0029;
}

struct Pen {
    enum class Style { Solid, Dash, Dot, DashDot, DashDotDot, Null, InsideFrame, User, Alternate };
    Style style = Style::Solid;
    // In logical units; a cosmetic pen is one target pixel wide whatever its width.
    double width = 0;
    bool cosmetic = true;
    QColor colour = Qt::black;
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
    std::vector<double> dashes; // of a user style, in logical units
};

struct Brush {
    enum class Style { Solid, Null, Hatched, Pattern };
    Style style = Style::Solid;
    QColor colour = Qt::white;
    int hatch = 0;
    QImage pattern;            // of a pattern brush
    bool monochrome = false;   // a 1-bit pattern, drawn in the text and background colours
};

struct Font {
    std::int32_t height = 0; // logical; negative: the em height, positive: the cell height
    std::int32_t width = 0;
    std::int32_t escapement = 0; // tenths of a degree, counter-clockwise
    std::int32_t weight = 0;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charSet = 1; // the system's default character set
    std::uint8_t pitchAndFamily = 0; // pitch in the low two bits, the family in the high four
    QString face;
};

struct DcState {
    Pen pen;
    Brush brush;
    Font font;
    QColor textColour = Qt::black;
    QColor backgroundColour = Qt::white;
    int backgroundMode = mode::Opaque;
    Qt::FillRule fillRule = Qt::OddEvenFill;
    int rop2 = mode::R2CopyPen;
    int stretchMode = 0;
    std::uint32_t textAlign = 0;
    bool arcClockwise = false;
    int mapMode = mode::MmText;
    QPointF windowOrg{0, 0};
    QPointF windowExt{1, 1};
    QPointF viewportOrg{0, 0};
    QPointF viewportExt{1, 1};
    QTransform world;
    std::optional<QRegion> clip; // target coordinates; none: no clipping of the metafile's own
    QPointF position;            // the current position, logical
};

// An entry of a metafile's object table. A placeholder takes a slot but is not drawn with:
// palettes, and in Windows metafiles also regions and old-style bitmaps.
struct Placeholder {};
using Object = std::variant<std::monostate, Pen, Brush, Font, Placeholder>;

// A selected object becomes the one of its kind in use; an empty slot or a placeholder
// changes nothing.
inline void selectObject(DcState& state, const Object& object)
{
    if (const auto* pen = std::get_if<Pen>(&object))
        state.pen = *pen;
    else if (const auto* brush = std::get_if<Brush>(&object))
        state.brush = *brush;
    else if (const auto* font = std::get_if<Font>(&object))
        state.font = *font;
}

// How a metafile's coordinates reach the painter.
struct CanvasSetup {
    // Device to target.
    QTransform deviceToTarget;
    // Device pixels per millimetre, for the metric and English mapping modes.
    double devicePixelsPerMmX = 96 / 25.4;
    double devicePixelsPerMmY = 96 / 25.4;
    // A Windows metafile maps its window onto the whole picture whatever its mapping mode
    // and viewport records say: that is how a placeable metafile is shown.
    std::optional<QRectF> fixedViewport;
    QPointF windowOrg{0, 0};
    QPointF windowExt{1, 1};
};

class Canvas {
public:
    // Drawing stops (every later call does nothing) once this much work has been spent, so a
    // hostile metafile cannot hold up painting: a unit is one record, point or character.
    static constexpr std::int64_t WorkBudget = 20'000'000;
    static constexpr std::size_t MaxSavedStates = 1024;
    // Decoding a bitmap costs a unit per this many pixels.
    static constexpr std::int64_t PixelsPerUnit = 8;

    Canvas(QPainter& painter, const CanvasSetup& setup);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    DcState& state() { return m_state; }

    // For the GDI+ records, which draw on the painter themselves: where device pixels land
    // on it, and its clip put back to the one it had on entry (the canvas sets its own
    // again before it next draws).
    QPainter& painter() { return m_painter; }
    QTransform deviceToPainter() const { return m_setup.deviceToTarget * m_base; }
    void restoreOuterClip();
    // Counts work; false once the budget is spent.
    bool spend(std::int64_t units);
    bool exhausted() const { return m_work > WorkBudget; }

    void saveDc();
    void restoreDc(int which); // negative: that many back; positive: that saved state

    // Mapping.
    void setMapMode(int mapMode);
    void setWindowOrg(QPointF org);
    void setWindowExt(QPointF ext);
    void setViewportOrg(QPointF org);
    void setViewportExt(QPointF ext);
    void offsetWindowOrg(QPointF by);
    void offsetViewportOrg(QPointF by);
    void scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    void setWorldTransform(const QTransform& world);
    enum class Multiply { Identity, Left, Right, Set };
    void modifyWorldTransform(const QTransform& by, Multiply how);
    QTransform logicalToDevice() const;

    // Lines and shapes, in logical coordinates.
    void moveTo(QPointF to);
    void lineTo(QPointF to);
    void polyline(const QPolygonF& points);
    void polylineTo(const QPolygonF& points);
    void polyBezier(const QPolygonF& points);
    void polyBezierTo(const QPolygonF& points);
    void polyDraw(const QPolygonF& points, const std::vector<std::uint8_t>& types);
    void polygon(const QPolygonF& points);
    void polyPolygon(const std::vector<QPolygonF>& polygons);
    void polyPolyline(const std::vector<QPolygonF>& polylines);
    void rectangle(const QRectF& box);
    void roundRect(const QRectF& box, QSizeF corner);
    void ellipse(const QRectF& box);
    enum class ArcKind { Arc, ArcTo, Chord, Pie };
    void arc(ArcKind kind, const QRectF& box, QPointF start, QPointF end);
    void angleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees);
    void setPixel(QPointF at, const QColor& colour);
    // Gradient fills (logical): a rectangle from `from` to `to`, its colour going from one
    // to the other across (or, `vertical`, down) it; a triangle shaded between the colours
    // of its corners.
    void gradientRectangle(QPointF from, QPointF to, const QColor& fromColour, const QColor& toColour, bool vertical);
    void gradientTriangle(const QPolygonF& corners, const QColor colours[3]);

    // Text at `reference` (or the current position under TA_UPDATECP), with the advance of
    // each character in logical units when the record gives them.
    void text(QPointF reference, const QString& text, const std::vector<double>& advances, std::uint32_t options,
              const std::optional<QRectF>& box);

    // An image (top row first) stretched from `source` (image pixels) onto `target`
    // (logical), combined with the brush and what is there by the raster operation.
    void image(const QImage& image, const QRectF& source, const QRectF& target, std::uint32_t rasterOp);
    // The same with a mask whose pixel at `maskOrigin` goes with the source's first: where
    // it is black the raster operation's high byte holds, elsewhere its usual one.
    void maskedImage(const QImage& image, const QRectF& source, const QRectF& target, std::uint32_t rasterOp4,
                     const QImage& mask, QPointF maskOrigin);
    // A rectangle (logical) filled by the raster operation from the brush and what is there.
    void patternBlit(const QRectF& target, std::uint32_t rasterOp);
    // Rectangles in device coordinates filled with a brush (region records).
    void fillRegion(const std::vector<QRect>& deviceRects, const Brush& brush);

    // Paths: between begin and end, drawing adds figures to the path instead.
    void beginPath();
    void endPath();
    void closeFigure();
    void abortPath();
    void fillPath();
    void strokePath();
    void strokeAndFillPath();
    void flattenPath();
    void widenPath();
    void selectClipPath(int regionMode);

    // Clipping.
    void intersectClipRect(const QRectF& box);
    void excludeClipRect(const QRectF& box);
    void offsetClip(QPointF byLogical);
    // Combines the region of `deviceRects` with the clip; RgnCopy with none removes the clip.
    void selectClipRegion(const std::optional<std::vector<QRect>>& deviceRects, int regionMode);

private:
    QTransform pageTransform() const;
    QTransform logicalToTarget() const;
    bool usable(const QTransform& t) const;
    // `logicalToPainter` turns the pen's logical width into the painter's current units.
    QPen makePen(const Pen& pen, double logicalToPainter) const;
    QBrush makeBrush(const Brush& brush) const;
    void applyClip();
    void drawShape(const QPainterPath& logical, bool fill, bool stroke);
    void drawPathDevice(const QPainterPath& device, bool fill, bool stroke);
    // Fills and strokes in the current state; the caller has checked that `toTarget` is usable.
    void paintPath(QPainterPath path, const QTransform& toTarget, bool fill, bool stroke, double logicalToPainter);
    void fillBackgroundForHatch(const QPainterPath& path);
    struct Layers {
        const QImage* source = nullptr;
        QRectF sourceRect;
        QTransform imageToLogical;
        const QImage* mask = nullptr;
        QTransform maskToLogical;
    };
    void blit(const QImage* image, const QRectF& source, const QRectF& target, std::uint32_t rasterOp,
              const QImage* mask, QPointF maskOrigin);
    // The raster operations on the device pixels under `target` (logical).
    void combine(const QRectF& target, std::uint8_t index, std::uint8_t backIndex, const Layers& layers);
    QImage patternLayer(const QRect& deviceRect, const QTransform& painterToDevice) const;
    void prepareRasterOp2();
    void addLinesToPath(const QPolygonF& logicalPoints, bool continueFigure);
    void combineClip(const QRegion& region, int regionMode);
    QRegion regionFromRect(const QRectF& target) const;
    QRegion regionFromPolygon(const QPolygonF& target) const;
    QRegion logicalRegion(const QRectF& logicalBox) const;
    QRegion deviceRegion(const std::vector<QRect>& deviceRects) const;

    QPainter& m_painter;
    CanvasSetup m_setup;
    QTransform m_base;
    bool m_hadOuterClip = false;
    QRegion m_outerClipRegion; // the painter's clip on entry, in its coordinates then
    QRectF m_regionBounds;     // target area that regions made from polygons are cut to
    DcState m_state;
    std::vector<DcState> m_saved;
    std::int64_t m_work = 0;
    bool m_clipDirty = true;

    bool m_inPath = false;
    bool m_pathReady = false;
    bool m_pathMoveNeeded = true; // the next connected segment starts a new figure
    QPainterPath m_path; // device coordinates
};

} // namespace platform::gdi
