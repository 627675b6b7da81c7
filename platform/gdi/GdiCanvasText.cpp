// The canvas's text: fonts mapped to the device, advances, alignment.

#include "GdiCanvas.h"

#include "FontText.h"
#include "GdiCanvasLimits.h"

#include <QFontMetricsF>
#include <QLineF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::gdi {

using namespace limits;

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

} // namespace platform::gdi
