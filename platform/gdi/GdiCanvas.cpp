// The canvas's state: construction, the work budget, saved states, mapping, tools, clipping.

#include "GdiCanvas.h"

#include "GdiCanvasLimits.h"
#include "RasterOps.h"

#include <algorithm>
#include <cmath>

namespace platform::gdi {

using namespace limits;

namespace {

// The whole area a region may cover, a square of side 2 × RegionLimit centred on the origin, built
// once on first use. combineClip uses it as the clip when none is set, so Or, Xor and Diff have a
// whole to combine with.
const QRect& everywhere()
{
    static const QRect all(-RegionLimit, -RegionLimit, 2 * RegionLimit, 2 * RegionLimit);
    return all;
}

// Hatch indices 0 to 5 become Qt's six hatch patterns in GDI's order; any other index gives a
// solid brush in the hatch colour.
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

// Runs each coordinate through clampCoordinate, so regionFromPolygon measures and cuts the clamped
// values.
QPolygonF clampedPolygon(const QPolygonF& polygon)
{
    QPolygonF out;
    out.reserve(polygon.size());
    for (const QPointF& p : polygon)
        out << QPointF(clampCoordinate(p.x()), clampCoordinate(p.y()));
    return out;
}

} // namespace

// The save here is undone by the destructor's restore, which takes back every transform, clip,
// hint and composition mode the canvas sets on the painter. m_base and the outer clip are read
// once, before any drawing changes them.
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
    // For example, an 800 × 600 device with no outer clip gives a margin of 816, so the bounds run
    // from (−816, −816) to (1616, 1416). With no device and no clip, only the margin of 16 is
    // left.
    const double margin = std::max(shown.width(), shown.height()) + 16;
    m_regionBounds = shown.adjusted(-margin, -margin, margin, margin);
}

Canvas::~Canvas()
{
    m_painter.restore();
}

// Negative units count as zero, so work can never be paid back. For example, at 19,999,990 spent,
// spending 10 reaches exactly the budget and still returns true; one unit more returns false.
// exhausted() reads the same counter.
bool Canvas::spend(std::int64_t units)
{
    if (units < 0)
        units = 0;
    m_work += units;
    return m_work <= WorkBudget;
}

// Saves past MaxSavedStates are dropped, so the stack never holds more than 1024 states.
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
    // Negating through int64 keeps INT_MIN from overflowing. With three saves, −1 gives keep 2 and
    // restores m_saved[2], the latest save. 2 gives keep 1 and restores the second save. Either
    // way the stack is then cut to `keep`.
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
    // The restored state may carry another clip, so the clip is marked to be set on the painter
    // again before the next drawing.
    m_state = m_saved[keep];
    m_saved.resize(keep);
    m_clipDirty = true;
}

// --- mapping ---

void Canvas::setMapMode(int mapMode)
{
    // A mode outside 1 to 8 is ignored and the previous mode stays.
    if (mapMode >= mode::MmText && mapMode <= mode::MmAnisotropic)
        m_state.mapMode = mapMode;
}

void Canvas::setWindowOrg(QPointF org)
{
    m_state.windowOrg = org;
}

void Canvas::setWindowExt(QPointF ext)
{
    // A zero window extent is refused because pageTransform divides by it.
    if (ext.x() != 0 && ext.y() != 0)
        m_state.windowExt = ext;
}

void Canvas::setViewportOrg(QPointF org)
{
    m_state.viewportOrg = org;
}

void Canvas::setViewportExt(QPointF ext)
{
    // A zero viewport extent is refused because it would give a zero scale, and so a transform
    // that usable() rejects.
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
    // A zero denominator leaves the extent as it is. The result goes through setWindowExt, so a
    // zero numerator is refused there too.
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
    // A transform that is non-finite, past TransformLimit, non-affine or singular is ignored, and
    // the old world transform stays.
    if (usable(world))
        m_state.world = world;
}

// QTransform composes row vectors, so in `by * world` the `by` transform acts first.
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

// With a fixedViewport, the map mode and viewport records are ignored and the window is stretched
// onto the viewport rectangle. In the metric and English modes y is negated because those units
// grow upward. For example, MM_LOMETRIC at 96 dpi gives sx ≈ 0.378 pixels per 0.1 mm. MM_TEXT and
// unknown modes keep a scale of 1.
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
            // Isotropic mode uses the smaller scale on both axes and keeps each axis's sign. For
            // example, a viewport extent of (200, −100) over a window extent of (100, 100) gives
            // (2, −1), which becomes (1, −1).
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

// The world transform acts first, then the page transform.
QTransform Canvas::logicalToDevice() const
{
    return m_state.world * pageTransform();
}

// From logical coordinates through device and target to the painter's coordinates as they were on
// entry.
QTransform Canvas::logicalToTarget() const
{
    return logicalToDevice() * m_setup.deviceToTarget * m_base;
}

// A nonzero determinant makes the transform invertible. The finite and TransformLimit bounds keep
// the mapped coordinates from overflowing.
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
    // The black and white mix modes are met by forcing the pen colour; only R2Not and R2XorPen use
    // a Qt composition mode.
    if (m_state.rop2 == mode::R2Black)
        colour = Qt::black;
    else if (m_state.rop2 == mode::R2White)
        colour = Qt::white;
    QPen out(colour);
    out.setCapStyle(pen.cap);
    out.setJoinStyle(pen.join);

    // A pen thinner than a target pixel is drawn one pixel wide, as GDI draws it.
    const double painterToPixels = areaScale(m_painter.transform());
    // For example, a width of 3 logical units with logicalToPainter 2 gives 6 painter units. At
    // 0.1 pixels per painter unit that is 0.6 pixels, under one, so the pen becomes cosmetic.
    double width = pen.cosmetic ? 0 : pen.width * logicalToPainter;
    if (width * painterToPixels < 1)
        width = 0;
    // When painterToPixels is zero, the width becomes 0 and the pen is cosmetic.
    width = std::min(width, painterToPixels > 0 ? MaxPenPixels / painterToPixels : 0.0);
    out.setWidthF(width);
    out.setCosmetic(width == 0);

    // Qt measures dashes in pen widths. The lengths are GDI's, in pixels for a cosmetic pen.
    auto dashes = [&](std::initializer_list<qreal> pixels) { out.setDashPattern(QList<qreal>(pixels)); };
    switch (pen.style) {
    // A cosmetic pen gets GDI's dash lengths in pixels; a wider pen uses Qt's own dash styles,
    // which scale with its width. Alternate is always one pixel on, one off.
    case Pen::Style::Dash: width == 0 ? dashes({18, 6}) : out.setStyle(Qt::DashLine); break;
    case Pen::Style::Dot: width == 0 ? dashes({3, 3}) : out.setStyle(Qt::DotLine); break;
    case Pen::Style::DashDot: width == 0 ? dashes({9, 6, 3, 6}) : out.setStyle(Qt::DashDotLine); break;
    case Pen::Style::DashDotDot: width == 0 ? dashes({9, 3, 3, 3, 3, 3}) : out.setStyle(Qt::DashDotDotLine); break;
    case Pen::Style::Alternate: dashes({1, 1}); break;
    case Pen::Style::User: {
        QList<qreal> pattern;
        // User dashes are divided by the pen width, since Qt counts dash lengths in widths. At
        // most 64 are taken, each clamped to 0.1–1e4. An odd count or fewer than two leaves the
        // line solid. For example, width 2 with dashes {6, 2} gives {3, 1}.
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
        // A pattern brush with no image fills with the background colour.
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
    // The brush gets the inverse of the painter's transform. If that transform cannot be inverted,
    // the pattern follows the painter's units instead.
    if (painter.isInvertible())
        out.setTransform(painter.inverted());
    return out;
}

// Both clips are set under m_base, where the outer clip was recorded and state.clip is kept in
// target coordinates. The outer clip is replaced first and the state's clip is intersected with
// it. The caller sets its own transform afterwards, as paintPath does.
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

// Marking the clip dirty makes the canvas put its own clip back before it next draws.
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

// GDI fills under a hatch with the background colour when the background mode is opaque, so this
// runs before the hatch itself is filled.
void Canvas::fillBackgroundForHatch(const QPainterPath& path)
{
    if (m_state.brush.style == Brush::Style::Hatched && m_state.backgroundMode == mode::Opaque)
        m_painter.fillPath(path, m_state.backgroundColour);
}

// Between beginPath and endPath, the shape is only added to m_path in device coordinates, even
// under R2Nop, and nothing is painted.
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

// The path is already in device coordinates. The pen's logical width is scaled by the
// logical-to-device area scale and then mapped by t like the path.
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
    // applyClip resets the painter's transform, so it must run before the target transform is set.
    // Filling comes before stroking so the outline lies over the fill, and the composition mode is
    // put back afterwards.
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

// --- clipping ---

QRegion Canvas::regionFromRect(const QRectF& target) const
{
    // Edges round to the nearest pixel. For example, x from 0.4 to 0.6 gives a region one pixel
    // wide, while 0.2 to 0.4 rounds both edges to 0 and gives an empty region.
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
    // Three cases: a polygon inside the bounds is used as it is; one of up to 4096 points is cut
    // to the bounds; a larger one becomes its bounding box cut to the bounds.
    if (m_regionBounds.contains(clamped.boundingRect()))
        inside = clamped;
    else if (clamped.size() <= 4096)
        inside = clamped.intersected(QPolygonF(m_regionBounds));
    else
        return regionFromRect(clamped.boundingRect().intersected(m_regionBounds));
    // The region is filled with the current fill rule, so a self-overlapping polygon covers what
    // that rule covers.
    return QRegion(inside.toPolygon(), m_state.fillRule);
}

QRegion Canvas::logicalRegion(const QRectF& logicalBox) const
{
    // m_base is left out because clip regions are kept in target coordinates. Without rotation,
    // mapRect maps the box exactly, scaling and flips included; a rotated box becomes a polygon.
    const QTransform toTarget = logicalToDevice() * m_setup.deviceToTarget;
    if (!usable(toTarget))
        return {};
    if (!toTarget.isRotating())
        return regionFromRect(toTarget.mapRect(logicalBox));
    return regionFromPolygon(toTarget.map(QPolygonF(logicalBox.normalized())));
}

void Canvas::combineClip(const QRegion& region, int regionMode)
{
    // With no clip, the current region is everywhere(), so RgnDiff from no clip leaves all but the
    // region. An unknown mode returns without marking the clip dirty.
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
    // Taking the difference of two mapped points cancels the translation, leaving only the offset
    // in target pixels. Intersecting with everywhere() keeps the moved region within RegionLimit.
    const QPointF by = toTarget.map(byLogical) - toTarget.map(QPointF(0, 0));
    m_state.clip->translate(int(std::lround(clampCoordinate(by.x()))), int(std::lround(clampCoordinate(by.y()))));
    m_state.clip = m_state.clip->intersected(everywhere());
    m_clipDirty = true;
}

void Canvas::selectClipRegion(const std::optional<std::vector<QRect>>& deviceRects, int regionMode)
{
    // A missing region with RgnCopy removes the clip; with any other mode it changes nothing.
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
    // For example, five rectangles merge as 5 → 3 → 2 → 1. An empty list gives an empty region, so
    // RgnCopy with no rectangles clips everything away.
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
