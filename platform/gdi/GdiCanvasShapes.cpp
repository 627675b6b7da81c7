// The canvas's lines, shapes and paths.

#include "GdiCanvas.h"

#include "GdiCanvasLimits.h"

#include <QLinearGradient>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::gdi {

using namespace limits;

namespace {

// The angle Qt's arcs take for the point of the ellipse in `box` that lies on the ray from
// its centre through `p`: GDI gives arc ends as such rays, Qt as the ellipse's parameter.
double parameterAngle(const QRectF& box, QPointF p)
{
    // For example, box (0,0,200,100) and p (200,0) give centre (100,50), rx 100 and ry 50, so
    // atan2(1, 1) = 45 degrees. The y term is negated because Qt counts angles counter-clockwise
    // with y growing downwards.
    const QPointF c = box.center();
    const double rx = box.width() / 2;
    const double ry = box.height() / 2;
    // A flat box has no usable angle, so 0 is returned.
    if (rx == 0 || ry == 0)
        return 0;
    return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / std::numbers::pi;
}

// Degrees from `from` to `to` going counter-clockwise, in (0, 360]: equal ends make a
// whole ellipse, as in GDI.
double counterClockwiseSweep(double from, double to)
{
    // For example, from 350 to 10 gives fmod(-340) = -340, plus 360, which is 20. Equal ends give
    // 0, which becomes 360.
    double sweep = std::fmod(to - from, 360.0);
    if (sweep <= 0)
        sweep += 360;
    return sweep;
}

} // namespace

// --- lines and shapes ---

void Canvas::addLinesToPath(const QPolygonF& logicalPoints, bool continueFigure)
{
    // Points are mapped to device coordinates as they are added, so a later change of mapping does
    // not move parts already in the path. A new move is made when a figure was closed or broken,
    // or when the path is empty.
    const QTransform toDevice = logicalToDevice();
    if (!continueFigure || m_pathMoveNeeded || m_path.elementCount() == 0)
        m_path.moveTo(toDevice.map(continueFigure ? m_state.position : logicalPoints.value(0)));
    m_pathMoveNeeded = false;
    // When continuing, every point is a line end. A new figure uses its first point for the move
    // and starts the lines from the second.
    for (qsizetype i = continueFigure ? 0 : 1; i < logicalPoints.size(); ++i)
        m_path.lineTo(toDevice.map(logicalPoints[i]));
}

void Canvas::moveTo(QPointF to)
{
    // The move is only recorded: the path starts a new figure at the next segment added to it.
    m_state.position = to;
    m_pathMoveNeeded = true;
}

void Canvas::lineTo(QPointF to)
{
    polylineTo(QPolygonF{to});
}

void Canvas::polyline(const QPolygonF& points)
{
    // Fewer than two points draw nothing. Unlike `polylineTo`, the current position is not
    // changed.
    if (points.size() < 2 || !spend(points.size()))
        return;
    if (m_inPath) {
        addLinesToPath(points, false);
        // A polyline ends its figure, so a following "To" call starts a new figure from the
        // current position.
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
    // In both branches the last point becomes the current position.
    m_state.position = points.back();
}

void Canvas::polyBezier(const QPolygonF& points)
{
    // Points beyond whole groups of three after the first are ignored. For example, with 8 points
    // the curves use points 1 to 3 and 4 to 6, and point 7 is left over.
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
    // Only whole triples are used. For example, 7 points use 6, and the position becomes
    // points[5].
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

// Each point has a type. The close flag is masked off to find the kind, and a curve takes three
// points.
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
            // Returning here also leaves the current position untouched.
            return; // GDI draws nothing of a malformed list
        }
        // `i` has already been moved to the curve's last point, so the flag is read there.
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
    // Closing the subpath adds the edge from the last point back to the first.
    path.closeSubpath();
    drawShape(path, true, true);
}

void Canvas::polyPolygon(const std::vector<QPolygonF>& polygons)
{
    QPainterPath path;
    for (const QPolygonF& points : polygons) {
        // Running out of budget drops the whole drawing, not just the rest. Polygons with fewer
        // than two points are still charged for.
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
    // As with `polyline`, the figure is broken so that the next "To" call begins a new one.
    if (m_inPath)
        m_pathMoveNeeded = true;
}

void Canvas::rectangle(const QRectF& box)
{
    if (!spend(4))
        return;
    QPainterPath path;
    // Normalizing lets boxes given with reversed corners draw the same way.
    path.addRect(box.normalized());
    drawShape(path, true, true);
}

void Canvas::roundRect(const QRectF& box, QSizeF corner)
{
    if (!spend(8))
        return;
    QPainterPath path;
    // The corner size is the size of the rounding ellipse, so it is halved to get radii. A
    // negative corner size counts as positive.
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
    // For example, ends at 0 and 90 degrees give a sweep of 90 counter-clockwise. Clockwise,
    // `counterClockwiseSweep(90, 0)` is 270, which becomes -270.
    const double sweep = m_state.arcClockwise ? -counterClockwiseSweep(to, from) : counterClockwiseSweep(from, to);

    QPainterPath path;
    switch (kind) {
    case ArcKind::Arc:
    case ArcKind::Chord:
        // Arc and Chord begin at the arc's start point. ArcTo first draws a line there from the
        // current position, and Pie starts at the centre so that closing adds both radii.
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
    // Taken before the mapping, so the end stays in logical coordinates for the current position.
    const QPointF arcEnd = path.currentPosition();

    if (m_inPath) {
        if (kind == ArcKind::ArcTo && !m_pathMoveNeeded && m_path.elementCount() > 0) {
            // Continue the open figure: drop the move that starts `path`.
            QPainterPath device = logicalToDevice().map(path);
            // `connectPath` turns `path`'s opening move into a line from the path's current point.
            m_path.connectPath(device);
        } else {
            m_path.addPath(logicalToDevice().map(path));
        }
        // A closed chord or pie forces the next segment to start a new figure.
        m_pathMoveNeeded = closed;
    } else {
        drawShape(path, closed, true);
    }
    // Only ArcTo moves the current position.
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
        // As with ArcTo, an open figure is continued and the leading move is replaced by a line.
        if (m_pathMoveNeeded || m_path.elementCount() == 0)
            m_path.addPath(toDevice.map(path));
        else
            m_path.connectPath(toDevice.map(path));
        m_pathMoveNeeded = false;
    } else {
        drawShape(path, false, true);
    }
    // The current position becomes the arc's end, in logical coordinates.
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
    // The identity transform keeps the 1-by-1 rectangle one target pixel in size, at the floor of
    // the mapped point.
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
    // The gradient runs along one axis only: from `from` to `to`'s y when vertical, otherwise to
    // `to`'s x.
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
    // `det` is twice the triangle's signed area in target pixels. Near zero the triangle is flat
    // and the division below would blow up.
    const double det = (p[1].y() - p[2].y()) * (p[0].x() - p[2].x()) + (p[2].x() - p[1].x()) * (p[0].y() - p[2].y());
    // A second charge, by the covered area, is added to the unit spent on entry.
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
            // `a`, `b` and `c` are the barycentric weights of the pixel centre. At corner 0, for
            // example, they are 1, 0 and 0, which gives that corner's colour.
            const double a = ((p[1].y() - p[2].y()) * (px - p[2].x()) + (p[2].x() - p[1].x()) * (py - p[2].y())) / det;
            const double b = ((p[2].y() - p[0].y()) * (px - p[2].x()) + (p[0].x() - p[2].x()) * (py - p[2].y())) / det;
            const double c = 1 - a - b;
            if (a < 0 || b < 0 || c < 0) {
                // Pixels outside the triangle stay fully transparent, so SourceOver leaves the
                // destination there as it was.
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

// --- paths ---

void Canvas::beginPath()
{
    m_inPath = true;
    // A fresh bracket discards any path that was ended but not yet used.
    m_pathReady = false;
    m_path = QPainterPath();
    m_pathMoveNeeded = true;
}

void Canvas::endPath()
{
    // Without an open bracket the call does nothing, so any ready path is kept.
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
    // Only an ended path is drawn. In every case the path is discarded afterwards.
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
    // The width is in device pixels. For example, pen width 4 under a uniform scale of 2 gives
    // areaScale 2, so 8 pixels. A cosmetic pen always gives 1, and the result is kept between 1
    // and MaxPenPixels.
    stroker.setWidth(std::clamp(pen.cosmetic ? 1.0 : pen.width * areaScale(toDevice), 1.0, MaxPenPixels));
    stroker.setCapStyle(pen.cap);
    stroker.setJoinStyle(pen.join);
    // The path becomes the outline of its own stroke and stays ready, so a later fill fills the
    // stroke's area.
    m_path = stroker.createStroke(m_path);
}

void Canvas::selectClipPath(int regionMode)
{
    if (!m_pathReady || !spend(m_path.elementCount()))
        return;
    QRegion region;
    for (const QPolygonF& polygon : m_path.toSubpathPolygons()) {
        // Path points are in device coordinates and the clip is in target coordinates, hence the
        // mapping.
        const QRegion part = regionFromPolygon(m_setup.deviceToTarget.map(polygon));
        // Under odd-even filling, overlapping figures cancel out. Otherwise they are united.
        region = m_state.fillRule == Qt::OddEvenFill ? region.xored(part) : region.united(part);
    }
    combineClip(region, regionMode);
    // The path is used up whether or not the clip changed anything.
    abortPath();
}

} // namespace platform::gdi
