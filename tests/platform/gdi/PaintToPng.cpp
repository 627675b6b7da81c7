// A developer's tool, not a test: paints a picture file (BMP, icon, metafile) through the
// view's painter into a PNG, for side-by-side comparison with other renderers.
//
//   paint-to-png [--view] [--background RRGGBB] IN OUT.png
//
// The picture is painted at its own size over the background (white by default), scaled
// down to fit 4096 x 4096 when larger; --view cuts it to the window's view, 697 x 473, as
// the window shows it. Prints the size of the PNG.

#include "platform/gdi/PicturePainter.h"

#include "picture/TGraphic.h"
#include "picture/TPicture.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr int ViewWidth = 697, ViewHeight = 473;
constexpr int MaxSide = 4096;

int usage()
{
    std::fprintf(stderr, "usage: paint-to-png [--view] [--background RRGGBB] IN OUT.png\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    bool view = false;
    QRgb background = 0xFFFFFFFFu;
    int at = 1;
    for (; at < argc && argv[at][0] == '-' && argv[at][1] == '-'; ++at) {
        const std::string option = argv[at];
        if (option == "--view")
            view = true;
        else if (option == "--background" && at + 1 < argc)
            background = 0xFF000000u | std::stoul(argv[++at], nullptr, 16);
        else
            return usage();
    }
    if (argc - at != 2)
        return usage();

    picture::TPicture picture;
    try {
        picture.LoadFromPath(argv[at]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "paint-to-png: %s: %s\n", argv[at], error.what());
        return 1;
    }
    const int width = std::max(picture.Width(), 1), height = std::max(picture.Height(), 1);
    const double scale = view ? 1.0 : std::min(1.0, double(MaxSide) / std::max(width, height));
    QImage image = view ? QImage(ViewWidth, ViewHeight, QImage::Format_RGB32)
                        : QImage(std::max(1, int(width * scale)), std::max(1, int(height * scale)),
                                 QImage::Format_RGB32);
    image.fill(background);
    {
        QPainter painter(&image);
        painter.scale(scale, scale);
        platform::gdi::PaintPicture(painter, picture, QRect(0, 0, width, height));
    }
    if (!image.save(QString::fromLocal8Bit(argv[at + 1]), "PNG")) {
        std::fprintf(stderr, "paint-to-png: cannot write %s\n", argv[at + 1]);
        return 1;
    }
    std::printf("%d %d\n", image.width(), image.height());
    return 0;
}
