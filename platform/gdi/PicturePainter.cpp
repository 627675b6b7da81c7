#include "PicturePainter.h"

#include "IconImage.h"
#include "MetafilePlayer.h"

#include "picture/TBitmap.h"
#include "picture/TIcon.h"
#include "picture/TMetafile.h"
#include "picture/TPicture.h"

#include <QImage>

#include <cstdint>
#include <exception>

namespace platform::gdi {

namespace {

// The rows of `area` (inside the picture) converted to colours, one ReadColours per row, so
// the cost follows what shows, not the picture's size.
void paintBitmap(QPainter& painter, const picture::TBitmap& bitmap, const QRect& area)
{
    QImage part(area.size(), QImage::Format_RGB32);
    if (part.isNull())
        return;
    for (int y = 0; y < area.height(); ++y) {
        auto* row = reinterpret_cast<picture::Colour*>(part.scanLine(y));
        bitmap.ReadColours(area.y() + y, area.x(), area.width(), row);
        for (int x = 0; x < area.width(); ++x)
            row[x] |= 0xFF000000u; // opaque, whatever the fourth byte was
    }
    painter.drawImage(area.topLeft(), part);
}

// The last icon decoded, by the picture content it came from: an icon never changes in
// place, and every new content of any picture gets a new revision.
struct DecodedIcon {
    std::uint64_t revision = 0;
    const picture::TGraphic* graphic = nullptr;
    QImage image;
};

const QImage& iconImage(const picture::TPicture& picture, const picture::TIcon& icon)
{
    static DecodedIcon cache;
    if (cache.revision != picture.Revision() || cache.graphic != &icon) {
        cache.image = DecodeIconImage(icon);
        cache.revision = picture.Revision();
        cache.graphic = &icon;
    }
    return cache.image;
}

} // namespace

void PaintPicture(QPainter& painter, const picture::TPicture& picture, const QRect& clip)
{
    const picture::TGraphic* graphic = picture.Graphic();
    if (!graphic || graphic->Empty())
        return;
    const QRect whole(0, 0, graphic->Width(), graphic->Height());
    const QRect area = clip.intersected(whole);
    if (area.isEmpty())
        return;

    painter.save();
    try {
        if (const auto* bitmap = dynamic_cast<const picture::TBitmap*>(graphic)) {
            paintBitmap(painter, *bitmap, area);
        } else if (const auto* icon = dynamic_cast<const picture::TIcon*>(graphic)) {
            const QImage& image = iconImage(picture, *icon);
            if (!image.isNull()) {
                painter.setClipRect(area, Qt::IntersectClip);
                painter.drawImage(whole, image);
            }
        } else if (const auto* metafile = dynamic_cast<const picture::TMetafile*>(graphic)) {
            painter.setClipRect(area, Qt::IntersectClip);
            PlayMetafile(painter, *metafile);
        }
    } catch (const std::exception&) {
        // Painting runs inside the window system's paint event, where an exception must not
        // go; a picture that cannot be converted shows what was painted of it.
    }
    painter.restore();
}

} // namespace platform::gdi
