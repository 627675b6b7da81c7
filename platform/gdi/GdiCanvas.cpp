#include "GdiCanvas.h"

#include "FontText.h"
#include "RasterOps.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPainterPathStroker>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::gdi {

namespace {

// Device coordinates of clipping regions stay well inside int, whatever the records say.
constexpr int RegionLimit = 1 << 29;
// Beyond this a transform or a pen width is nonsense from a broken file, not a picture.
constexpr double TransformLimit = 1e9;
constexpr double MaxPenPixels = 1e5;
constexpr double MaxFontPixels = 16384;
constexpr qsizetype MaxTextLength = 8192;

const QRect& everywhere()
{
    static const QRect all(-RegionLimit, -RegionLimit, 2 * RegionLimit, 2 * RegionLimit);
    return all;
}

double clampCoordinate(double v)
{
    return std::clamp(v, double(-RegionLimit), double(RegionLimit));
}

double areaScale(const QTransform& t)
{
    return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
}

// The angle Qt's arcs take for the point of the ellipse in `box` that lies on the ray from
// its centre through `p`: GDI gives arc ends as such rays, Qt as the ellipse's parameter.
double parameterAngle(const QRectF& box, QPointF p)
{
    const QPointF c = box.center();
    const double rx = box.width() / 2;
    const double ry = box.height() / 2;
    if (rx == 0 || ry == 0)
        return 0;
    return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / std::numbers::pi;
}

// Degrees from `from` to `to` going counter-clockwise, in (0, 360]: equal ends make a
// whole ellipse, as in GDI.
double counterClockwiseSweep(double from, double to)
{
    double sweep = std::fmod(to - from, 360.0);
    if (sweep <= 0)
        sweep += 360;
    return sweep;
}

Qt::BrushStyle hatchStyle(int hatch)
{
    switch (hatch) {
    case 0: return Qt::HorPattern;
    case 1: return Qt::VerPattern;
    case 2: return Qt::FDiagPattern;
    case 3: return Qt::BDiagPattern;
    case 4: return Qt::CrossPattern;
    case 5: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
    }
}

QPolygonF clampedPolygon(const QPolygonF& polygon)
{
    QPolygonF out;
    out.reserve(polygon.size());
    for (const QPointF& p : polygon)
        out << QPointF(clampCoordinate(p.x()), clampCoordinate(p.y()));
    return out;
}

const char* encodingFor(std::uint8_t charSet)
{
    switch (charSet) {
    case 0: return "windows-1252";
    case 77: return "macintosh";
    case 129: return "windows-949";
    case 134: return "GBK";
    case 136: return "Big5";
    case 161: return "windows-1253";
    case 162: return "windows-1254";
    case 163: return "windows-1258";
    case 177: return "windows-1255";
    case 178: return "windows-1256";
    case 186: return "windows-1257";
    case 204: return "windows-1251";
    case 222: return "windows-874";
    case 238: return "windows-1250";
    case 2: return nullptr; // symbol fonts: the bytes are the glyphs
    default: return "windows-31j"; // 1 (default), 128 (Shift-JIS), 255 (OEM) and the rest
    }
}

} // namespace

QString DecodeAnsiText(std::span<const std::byte> bytes, std::uint8_t charSet)
{
    const QByteArrayView view(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    if (const char* name = encodingFor(charSet)) {
        QStringDecoder decoder(name, QStringConverter::Flag::Stateless);
        if (decoder.isValid())
            return decoder.decode(view);
    }
    return QString::fromLatin1(view);
}

Canvas::Canvas(QPainter& painter, const CanvasSetup& setup) : m_painter(painter), m_setup(setup)
{
    m_painter.save();
    m_base = m_painter.transform();
    m_hadOuterClip = m_painter.hasClipping();
    if (m_hadOuterClip)
        m_outerClipRegion = m_painter.clipRegion();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_state.windowOrg = setup.windowOrg;
    m_state.windowExt = setup.windowExt;

    // What can show, with a margin, bounds the regions made from polygons.
    const QRectF shown = m_hadOuterClip ? QRectF(m_outerClipRegion.boundingRect())
                                        : QRectF(0, 0, m_painter.device() ? m_painter.device()->width() : 0,
                                                 m_painter.device() ? m_painter.device()->height() : 0);
    const double margin = std::max(shown.width(), shown.height()) + 16;
    m_regionBounds = shown.adjusted(-margin, -margin, margin, margin);
}

Canvas::~Canvas()
{
    m_painter.restore();
}

bool Canvas::spend(std::int64_t units)
{
    if (units < 0)
        units = 0;
    m_work += units;
    return m_work <= WorkBudget;
}

void Canvas::saveDc()
{
    if (m_saved.size() < MaxSavedStates)
        m_saved.push_back(m_state);
}

void Canvas::restoreDc(int which)
{
    // A negative number counts back from the latest save; a positive one names a save by
    // its place on the stack, counting the first as 1. Others do nothing.
    std::size_t keep;
    if (which < 0) {
        const std::size_t back = std::size_t(-std::int64_t{which});
        if (back > m_saved.size())
            return;
        keep = m_saved.size() - back;
    } else if (which > 0 && std::size_t(which) <= m_saved.size()) {
        keep = std::size_t(which) - 1;
    } else {
        return;
    }
    m_state = m_saved[keep];
    m_saved.resize(keep);
    m_clipDirty = true;
}

// --- mapping ---

void Canvas::setMapMode(int mapMode)
{
    if (mapMode >= mode::MmText && mapMode <= mode::MmAnisotropic)
        m_state.mapMode = mapMode;
}

void Canvas::setWindowOrg(QPointF org)
{
    m_state.windowOrg = org;
}

void Canvas::setWindowExt(QPointF ext)
{
    if (ext.x() != 0 && ext.y() != 0)
        m_state.windowExt = ext;
}

void Canvas::setViewportOrg(QPointF org)
{
    m_state.viewportOrg = org;
}

void Canvas::setViewportExt(QPointF ext)
{
    if (ext.x() != 0 && ext.y() != 0)
        m_state.viewportExt = ext;
}

void Canvas::offsetWindowOrg(QPointF by)
{
    m_state.windowOrg += by;
}

void Canvas::offsetViewportOrg(QPointF by)
{
    m_state.viewportOrg += by;
}

void Canvas::scaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom != 0 && yDenom != 0)
        setWindowExt(QPointF(m_state.windowExt.x() * xNum / xDenom, m_state.windowExt.y() * yNum / yDenom));
}

void Canvas::scaleViewportExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom != 0 && yDenom != 0)
        setViewportExt(QPointF(m_state.viewportExt.x() * xNum / xDenom, m_state.viewportExt.y() * yNum / yDenom));
}

void Canvas::setWorldTransform(const QTransform& world)
{
    if (usable(world))
        m_state.world = world;
}

void Canvas::modifyWorldTransform(const QTransform& by, Multiply how)
{
    switch (how) {
    case Multiply::Identity:
        m_state.world = QTransform();
        break;
    case Multiply::Left: // the new transform applies first
        setWorldTransform(by * m_state.world);
        break;
    case Multiply::Right:
        setWorldTransform(m_state.world * by);
        break;
    case Multiply::Set:
        setWorldTransform(by);
        break;
    }
}

QTransform Canvas::pageTransform() const
{
    const DcState& s = m_state;
    double sx = 1;
    double sy = 1;
    QPointF viewportOrg = s.viewportOrg;
    if (m_setup.fixedViewport) {
        const QRectF& viewport = *m_setup.fixedViewport;
        sx = viewport.width() / s.windowExt.x();
        sy = viewport.height() / s.windowExt.y();
        viewportOrg = viewport.topLeft();
    } else {
        const double mmX = m_setup.devicePixelsPerMmX;
        const double mmY = m_setup.devicePixelsPerMmY;
        switch (s.mapMode) {
        case mode::MmLoMetric: sx = mmX * 0.1, sy = -mmY * 0.1; break;
        case mode::MmHiMetric: sx = mmX * 0.01, sy = -mmY * 0.01; break;
        case mode::MmLoEnglish: sx = mmX * 0.254, sy = -mmY * 0.254; break;
        case mode::MmHiEnglish: sx = mmX * 0.0254, sy = -mmY * 0.0254; break;
        case mode::MmTwips: sx = mmX * 25.4 / 1440, sy = -mmY * 25.4 / 1440; break;
        case mode::MmIsotropic: {
            sx = s.viewportExt.x() / s.windowExt.x();
            sy = s.viewportExt.y() / s.windowExt.y();
            const double both = std::min(std::abs(sx), std::abs(sy));
            sx = std::copysign(both, sx);
            sy = std::copysign(both, sy);
            break;
        }
        case mode::MmAnisotropic:
            sx = s.viewportExt.x() / s.windowExt.x();
            sy = s.viewportExt.y() / s.windowExt.y();
            break;
        default:
            break;
        }
    }
    // device = (logical - window origin) * scale + viewport origin
    return QTransform(sx, 0, 0, sy, viewportOrg.x() - s.windowOrg.x() * sx, viewportOrg.y() - s.windowOrg.y() * sy);
}

QTransform Canvas::logicalToDevice() const
{
    return m_state.world * pageTransform();
}

QTransform Canvas::logicalToTarget() const
{
    return logicalToDevice() * m_setup.deviceToTarget * m_base;
}

bool Canvas::usable(const QTransform& t) const
{
    const double values[] = {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()};
    for (double v : values)
        if (!std::isfinite(v) || std::abs(v) > TransformLimit)
            return false;
    return t.isAffine() && t.m11() * t.m22() - t.m12() * t.m21() != 0;
}

// --- drawing tools ---

QPen Canvas::makePen(const Pen& pen, double logicalToPainter) const
{
    if (pen.style == Pen::Style::Null)
        return Qt::NoPen;
    QColor colour = pen.colour;
    if (m_state.rop2 == mode::R2Black)
        colour = Qt::black;
    else if (m_state.rop2 == mode::R2White)
        colour = Qt::white;
    QPen out(colour);
    out.setCapStyle(pen.cap);
    out.setJoinStyle(pen.join);

    // A pen thinner than a target pixel is drawn one pixel wide, as GDI draws it.
    const double painterToPixels = areaScale(m_painter.transform());
    double width = pen.cosmetic ? 0 : pen.width * logicalToPainter;
    if (width * painterToPixels < 1)
        width = 0;
    width = std::min(width, painterToPixels > 0 ? MaxPenPixels / painterToPixels : 0.0);
    out.setWidthF(width);
    out.setCosmetic(width == 0);

    // Qt measures dashes in pen widths. The lengths are GDI's, in pixels for a cosmetic pen.
    auto dashes = [&](std::initializer_list<qreal> pixels) { out.setDashPattern(QList<qreal>(pixels)); };
    switch (pen.style) {
    case Pen::Style::Dash: width == 0 ? dashes({18, 6}) : out.setStyle(Qt::DashLine); break;
    case Pen::Style::Dot: width == 0 ? dashes({3, 3}) : out.setStyle(Qt::DotLine); break;
    case Pen::Style::DashDot: width == 0 ? dashes({9, 6, 3, 6}) : out.setStyle(Qt::DashDotLine); break;
    case Pen::Style::DashDotDot: width == 0 ? dashes({9, 3, 3, 3, 3, 3}) : out.setStyle(Qt::DashDotDotLine); break;
    case Pen::Style::Alternate: dashes({1, 1}); break;
    case Pen::Style::User: {
        QList<qreal> pattern;
        const double unit = pen.width > 0 && !pen.cosmetic ? pen.width : 1.0;
        for (std::size_t i = 0; i < pen.dashes.size() && i < 64; ++i)
            pattern << std::clamp(pen.dashes[i] / unit, 0.1, 1e4);
        if (pattern.size() >= 2 && pattern.size() % 2 == 0)
            out.setDashPattern(pattern);
        break;
    }
    default:
        break;
    }
    return out;
}

QBrush Canvas::makeBrush(const Brush& brush) const
{
    QBrush out;
    switch (brush.style) {
    case Brush::Style::Null:
        return Qt::NoBrush;
    case Brush::Style::Solid:
        return QBrush(brush.colour);
    case Brush::Style::Hatched:
        out = QBrush(brush.colour, hatchStyle(brush.hatch));
        break;
    case Brush::Style::Pattern: {
        if (brush.pattern.isNull())
            return QBrush(m_state.backgroundColour);
        QImage pattern = brush.pattern;
        if (brush.monochrome) {
            // A 1-bit pattern shows its dark pixels in the text colour, the rest in the
            // background colour.
            pattern = pattern.convertToFormat(QImage::Format_RGB32);
            for (int y = 0; y < pattern.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(pattern.scanLine(y));
                for (int x = 0; x < pattern.width(); ++x)
                    row[x] = qGray(row[x]) < 128 ? m_state.textColour.rgb() : m_state.backgroundColour.rgb();
            }
        }
        out = QBrush(pattern);
        break;
    }
    }
    // Hatches and patterns are laid out in target pixels from the origin, not stretched
    // with the drawing.
    const QTransform painter = m_painter.transform();
    if (painter.isInvertible())
        out.setTransform(painter.inverted());
    return out;
}

void Canvas::applyClip()
{
    if (!m_clipDirty)
        return;
    m_painter.setTransform(m_base);
    if (m_hadOuterClip)
        m_painter.setClipRegion(m_outerClipRegion, Qt::ReplaceClip);
    else
        m_painter.setClipping(false);
    if (m_state.clip)
        m_painter.setClipRegion(*m_state.clip, m_hadOuterClip ? Qt::IntersectClip : Qt::ReplaceClip);
    m_clipDirty = false;
}

void Canvas::restoreOuterClip()
{
    m_painter.setTransform(m_base);
    if (m_hadOuterClip)
        m_painter.setClipRegion(m_outerClipRegion, Qt::ReplaceClip);
    else
        m_painter.setClipping(false);
    m_clipDirty = true;
}

void Canvas::prepareRasterOp2()
{
    switch (m_state.rop2) {
    case mode::R2Not:
        m_painter.setCompositionMode(QPainter::RasterOp_NotDestination);
        break;
    case mode::R2XorPen:
        m_painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        break;
    default:
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
}

void Canvas::fillBackgroundForHatch(const QPainterPath& path)
{
    if (m_state.brush.style == Brush::Style::Hatched && m_state.backgroundMode == mode::Opaque)
        m_painter.fillPath(path, m_state.backgroundColour);
}

void Canvas::drawShape(const QPainterPath& logical, bool fill, bool stroke)
{
    if (exhausted())
        return;
    if (m_inPath) {
        m_path.addPath(logicalToDevice().map(logical));
        return;
    }
    if (m_state.rop2 == mode::R2Nop)
        return;
    const QTransform t = logicalToTarget();
    if (!usable(t))
        return;
    paintPath(logical, t, fill, stroke, 1);
}

void Canvas::drawPathDevice(const QPainterPath& device, bool fill, bool stroke)
{
    if (exhausted() || m_state.rop2 == mode::R2Nop)
        return;
    const QTransform t = m_setup.deviceToTarget * m_base;
    const QTransform toDevice = logicalToDevice();
    if (!usable(t) || !usable(toDevice))
        return;
    paintPath(device, t, fill, stroke, areaScale(toDevice));
}

void Canvas::paintPath(QPainterPath path, const QTransform& toTarget, bool fill, bool stroke,
                       double logicalToPainter)
{
    applyClip();
    m_painter.setTransform(toTarget);
    prepareRasterOp2();
    path.setFillRule(m_state.fillRule);
    if (fill && m_state.brush.style != Brush::Style::Null) {
        fillBackgroundForHatch(path);
        m_painter.fillPath(path, makeBrush(m_state.brush));
    }
    if (stroke && m_state.pen.style != Pen::Style::Null)
        m_painter.strokePath(path, makePen(m_state.pen, logicalToPainter));
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// --- lines and shapes ---

void Canvas::addLinesToPath(const QPolygonF& logicalPoints, bool continueFigure)
{
    const QTransform toDevice = logicalToDevice();
    if (!continueFigure || m_pathMoveNeeded || m_path.elementCount() == 0)
        m_path.moveTo(toDevice.map(continueFigure ? m_state.position : logicalPoints.value(0)));
    m_pathMoveNeeded = false;
    for (qsizetype i = continueFigure ? 0 : 1; i < logicalPoints.size(); ++i)
        m_path.lineTo(toDevice.map(logicalPoints[i]));
}

void Canvas::moveTo(QPointF to)
{
    m_state.position = to;
    m_pathMoveNeeded = true;
}

void Canvas::lineTo(QPointF to)
{
    polylineTo(QPolygonF{to});
}

void Canvas::polyline(const QPolygonF& points)
{
    if (points.size() < 2 || !spend(points.size()))
        return;
    if (m_inPath) {
        addLinesToPath(points, false);
        m_pathMoveNeeded = true;
        return;
    }
    QPainterPath path;
    path.addPolygon(points);
    drawShape(path, false, true);
}

void Canvas::polylineTo(const QPolygonF& points)
{
    if (points.isEmpty() || !spend(points.size()))
        return;
    if (m_inPath) {
        addLinesToPath(points, true);
    } else {
        QPainterPath path(m_state.position);
        for (const QPointF& p : points)
            path.lineTo(p);
        drawShape(path, false, true);
    }
    m_state.position = points.back();
}

void Canvas::polyBezier(const QPolygonF& points)
{
    if (points.size() < 4 || !spend(points.size()))
        return;
    QPainterPath path(points[0]);
    for (qsizetype i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    if (m_inPath) {
        m_path.addPath(logicalToDevice().map(path));
        m_pathMoveNeeded = true;
        return;
    }
    drawShape(path, false, true);
}

void Canvas::polyBezierTo(const QPolygonF& points)
{
    if (points.size() < 3 || !spend(points.size()))
        return;
    const qsizetype used = points.size() / 3 * 3;
    if (m_inPath) {
        const QTransform toDevice = logicalToDevice();
        if (m_pathMoveNeeded || m_path.elementCount() == 0)
            m_path.moveTo(toDevice.map(m_state.position));
        m_pathMoveNeeded = false;
        for (qsizetype i = 0; i < used; i += 3)
            m_path.cubicTo(toDevice.map(points[i]), toDevice.map(points[i + 1]), toDevice.map(points[i + 2]));
    } else {
        QPainterPath path(m_state.position);
        for (qsizetype i = 0; i < used; i += 3)
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
        drawShape(path, false, true);
    }
    m_state.position = points[used - 1];
}

void Canvas::polyDraw(const QPolygonF& points, const std::vector<std::uint8_t>& types)
{
    if (points.isEmpty() || std::size_t(points.size()) != types.size() || !spend(points.size()))
        return;
    QPainterPath path(m_state.position);
    QPointF figureStart = m_state.position;
    QPointF position = m_state.position;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const std::uint8_t type = types[std::size_t(i)] & ~mode::PtCloseFigure;
        if (type == mode::PtMoveTo) {
            path.moveTo(points[i]);
            figureStart = position = points[i];
            continue;
        }
        if (type == mode::PtLineTo) {
            path.lineTo(points[i]);
            position = points[i];
        } else if (type == mode::PtBezierTo && i + 2 < points.size()) {
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
            i += 2;
            position = points[i];
        } else {
            return; // GDI draws nothing of a malformed list
        }
        if (types[std::size_t(i)] & mode::PtCloseFigure) { // on a curve's last point
            path.closeSubpath();
            position = figureStart;
        }
    }
    if (m_inPath) {
        m_path.addPath(logicalToDevice().map(path));
        m_pathMoveNeeded = true;
    } else {
        drawShape(path, false, true);
    }
    m_state.position = position;
}

void Canvas::polygon(const QPolygonF& points)
{
    if (points.size() < 2 || !spend(points.size()))
        return;
    QPainterPath path;
    path.addPolygon(points);
    path.closeSubpath();
    drawShape(path, true, true);
}

void Canvas::polyPolygon(const std::vector<QPolygonF>& polygons)
{
    QPainterPath path;
    for (const QPolygonF& points : polygons) {
        if (!spend(points.size()))
            return;
        if (points.size() < 2)
            continue;
        path.addPolygon(points);
        path.closeSubpath();
    }
    drawShape(path, true, true);
}

void Canvas::polyPolyline(const std::vector<QPolygonF>& polylines)
{
    QPainterPath path;
    for (const QPolygonF& points : polylines) {
        if (!spend(points.size()))
            return;
        if (points.size() >= 2)
            path.addPolygon(points);
    }
    drawShape(path, false, true);
    if (m_inPath)
        m_pathMoveNeeded = true;
}

void Canvas::rectangle(const QRectF& box)
{
    if (!spend(4))
        return;
    QPainterPath path;
    path.addRect(box.normalized());
    drawShape(path, true, true);
}

void Canvas::roundRect(const QRectF& box, QSizeF corner)
{
    if (!spend(8))
        return;
    QPainterPath path;
    path.addRoundedRect(box.normalized(), std::abs(corner.width()) / 2, std::abs(corner.height()) / 2, Qt::AbsoluteSize);
    drawShape(path, true, true);
}

void Canvas::ellipse(const QRectF& box)
{
    if (!spend(8))
        return;
    QPainterPath path;
    path.addEllipse(box.normalized());
    drawShape(path, true, true);
}

void Canvas::arc(ArcKind kind, const QRectF& rawBox, QPointF start, QPointF end)
{
    if (!spend(8))
        return;
    const QRectF box = rawBox.normalized();
    const double from = parameterAngle(box, start);
    const double to = parameterAngle(box, end);
    const double sweep = m_state.arcClockwise ? -counterClockwiseSweep(to, from) : counterClockwiseSweep(from, to);

    QPainterPath path;
    switch (kind) {
    case ArcKind::Arc:
    case ArcKind::Chord:
        path.arcMoveTo(box, from);
        break;
    case ArcKind::ArcTo: {
        path.moveTo(m_state.position);
        QPainterPath startPoint;
        startPoint.arcMoveTo(box, from);
        path.lineTo(startPoint.currentPosition());
        break;
    }
    case ArcKind::Pie:
        path.moveTo(box.center());
        break;
    }
    path.arcTo(box, from, sweep);
    const bool closed = kind == ArcKind::Chord || kind == ArcKind::Pie;
    if (closed)
        path.closeSubpath();
    const QPointF arcEnd = path.currentPosition();

    if (m_inPath) {
        if (kind == ArcKind::ArcTo && !m_pathMoveNeeded && m_path.elementCount() > 0) {
            // Continue the open figure: drop the move that starts `path`.
            QPainterPath device = logicalToDevice().map(path);
            m_path.connectPath(device);
        } else {
            m_path.addPath(logicalToDevice().map(path));
        }
        m_pathMoveNeeded = closed;
    } else {
        drawShape(path, closed, true);
    }
    if (kind == ArcKind::ArcTo)
        m_state.position = arcEnd;
}

void Canvas::angleArc(QPointF centre, double radius, double startDegrees, double sweepDegrees)
{
    if (!spend(8) || !std::isfinite(startDegrees) || !std::isfinite(sweepDegrees))
        return;
    // Whole turns past one add nothing to draw.
    sweepDegrees = std::clamp(sweepDegrees, -360.0, 360.0);
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path(m_state.position);
    QPainterPath startPoint;
    startPoint.arcMoveTo(box, startDegrees);
    path.lineTo(startPoint.currentPosition());
    path.arcTo(box, startDegrees, sweepDegrees);
    if (m_inPath) {
        const QTransform toDevice = logicalToDevice();
        if (m_pathMoveNeeded || m_path.elementCount() == 0)
            m_path.addPath(toDevice.map(path));
        else
            m_path.connectPath(toDevice.map(path));
        m_pathMoveNeeded = false;
    } else {
        drawShape(path, false, true);
    }
    m_state.position = path.currentPosition();
}

void Canvas::setPixel(QPointF at, const QColor& colour)
{
    if (!spend(1) || m_inPath)
        return;
    const QTransform t = logicalToTarget();
    if (!usable(t))
        return;
    applyClip();
    const QPointF p = t.map(at);
    m_painter.setTransform(QTransform());
    m_painter.fillRect(QRectF(std::floor(p.x()), std::floor(p.y()), 1, 1), colour);
}

void Canvas::gradientRectangle(QPointF from, QPointF to, const QColor& fromColour, const QColor& toColour,
                               bool vertical)
{
    if (m_inPath || !spend(1))
        return;
    const QTransform t = logicalToTarget();
    if (!usable(t))
        return;
    applyClip();
    QLinearGradient gradient(from, vertical ? QPointF(from.x(), to.y()) : QPointF(to.x(), from.y()));
    gradient.setColorAt(0, fromColour);
    gradient.setColorAt(1, toColour);
    m_painter.setTransform(t);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter.fillRect(QRectF(from, to).normalized(), gradient);
}

void Canvas::gradientTriangle(const QPolygonF& corners, const QColor colours[3])
{
    if (m_inPath || corners.size() != 3 || !spend(1))
        return;
    const QTransform t = logicalToTarget();
    if (!usable(t))
        return;
    // Shaded pixel by pixel in device pixels, only over the part of the device it covers.
    const QPolygonF p = t.map(corners);
    const QRect device(0, 0, m_painter.device()->width(), m_painter.device()->height());
    const QRect area = p.boundingRect().toAlignedRect().intersected(device);
    const double det = (p[1].y() - p[2].y()) * (p[0].x() - p[2].x()) + (p[2].x() - p[1].x()) * (p[0].y() - p[2].y());
    if (area.isEmpty() || std::abs(det) < 1e-9 || !std::isfinite(det) ||
        !spend(std::int64_t(area.width()) * area.height() / PixelsPerUnit))
        return;
    QImage shade(area.size(), QImage::Format_ARGB32);
    if (shade.isNull())
        return;
    for (int y = 0; y < area.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shade.scanLine(y));
        const double py = area.y() + y + 0.5;
        for (int x = 0; x < area.width(); ++x) {
            const double px = area.x() + x + 0.5;
            const double a = ((p[1].y() - p[2].y()) * (px - p[2].x()) + (p[2].x() - p[1].x()) * (py - p[2].y())) / det;
            const double b = ((p[2].y() - p[0].y()) * (px - p[2].x()) + (p[0].x() - p[2].x()) * (py - p[2].y())) / det;
            const double c = 1 - a - b;
            if (a < 0 || b < 0 || c < 0) {
                row[x] = 0;
                continue;
            }
            const auto mix = [&](int (QColor::*channel)() const) {
                return std::clamp(int(std::lround(a * (colours[0].*channel)() + b * (colours[1].*channel)() +
                                                  c * (colours[2].*channel)())),
                                  0, 255);
            };
            row[x] = qRgb(mix(&QColor::red), mix(&QColor::green), mix(&QColor::blue));
        }
    }
    applyClip();
    m_painter.setTransform(QTransform());
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter.drawImage(area.topLeft(), shade);
}

// --- text ---

namespace {

// A record's font as Qt draws it, at the size the mapping gives it in target pixels.
struct MappedFont {
    QFont font;
    bool visible = false; // smaller than half a pixel: nothing is drawn
};

// A negative height is the em height, a positive one the character cell's (ascent plus
// descent), 0 the default font's 12 logical units; a width stretches the average character.
MappedFont mapFont(const Font& font, double xScale, double yScale)
{
    MappedFont mapped;
    QFont& qfont = mapped.font;
    qfont.setFamilies(FontFamilies(font));
    qfont.setItalic(font.italic);
    qfont.setUnderline(font.underline);
    qfont.setStrikeOut(font.strikeOut);
    if (font.weight > 0)
        qfont.setWeight(QFont::Weight(std::clamp(font.weight, 100, 900)));
    double em;
    if (font.height < 0) {
        em = -double(font.height) * yScale;
    } else if (font.height > 0) {
        QFont probe = qfont;
        probe.setPixelSize(100);
        const QFontMetricsF metrics(probe);
        em = font.height * yScale * 100 / std::max(1.0, metrics.ascent() + metrics.descent());
    } else {
        em = 12 * yScale;
    }
    em = std::min(em, MaxFontPixels);
    mapped.visible = em >= 0.5;
    qfont.setPixelSize(std::max(1, int(std::lround(em))));
    if (font.width != 0 && mapped.visible) {
        const QFontMetricsF plain(qfont);
        const double wanted = std::abs(double(font.width)) * xScale;
        if (plain.averageCharWidth() > 0)
            qfont.setStretch(std::clamp(int(std::lround(100 * wanted / plain.averageCharWidth())), 1, 4000));
    }
    return mapped;
}

// Each character's advance in target pixels: the record's (`ownAdvances`) or the font's.
std::vector<double> pixelAdvances(const QString& text, const std::vector<double>& advances, bool ownAdvances,
                                  double xScale, const QFontMetricsF& metrics)
{
    std::vector<double> pixels;
    pixels.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const double advance = ownAdvances ? advances[std::size_t(i)] * xScale : metrics.horizontalAdvance(text[i]);
        pixels.push_back(std::isfinite(advance) ? std::clamp(advance, -1e6, 1e6) : 0);
    }
    return pixels;
}

// Where the text starts, from the reference point: x by the horizontal alignment of a run
// `total` pixels wide, y the baseline by the vertical one.
QPointF alignedStart(std::uint32_t textAlign, double total, const QFontMetricsF& metrics)
{
    double x = 0;
    if ((textAlign & mode::TaCenter) == mode::TaCenter)
        x = -total / 2;
    else if (textAlign & mode::TaRight)
        x = -total;
    double baseline = metrics.ascent();
    if ((textAlign & mode::TaBaseline) == mode::TaBaseline)
        baseline = 0;
    else if (textAlign & mode::TaBottom)
        baseline = -metrics.descent();
    return QPointF(x, baseline);
}

// Characters one by one at the record's advances, a surrogate pair as one.
void drawSpaced(QPainter& painter, const QString& text, const std::vector<double>& pixels, QPointF start)
{
    double at = start.x();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        painter.drawText(QPointF(at, start.y()), text.mid(i, length));
        for (qsizetype k = 0; k < length; ++k)
            at += pixels[std::size_t(i + k)];
        i += length - 1;
    }
}

} // namespace

void Canvas::text(QPointF reference, const QString& rawText, const std::vector<double>& advances,
                  std::uint32_t options, const std::optional<QRectF>& box)
{
    // Text inside a path bracket would add glyph outlines to the path; that is rare
    // enough in pictures to leave out.
    if (m_inPath || !spend(1 + rawText.size()))
        return;
    const QTransform t = logicalToTarget();
    if (!usable(t))
        return;
    const QString text = rawText.left(MaxTextLength);
    const bool updatePosition = m_state.textAlign & mode::TaUpdateCp;
    const QPointF origin = updatePosition ? m_state.position : reference;

    applyClip();
    m_painter.save();
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (box) {
        m_painter.setTransform(t);
        if (options & mode::EtoOpaque)
            m_painter.fillRect(box->normalized(), m_state.backgroundColour);
        if (options & mode::EtoClipped)
            m_painter.setClipRect(box->normalized(), Qt::IntersectClip);
    }

    const QPointF zero = t.map(QPointF(0, 0));
    const QPointF xAxis = t.map(QPointF(1, 0)) - zero;
    const double xScale = std::hypot(xAxis.x(), xAxis.y());
    const double yScale = QLineF(zero, t.map(QPointF(0, 1))).length();

    const MappedFont mapped = mapFont(m_state.font, xScale, yScale);
    const QFontMetricsF metrics(mapped.font);
    const bool ownAdvances = advances.size() >= std::size_t(text.size()) && !text.isEmpty();
    const std::vector<double> pixels = pixelAdvances(text, advances, ownAdvances, xScale, metrics);
    double total = 0;
    for (double pixel : pixels)
        total += pixel;
    const QPointF start = alignedStart(m_state.textAlign, total, metrics);

    // Upright in the target whatever way the axes point, turned only by the font's
    // escapement and by a rotation in the transform. The escapement turns counter-clockwise
    // as seen when y grows downwards: under a y axis that grows upwards the same angle
    // turns the other way on the screen.
    const bool yUp = t.m12() == 0 && t.m21() == 0 && t.m22() < 0;
    double angle = (yUp ? 1 : -1) * m_state.font.escapement / 10.0;
    if (t.m12() != 0 || t.m21() != 0)
        angle += std::atan2(xAxis.y(), xAxis.x()) * 180 / std::numbers::pi;

    if (mapped.visible && std::isfinite(total)) {
        // `t` already ends in the painter's own transform, and the font is sized by it.
        m_painter.setTransform(QTransform::fromTranslate(t.map(origin).x(), t.map(origin).y()));
        m_painter.rotate(angle);
        if (m_state.backgroundMode == mode::Opaque)
            m_painter.fillRect(QRectF(start.x(), start.y() - metrics.ascent(), total,
                                      metrics.ascent() + metrics.descent()),
                               m_state.backgroundColour);
        m_painter.setFont(mapped.font);
        m_painter.setPen(m_state.textColour);
        if (ownAdvances)
            drawSpaced(m_painter, text, pixels, start);
        else
            m_painter.drawText(start, text);
    }
    m_painter.restore();
    m_clipDirty = true;

    if (updatePosition && xScale > 0)
        m_state.position = origin + QPointF(total / xScale, 0);
}

// --- images and blits ---

void Canvas::image(const QImage& image, const QRectF& source, const QRectF& target, std::uint32_t rasterOp)
{
    blit(&image, source, target, rasterOp, nullptr, {});
}

void Canvas::maskedImage(const QImage& image, const QRectF& source, const QRectF& target, std::uint32_t rasterOp4,
                         const QImage& mask, QPointF maskOrigin)
{
    blit(&image, source, target, rasterOp4, &mask, maskOrigin);
}

void Canvas::blit(const QImage* image, const QRectF& source, const QRectF& target, std::uint32_t rasterOp,
                  const QImage* mask, QPointF maskOrigin)
{
    if (m_inPath || !spend(1))
        return;
    const std::uint8_t index = Rop3Index(rasterOp);
    const std::uint8_t backIndex = mask ? std::uint8_t(rasterOp >> 24) : index;
    const bool usesSource = Rop3UsesSource(index) || Rop3UsesSource(backIndex);
    if (index == backIndex && !usesSource) {
        patternBlit(target, rasterOp);
        return;
    }
    if (!image || image->isNull() || source.width() == 0 || source.height() == 0)
        return;
    const QTransform t = logicalToTarget();
    if (!usable(t))
        return;
    // Source pixels onto the target rectangle; a negative size mirrors.
    const QTransform imageToLogical(target.width() / source.width(), 0, 0, target.height() / source.height(),
                                    target.x() - source.x() * target.width() / source.width(),
                                    target.y() - source.y() * target.height() / source.height());
    const QTransform whole = imageToLogical * t;
    if (!usable(whole))
        return;
    const QRectF clipped = source.normalized().intersected(QRectF(image->rect()));
    if (clipped.isEmpty())
        return;
    applyClip();
    if (index == backIndex && index == Rop3Index(rop::SrcCopy)) {
        m_painter.setTransform(whole);
        m_painter.setRenderHint(QPainter::SmoothPixmapTransform, m_state.stretchMode == mode::StretchHalftone);
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        m_painter.drawImage(clipped.topLeft(), *image, clipped);
        m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        return;
    }
    Layers layers;
    layers.source = image;
    layers.sourceRect = clipped;
    layers.imageToLogical = imageToLogical;
    layers.mask = mask;
    // Mask pixels line up with source pixels from the two origins on.
    layers.maskToLogical = QTransform::fromTranslate(source.x() - maskOrigin.x(), source.y() - maskOrigin.y()) *
                           imageToLogical;
    combine(target, index, backIndex, layers);
}

void Canvas::patternBlit(const QRectF& target, std::uint32_t rasterOp)
{
    if (m_inPath || !spend(1))
        return;
    const QTransform t = logicalToTarget();
    if (!usable(t))
        return;
    const std::uint8_t index = Rop3Index(rasterOp);
    if (!Rop3UsesDestination(index) || index == Rop3Index(rop::PatCopy)) {
        // Black, white or the brush whatever is there: filled straight.
        applyClip();
        m_painter.setTransform(t);
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        const QRectF box = target.normalized();
        if (index == Rop3Index(rop::Blackness)) {
            m_painter.fillRect(box, Qt::black);
        } else if (index == Rop3Index(rop::Whiteness)) {
            m_painter.fillRect(box, Qt::white);
        } else if (index == Rop3Index(rop::PatCopy)) {
            if (m_state.brush.style != Brush::Style::Null) {
                QPainterPath path;
                path.addRect(box);
                fillBackgroundForHatch(path);
                m_painter.fillRect(box, makeBrush(m_state.brush));
            }
        } else {
            combine(target, index, index, {});
        }
        return;
    }
    if (index == Rop3Index(rop::DstNoOp))
        return;
    applyClip();
    combine(target, index, index, {});
}

QImage Canvas::patternLayer(const QRect& deviceRect, const QTransform& painterToDevice) const
{
    QImage layer(deviceRect.size(), QImage::Format_RGB32);
    layer.fill(m_state.backgroundColour);
    if (m_state.brush.style == Brush::Style::Null)
        return layer;
    QPainter painter(&layer);
    QBrush brush = makeBrush(m_state.brush);
    // Laid out from the painter's origin in its pixels, as the plain fills lay it.
    brush.setTransform(painterToDevice * QTransform::fromTranslate(-deviceRect.x(), -deviceRect.y()));
    painter.fillRect(layer.rect(), brush);
    return layer;
}

void Canvas::combine(const QRectF& target, std::uint8_t index, std::uint8_t backIndex, const Layers& layers)
{
    // The destination is read back from the image under the painter (a widget paints into
    // one too); where there is none, the source or the brush is drawn as it is.
    const QTransform t = logicalToTarget();
    m_painter.setTransform(QTransform());
    const QTransform painterToDevice = m_painter.deviceTransform();
    QPaintEngine* engine = m_painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    const bool readable = device && device->devType() == QInternal::Image;
    const QTransform toDevice = t * painterToDevice;
    const QPolygonF devicePolygon = toDevice.map(QPolygonF(target.normalized()));
    QRectF bounds = devicePolygon.boundingRect();
    // A bitmap changes only the pixels it covers.
    if (layers.source)
        bounds &= (layers.imageToLogical * toDevice).mapRect(layers.sourceRect);
    QRect deviceRect(QPoint(int(std::lround(clampCoordinate(bounds.left()))), int(std::lround(clampCoordinate(bounds.top())))),
                     QPoint(int(std::lround(clampCoordinate(bounds.right()))) - 1,
                            int(std::lround(clampCoordinate(bounds.bottom()))) - 1));
    if (readable)
        deviceRect &= static_cast<QImage*>(device)->rect();
    else
        deviceRect &= painterToDevice.mapRect(m_regionBounds).toAlignedRect();
    if (m_painter.hasClipping())
        deviceRect &= painterToDevice.mapRect(m_painter.clipBoundingRect()).toAlignedRect();
    if (deviceRect.isEmpty() ||
        !spend(std::int64_t(deviceRect.width()) * deviceRect.height() / PixelsPerUnit))
        return;

    auto drawInto = [&](QImage& layer, const QImage& image, const QRectF& from, const QTransform& toLogical) {
        QPainter painter(&layer);
        painter.setTransform(toLogical * toDevice * QTransform::fromTranslate(-deviceRect.x(), -deviceRect.y()));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_state.stretchMode == mode::StretchHalftone);
        painter.drawImage(from.topLeft(), image, from);
    };
    QImage source, mask;
    const bool usesSource = Rop3UsesSource(index) || Rop3UsesSource(backIndex);
    if (layers.source && usesSource) {
        source = QImage(deviceRect.size(), QImage::Format_RGB32);
        source.fill(Qt::black);
        drawInto(source, *layers.source, layers.sourceRect, layers.imageToLogical);
    }
    if (layers.mask && index != backIndex) {
        // Past the mask's edge the foreground operation holds, as if the mask were set.
        mask = QImage(deviceRect.size(), QImage::Format_RGB32);
        mask.fill(Qt::white);
        const QImage monochrome = layers.mask->convertToFormat(QImage::Format_RGB32);
        drawInto(mask, monochrome, QRectF(monochrome.rect()), layers.maskToLogical);
    }
    const bool usesPattern = Rop3UsesPattern(index) || Rop3UsesPattern(backIndex);
    const QImage pattern = usesPattern ? patternLayer(deviceRect, painterToDevice) : QImage();

    QImage result;
    if (readable) {
        result = static_cast<QImage*>(device)->copy(deviceRect).convertToFormat(QImage::Format_RGB32);
        ApplyRop3(index, usesPattern ? &pattern : nullptr, source.isNull() ? nullptr : &source, result,
                  mask.isNull() ? nullptr : &mask, backIndex);
    } else if (!source.isNull()) {
        result = source;
    } else if (usesPattern) {
        result = pattern;
    } else {
        return;
    }
    m_painter.save();
    if (toDevice.isRotating()) {
        QPainterPath shape;
        shape.addPolygon(t.map(QPolygonF(target.normalized())));
        m_painter.setClipPath(shape, Qt::IntersectClip);
    }
    m_painter.setTransform(QTransform::fromTranslate(deviceRect.x(), deviceRect.y()) * painterToDevice.inverted());
    m_painter.setCompositionMode(QPainter::CompositionMode_Source);
    m_painter.drawImage(QPointF(0, 0), result);
    m_painter.restore();
}

void Canvas::fillRegion(const std::vector<QRect>& deviceRects, const Brush& brush)
{
    if (m_inPath || !spend(std::int64_t(deviceRects.size())))
        return;
    const QTransform t = m_setup.deviceToTarget * m_base;
    if (!usable(t))
        return;
    applyClip();
    m_painter.setTransform(t);
    Brush saved = m_state.brush;
    m_state.brush = brush;
    const QBrush qbrush = makeBrush(brush);
    for (const QRect& r : deviceRects)
        m_painter.fillRect(r, qbrush);
    m_state.brush = saved;
}

// --- paths ---

void Canvas::beginPath()
{
    m_inPath = true;
    m_pathReady = false;
    m_path = QPainterPath();
    m_pathMoveNeeded = true;
}

void Canvas::endPath()
{
    if (!m_inPath)
        return;
    m_inPath = false;
    m_pathReady = true;
}

void Canvas::closeFigure()
{
    if (m_inPath && m_path.elementCount() > 0) {
        m_path.closeSubpath();
        m_pathMoveNeeded = true;
    }
}

void Canvas::abortPath()
{
    m_inPath = false;
    m_pathReady = false;
    m_path = QPainterPath();
}

void Canvas::fillPath()
{
    if (m_pathReady)
        drawPathDevice(m_path, true, false);
    abortPath();
}

void Canvas::strokePath()
{
    if (m_pathReady)
        drawPathDevice(m_path, false, true);
    abortPath();
}

void Canvas::strokeAndFillPath()
{
    if (m_pathReady)
        drawPathDevice(m_path, true, true);
    abortPath();
}

void Canvas::flattenPath()
{
    // Qt flattens curves itself when it draws; the path is kept as it is.
}

void Canvas::widenPath()
{
    if (!m_pathReady || !spend(m_path.elementCount()))
        return;
    const QTransform toDevice = logicalToDevice();
    if (!usable(toDevice))
        return;
    QPainterPathStroker stroker;
    const Pen& pen = m_state.pen;
    stroker.setWidth(std::clamp(pen.cosmetic ? 1.0 : pen.width * areaScale(toDevice), 1.0, MaxPenPixels));
    stroker.setCapStyle(pen.cap);
    stroker.setJoinStyle(pen.join);
    m_path = stroker.createStroke(m_path);
}

void Canvas::selectClipPath(int regionMode)
{
    if (!m_pathReady || !spend(m_path.elementCount()))
        return;
    QRegion region;
    for (const QPolygonF& polygon : m_path.toSubpathPolygons()) {
        const QRegion part = regionFromPolygon(m_setup.deviceToTarget.map(polygon));
        region = m_state.fillRule == Qt::OddEvenFill ? region.xored(part) : region.united(part);
    }
    combineClip(region, regionMode);
    abortPath();
}

// --- clipping ---

QRegion Canvas::regionFromRect(const QRectF& target) const
{
    const QRectF r = target.normalized();
    const int left = int(std::lround(clampCoordinate(r.left())));
    const int top = int(std::lround(clampCoordinate(r.top())));
    const int right = int(std::lround(clampCoordinate(r.right())));
    const int bottom = int(std::lround(clampCoordinate(r.bottom())));
    if (right <= left || bottom <= top)
        return {};
    return QRegion(left, top, right - left, bottom - top);
}

QRegion Canvas::regionFromPolygon(const QPolygonF& target) const
{
    // Scan-converting a polygon costs its height, so one reaching outside what can show is
    // first cut to it; past a few thousand points that cut is itself costly, and such a
    // polygon counts as its bounding box.
    const QPolygonF clamped = clampedPolygon(target);
    QPolygonF inside;
    if (m_regionBounds.contains(clamped.boundingRect()))
        inside = clamped;
    else if (clamped.size() <= 4096)
        inside = clamped.intersected(QPolygonF(m_regionBounds));
    else
        return regionFromRect(clamped.boundingRect().intersected(m_regionBounds));
    return QRegion(inside.toPolygon(), m_state.fillRule);
}

QRegion Canvas::logicalRegion(const QRectF& logicalBox) const
{
    const QTransform toTarget = logicalToDevice() * m_setup.deviceToTarget;
    if (!usable(toTarget))
        return {};
    if (!toTarget.isRotating())
        return regionFromRect(toTarget.mapRect(logicalBox));
    return regionFromPolygon(toTarget.map(QPolygonF(logicalBox.normalized())));
}

void Canvas::combineClip(const QRegion& region, int regionMode)
{
    const QRegion current = m_state.clip ? *m_state.clip : QRegion(everywhere());
    switch (regionMode) {
    case mode::RgnAnd: m_state.clip = current.intersected(region); break;
    case mode::RgnOr: m_state.clip = current.united(region); break;
    case mode::RgnXor: m_state.clip = current.xored(region); break;
    case mode::RgnDiff: m_state.clip = current.subtracted(region); break;
    case mode::RgnCopy: m_state.clip = region; break;
    default: return;
    }
    m_clipDirty = true;
}

void Canvas::intersectClipRect(const QRectF& box)
{
    combineClip(logicalRegion(box), mode::RgnAnd);
}

void Canvas::excludeClipRect(const QRectF& box)
{
    combineClip(logicalRegion(box), mode::RgnDiff);
}

void Canvas::offsetClip(QPointF byLogical)
{
    if (!m_state.clip)
        return;
    const QTransform toTarget = logicalToDevice() * m_setup.deviceToTarget;
    if (!usable(toTarget))
        return;
    const QPointF by = toTarget.map(byLogical) - toTarget.map(QPointF(0, 0));
    m_state.clip->translate(int(std::lround(clampCoordinate(by.x()))), int(std::lround(clampCoordinate(by.y()))));
    m_state.clip = m_state.clip->intersected(everywhere());
    m_clipDirty = true;
}

void Canvas::selectClipRegion(const std::optional<std::vector<QRect>>& deviceRects, int regionMode)
{
    if (!deviceRects) {
        if (regionMode == mode::RgnCopy) {
            m_state.clip.reset();
            m_clipDirty = true;
        }
        return;
    }
    combineClip(deviceRegion(*deviceRects), regionMode);
}

QRegion Canvas::deviceRegion(const std::vector<QRect>& deviceRects) const
{
    // United in pairs, so that many rectangles cost n log n, not n squared.
    std::vector<QRegion> parts;
    parts.reserve(deviceRects.size());
    for (const QRect& r : deviceRects)
        parts.push_back(regionFromRect(m_setup.deviceToTarget.mapRect(QRectF(r))));
    while (parts.size() > 1) {
        std::vector<QRegion> merged;
        merged.reserve(parts.size() / 2 + 1);
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
            merged.push_back(parts[i].united(parts[i + 1]));
        if (parts.size() % 2)
            merged.push_back(parts.back());
        parts = std::move(merged);
    }
    return parts.empty() ? QRegion() : parts.front();
}

} // namespace platform::gdi
