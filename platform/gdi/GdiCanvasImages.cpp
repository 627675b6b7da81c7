// The canvas's images, blits and raster operations.

#include "GdiCanvas.h"

#include "GdiCanvasLimits.h"
#include "RasterOps.h"

#include <QPaintEngine>

#include <algorithm>
#include <cmath>

namespace platform::gdi {

using namespace limits;

// Draws a bitmap with one raster operation over all of it: there is no mask, so `blit` ends up
// with the same operation for the foreground and the background.
void Canvas::image(const QImage& image, const QRectF& source, const QRectF& target, std::uint32_t rasterOp)
{
    blit(&image, source, target, rasterOp, nullptr, {});
}

// The low part of `rasterOp4` gives the foreground operation, and its top byte gives the
// background operation. Both go with the mask to `combine`.
void Canvas::maskedImage(const QImage& image, const QRectF& source, const QRectF& target, std::uint32_t rasterOp4,
                         const QImage& mask, QPointF maskOrigin)
{
    blit(&image, source, target, rasterOp4, &mask, maskOrigin);
}

void Canvas::blit(const QImage* image, const QRectF& source, const QRectF& target, std::uint32_t rasterOp,
                  const QImage* mask, QPointF maskOrigin)
{
    // Inside a path bracket a blit is dropped before any budget is spent; a false `spend` ends the
    // call with nothing drawn.
    if (m_inPath || !spend(1))
        return;
    const std::uint8_t index = Rop3Index(rasterOp);
    // Without a mask the background operation equals the foreground one, so one operation covers
    // every pixel.
    const std::uint8_t backIndex = mask ? std::uint8_t(rasterOp >> 24) : index;
    const bool usesSource = Rop3UsesSource(index) || Rop3UsesSource(backIndex);
    // When neither operation reads the source, the image plays no part and may even be null. The
    // whole blit becomes a pattern blit, which charges its own unit of budget.
    if (index == backIndex && !usesSource) {
        patternBlit(target, rasterOp);
        return;
    }
    // A zero source width or height would divide by zero in the image-to-logical scale just below.
    if (!image || image->isNull() || source.width() == 0 || source.height() == 0)
        return;
    const QTransform t = logicalToTarget();
    if (!usable(t))
        return;
    // Source pixels onto the target rectangle; a negative size mirrors.
    const QTransform imageToLogical(target.width() / source.width(), 0, 0, target.height() / source.height(),
                                    target.x() - source.x() * target.width() / source.width(),
                                    target.y() - source.y() * target.height() / source.height());
    // For example, source (10,0,20,10) onto target (100,50,40,-20) gives scale x 2, y -2 and
    // offset (80,50). Source x 10 lands on 100 and x 30 on 140, while y 0 lands on 50 and y 10 on
    // 30, so the image is mirrored vertically.
    const QTransform whole = imageToLogical * t;
    if (!usable(whole))
        return;
    // The source is normalized first so that a mirrored source rectangle still meets the image's
    // own bounds.
    const QRectF clipped = source.normalized().intersected(QRectF(image->rect()));
    if (clipped.isEmpty())
        return;
    applyClip();
    // A plain copy on both sides is drawn straight by the painter with no read-back. Smoothing is
    // turned off again afterwards so that later drawing does not inherit it.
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

// Fills the target with operations that take no source: constants, the brush, or a mix with the
// destination through `combine`.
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
                // The background step runs before the brush fill, so the brush lands on top of it.
                // A null brush leaves the box untouched.
                fillBackgroundForHatch(path);
                m_painter.fillRect(box, makeBrush(m_state.brush));
            }
        } else {
            // The other destination-free operations go through `combine`. Without a readable
            // device, `combine` draws the pattern as it is.
            combine(target, index, index, {});
        }
        return;
    }
    // This operation leaves the destination as it is, so nothing is drawn and no clip is applied.
    if (index == Rop3Index(rop::DstNoOp))
        return;
    applyClip();
    combine(target, index, index, {});
}

// Builds an RGB32 layer the size of `deviceRect` in the background colour, with the brush on top.
// With a null brush only the background is left.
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
    // With the world transform reset, `deviceTransform` holds only the device's own part.
    // `toDevice` then chains logical, target and device coordinates.
    m_painter.setTransform(QTransform());
    const QTransform painterToDevice = m_painter.deviceTransform();
    QPaintEngine* engine = m_painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    // Only an image device can be read back. For any other device the operation cannot take the
    // destination into account.
    const bool readable = device && device->devType() == QInternal::Image;
    const QTransform toDevice = t * painterToDevice;
    const QPolygonF devicePolygon = toDevice.map(QPolygonF(target.normalized()));
    QRectF bounds = devicePolygon.boundingRect();
    // A bitmap changes only the pixels it covers.
    if (layers.source)
        bounds &= (layers.imageToLogical * toDevice).mapRect(layers.sourceRect);
    // A QRect built from two corners includes both of them, hence the minus one. For example,
    // bounds 10.4 to 20.6 give left 10 and right 21 - 1 = 20, which is 11 pixels. Coordinates are
    // clamped first so that the int conversion stays in range.
    QRect deviceRect(QPoint(int(std::lround(clampCoordinate(bounds.left()))), int(std::lround(clampCoordinate(bounds.top())))),
                     QPoint(int(std::lround(clampCoordinate(bounds.right()))) - 1,
                            int(std::lround(clampCoordinate(bounds.bottom()))) - 1));
    if (readable)
        deviceRect &= static_cast<QImage*>(device)->rect();
    else
        deviceRect &= painterToDevice.mapRect(m_regionBounds).toAlignedRect();
    if (m_painter.hasClipping())
        deviceRect &= painterToDevice.mapRect(m_painter.clipBoundingRect()).toAlignedRect();
    // The charge grows with the pixel area. The product is taken in 64 bits, so a large rectangle
    // cannot overflow it.
    if (deviceRect.isEmpty() ||
        !spend(std::int64_t(deviceRect.width()) * deviceRect.height() / PixelsPerUnit))
        return;

    // Renders a bitmap into a layer whose pixel (0,0) is `deviceRect`'s top-left corner, by
    // chaining the bitmap's own mapping, `toDevice` and the shift.
    auto drawInto = [&](QImage& layer, const QImage& image, const QRectF& from, const QTransform& toLogical) {
        QPainter painter(&layer);
        painter.setTransform(toLogical * toDevice * QTransform::fromTranslate(-deviceRect.x(), -deviceRect.y()));
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_state.stretchMode == mode::StretchHalftone);
        painter.drawImage(from.topLeft(), image, from);
    };
    QImage source, mask;
    const bool usesSource = Rop3UsesSource(index) || Rop3UsesSource(backIndex);
    if (layers.source && usesSource) {
        // Layer pixels the bitmap does not cover stay black.
        source = QImage(deviceRect.size(), QImage::Format_RGB32);
        source.fill(Qt::black);
        drawInto(source, *layers.source, layers.sourceRect, layers.imageToLogical);
    }
    if (layers.mask && index != backIndex) {
        // Past the mask's edge the foreground operation holds, as if the mask were set.
        mask = QImage(deviceRect.size(), QImage::Format_RGB32);
        mask.fill(Qt::white);
        // The mask is widened to RGB32 so it can be drawn and stretched like the source.
        const QImage monochrome = layers.mask->convertToFormat(QImage::Format_RGB32);
        drawInto(mask, monochrome, QRectF(monochrome.rect()), layers.maskToLogical);
    }
    const bool usesPattern = Rop3UsesPattern(index) || Rop3UsesPattern(backIndex);
    const QImage pattern = usesPattern ? patternLayer(deviceRect, painterToDevice) : QImage();

    QImage result;
    if (readable) {
        // The destination pixels are copied out, combined with the pattern, source and mask in
        // place by `ApplyRop3`, and then written back.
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
    // Under rotation `deviceRect` is only the bounding box of the turned target, so the target's
    // real shape is clipped. `save` and `restore` keep that clip from outlasting this call.
    if (toDevice.isRotating()) {
        QPainterPath shape;
        shape.addPolygon(t.map(QPolygonF(target.normalized())));
        m_painter.setClipPath(shape, Qt::IntersectClip);
    }
    // Maps layer pixel (0,0) back to `deviceRect`'s corner by undoing the device's own transform,
    // so the result lands pixel for pixel.
    m_painter.setTransform(QTransform::fromTranslate(deviceRect.x(), deviceRect.y()) * painterToDevice.inverted());
    // The result already holds the final colours, so it replaces the pixels rather than blending
    // over them.
    m_painter.setCompositionMode(QPainter::CompositionMode_Source);
    m_painter.drawImage(QPointF(0, 0), result);
    m_painter.restore();
}

void Canvas::fillRegion(const std::vector<QRect>& deviceRects, const Brush& brush)
{
    // One unit of budget is charged per rectangle. The rectangles are given in device coordinates,
    // hence `deviceToTarget` rather than the logical mapping.
    if (m_inPath || !spend(std::int64_t(deviceRects.size())))
        return;
    const QTransform t = m_setup.deviceToTarget * m_base;
    if (!usable(t))
        return;
    applyClip();
    m_painter.setTransform(t);
    // The given brush stands in for the state's brush during the fills, and the selected brush is
    // put back afterwards.
    Brush saved = m_state.brush;
    m_state.brush = brush;
    const QBrush qbrush = makeBrush(brush);
    for (const QRect& r : deviceRects)
        m_painter.fillRect(r, qbrush);
    m_state.brush = saved;
}

} // namespace platform::gdi
