// The view's painting on any bytes: the first byte picks the kind (low two bits: bmp, ico,
// wmf, emf) and whether the picture is painted at its own size, clipped to a small view, or
// scaled down to fit it; the rest is the file. Whatever reads is painted into a small image
// on Qt's offscreen platform; painting must never fault nor leave the painter changed.

#include "FuzzSupport.h"

#include "picture/Errors.h"
#include "picture/TBitmap.h"
#include "picture/TIcon.h"
#include "picture/TMetafile.h"
#include "picture/TPicture.h"
#include "platform/gdi/IconImage.h"
#include "platform/gdi/MetafilePlayer.h"
#include "platform/gdi/PicturePainter.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>

namespace {

constexpr int ViewSize = 64;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Never destroyed: Qt's own globals may already be gone when static objects are, and
    // the process ends right after the last input anyway.
    new QGuiApplication(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned kind = data[0] & 3;
    const bool fit = (data[0] & 4) != 0;
    const auto file = fuzz::asFile(data + 1, size - 1);

    QImage view(ViewSize, ViewSize, QImage::Format_ARGB32_Premultiplied);
    view.fill(Qt::white);
    QPainter painter(&view);
    const QTransform before = painter.transform();
    try {
        if (kind == 0) {
            picture::TPicture picture;
            picture.AsBitmap().ReadBmp(file);
            if (fit && !picture.Empty())
                painter.scale(double(ViewSize) / picture.Width(), double(ViewSize) / picture.Height());
            platform::gdi::PaintPicture(painter, picture, QRect(0, 0, ViewSize, ViewSize));
        } else if (kind == 1) {
            picture::TIcon icon;
            icon.ReadData(file);
            const QImage image = platform::gdi::DecodeIconImage(icon);
            FUZZ_CHECK(image.isNull() || (image.width() == icon.Width() && image.height() == icon.Height()));
            if (!image.isNull())
                painter.drawImage(0, 0, image);
        } else {
            picture::TMetafile metafile;
            metafile.ReadData(file);
            if (fit && !metafile.Empty())
                painter.scale(double(ViewSize) / metafile.Width(), double(ViewSize) / metafile.Height());
            const QTransform fitted = painter.transform();
            platform::gdi::PlayMetafile(painter, metafile);
            FUZZ_CHECK(painter.transform() == fitted);
        }
    } catch (const picture::PictureError&) {
        return 0;
    }
    painter.setTransform(before);
    painter.end();
    return 0;
}
