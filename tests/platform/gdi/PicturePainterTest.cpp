// Painting pictures offscreen and looking at the pixels: where a picture lands, how it is
// clipped, the colours of bitmaps through their tables and masks, icons with their
// transparency, and metafiles drawn scaled into their own size.

#include "support/GuiApplication.h"
#include "support/PictureBytes.h"

#include "platform/gdi/FontText.h"
#include "platform/gdi/GdiCanvas.h"
#include "platform/gdi/PicturePainter.h"

#include "picture/TBitmap.h"
#include "picture/TPicture.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace picturetest;

constexpr QRgb Background = 0xFF203040;
const QRect View(0, 0, 697, 473); // Image1's size

// The pixels as they show: alpha 255, the colour as painted.
QRgb rgb(std::uint32_t rrggbb)
{
    return 0xFF000000u | rrggbb;
}

class Painting : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.made());
    }

    // Loads a picture from bytes under a name of its kind.
    void load(picture::TPicture& picture, const std::string& name, std::span<const std::byte> bytes)
    {
        const fs::path path = m_dir / name;
        writeFile(path, bytes);
        picture.LoadFromPath(path);
    }

    // The view's pixels after painting the picture over the window's background.
    static QImage paint(const picture::TPicture& picture, QRect clip = View, QSize size = View.size())
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Background);
        QPainter painter(&image);
        platform::gdi::PaintPicture(painter, picture, clip);
        painter.end();
        return image;
    }

    static int countPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test)
    {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                count += test(image.pixel(x, y)) ? 1 : 0;
        return count;
    }

    // Every pixel of `image` outside `keep` is still the background.
    static void expectBackgroundOutside(const QImage& image, const QRect& keep)
    {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!keep.contains(x, y) && image.pixel(x, y) != Background) {
                    ADD_FAILURE() << "painted outside " << keep.x() << "," << keep.y() << " " << keep.width() << "x"
                                  << keep.height() << " at " << x << "," << y;
                    return;
                }
    }

    testsupport::ScratchFolder m_scratch{"zandrel-paint"};
    const fs::path m_dir = m_scratch.path();
};

// --- where a picture goes ---

TEST_F(Painting, AnEmptyPicturePaintsNothing)
{
    picture::TPicture empty;
    expectBackgroundOutside(paint(empty), QRect());
    picture::TPicture emptyBitmap;
    emptyBitmap.AsBitmap();
    expectBackgroundOutside(paint(emptyBitmap), QRect());
}

TEST_F(Painting, ASmallPictureSitsInTheTopLeftCorner)
{
    picture::TPicture picture;
    load(picture, "small.bmp", Bmp24(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x112233, 0x445566, 0x778899}));
    const QImage image = paint(picture);
    EXPECT_EQ(image.pixel(0, 0), rgb(0xFF0000));
    EXPECT_EQ(image.pixel(2, 0), rgb(0x0000FF));
    EXPECT_EQ(image.pixel(0, 1), rgb(0x112233));
    EXPECT_EQ(image.pixel(2, 1), rgb(0x778899));
    expectBackgroundOutside(image, QRect(0, 0, 3, 2));
}

std::uint32_t patternColour(int x, int y)
{
    return std::uint32_t((x * 7) & 0xFF) << 16 | std::uint32_t((y * 5) & 0xFF) << 8 | std::uint32_t((x + y) & 0xFF);
}

std::vector<std::byte> largeBmp(int width, int height)
{
    std::vector<std::uint32_t> colours(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            colours[std::size_t(y) * std::size_t(width) + std::size_t(x)] = patternColour(x, y);
    return Bmp24(width, height, colours);
}

TEST_F(Painting, ALargePictureShowsOnlyItsTopLeftPartInsideTheView)
{
    picture::TPicture picture;
    load(picture, "large.bmp", largeBmp(800, 600));
    const QImage image = paint(picture, View, QSize(900, 700));
    for (QPoint p : {QPoint(0, 0), QPoint(696, 0), QPoint(0, 472), QPoint(696, 472), QPoint(345, 210)})
        EXPECT_EQ(image.pixel(p), rgb(patternColour(p.x(), p.y()))) << p.x() << "," << p.y();
    expectBackgroundOutside(image, View);
}

TEST_F(Painting, OnlyTheClipIsPainted)
{
    picture::TPicture picture;
    load(picture, "large.bmp", largeBmp(800, 600));
    const QRect clip(100, 50, 30, 20);
    const QImage image = paint(picture, clip);
    EXPECT_EQ(image.pixel(100, 50), rgb(patternColour(100, 50)));
    EXPECT_EQ(image.pixel(129, 69), rgb(patternColour(129, 69)));
    expectBackgroundOutside(image, clip);
}

// --- bitmap colours ---

struct BitmapCase {
    const char* name;
    std::vector<std::byte> file;
    std::vector<std::uint32_t> expected; // 0xRRGGBB, top row first, 2 x 2
    friend void PrintTo(const BitmapCase& c, std::ostream* os) { *os << c.name; }
};

class BitmapColours : public Painting, public testing::WithParamInterface<BitmapCase> {};

TEST_P(BitmapColours, ShowThroughTheTableOrMasksAndOpaque)
{
    const BitmapCase& c = GetParam();
    picture::TPicture picture;
    load(picture, "colours.bmp", c.file);
    const QImage image = paint(picture);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(image.pixel(x, y), rgb(c.expected[std::size_t(y * 2 + x)])) << x << "," << y;
    expectBackgroundOutside(image, QRect(0, 0, 2, 2));
}

const std::vector<std::uint32_t> Table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080, 0xC0FFEE};

INSTANTIATE_TEST_SUITE_P(
    Depths, BitmapColours,
    testing::Values(
        BitmapCase{"OneBit", Bmp(2, 2, 1, {1, 0, 0, 1}, {0x102030, 0xF0E0D0}), {0xF0E0D0, 0x102030, 0x102030, 0xF0E0D0}},
        BitmapCase{"FourBits", Bmp(2, 2, 4, {1, 2, 3, 5}, Table), {0xFF0000, 0x00FF00, 0x0000FF, 0xC0FFEE}},
        BitmapCase{"EightBits", Bmp(2, 2, 8, {5, 4, 3, 2}, Table), {0xC0FFEE, 0x808080, 0x0000FF, 0x00FF00}},
        // 5-6-5 masks: full red, full green, full blue, and red 16 of 31 (bit replication)
        BitmapCase{"SixteenBitsMasks", Bmp(2, 2, 16, {0xF800, 0x07E0, 0x001F, 0x8000}, {}, {0xF800, 0x07E0, 0x001F}),
                   {0xFF0000, 0x00FF00, 0x0000FF, 0x840000}},
        BitmapCase{"SixteenBitsPlain", Bmp(2, 2, 16, {0x7C00, 0x03E0, 0x001F, 0x7FFF}), {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
        // The fourth byte is never painted: not as transparency, not as colour.
        BitmapCase{"ThirtyTwoBits", Bmp(2, 2, 32, {0x00FF0000, 0x8000FF00, 0xFF0000FF, 0x7F123456}),
                   {0xFF0000, 0x00FF00, 0x0000FF, 0x123456}},
        BitmapCase{"ThirtyTwoBitsMasks",
                   Bmp(2, 2, 32, {0x000000FF, 0x0000FF00, 0x00FF0000, 0x80FFFFFF}, {}, {0x000000FF, 0x0000FF00, 0x00FF0000}),
                   {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Painting, WritesThroughTheRowsShowAtTheNextPaint)
{
    picture::TPicture picture;
    load(picture, "a.bmp", Bmp24(2, 2, {0, 0, 0, 0}));
    picture::TBitmap& bitmap = picture.AsBitmap();
    EXPECT_EQ(paint(picture).pixel(1, 0), rgb(0));
    bitmap.SetDepth32();
    bitmap.PixelRow(0)[1] = 0xFF00AA55; // fourth byte set: still painted opaque
    EXPECT_EQ(paint(picture).pixel(1, 0), rgb(0x00AA55));
}

// --- icons ---

TEST_F(Painting, AnIconShowsTheBackgroundWhereItsMaskIsSet)
{
    // 4 x 4, 8 bits: the top-left pixel is masked out, the rest shows palette colours.
    const std::vector<std::uint32_t> indices = {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3, 1};
    std::vector<int> mask(16, 0);
    mask[0] = 1;
    picture::TPicture picture;
    load(picture, "masked.ico", IconFile({{DibIconImage(4, 4, 8, indices, {0, 0xFF0000, 0x00FF00, 0x0000FF}, mask), 4, 4, 8}}));
    const QImage image = paint(picture);
    EXPECT_EQ(image.pixel(0, 0), Background);
    EXPECT_EQ(image.pixel(1, 0), rgb(0x00FF00));
    EXPECT_EQ(image.pixel(2, 0), rgb(0x0000FF));
    EXPECT_EQ(image.pixel(3, 3), rgb(0xFF0000));
    expectBackgroundOutside(image, QRect(0, 0, 4, 4));
}

TEST_F(Painting, AThirtyTwoBitIconBlendsByItsAlpha)
{
    const std::vector<std::uint32_t> pixels = {0xFFFF0000, 0x00FF0000, 0x80FFFFFF, 0xFF00FF00};
    picture::TPicture picture;
    load(picture, "alpha.ico", IconFile({{DibIconImage(2, 2, 32, pixels, {}, {0, 0, 0, 0}), 2, 2, 32}}));
    const QImage image = paint(picture);
    EXPECT_EQ(image.pixel(0, 0), rgb(0xFF0000));
    EXPECT_EQ(image.pixel(1, 0), Background);
    EXPECT_EQ(image.pixel(1, 1), rgb(0x00FF00));
    // Half white over the background.
    const QRgb half = image.pixel(0, 1);
    EXPECT_NEAR(qRed(half), (255 + qRed(Background)) / 2, 2);
    EXPECT_NEAR(qBlue(half), (255 + qBlue(Background)) / 2, 2);
}

TEST_F(Painting, AThirtyTwoBitIconWithoutAlphaUsesItsMask)
{
    const std::vector<std::uint32_t> pixels = {0x00FF0000, 0x00FF0000, 0x0000FF00, 0x0000FF00};
    picture::TPicture picture;
    load(picture, "old.ico", IconFile({{DibIconImage(2, 2, 32, pixels, {}, {1, 0, 0, 1}), 2, 2, 32}}));
    const QImage image = paint(picture);
    EXPECT_EQ(image.pixel(0, 0), Background);
    EXPECT_EQ(image.pixel(1, 0), rgb(0xFF0000));
    EXPECT_EQ(image.pixel(0, 1), rgb(0x00FF00));
    EXPECT_EQ(image.pixel(1, 1), Background);
}

std::vector<std::byte> pngOf(const QImage& image)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const auto* bytes = reinterpret_cast<const std::byte*>(data.constData());
    return std::vector<std::byte>(bytes, bytes + data.size());
}

TEST_F(Painting, AnIconShowsItsImageClosestToTheDesktopSizeAndPngImagesToo)
{
    QImage blue(32, 32, QImage::Format_ARGB32);
    blue.fill(QColor(0, 0, 255));
    blue.setPixel(31, 31, qRgba(0, 0, 0, 0));
    const std::vector<std::uint32_t> red(16 * 16, 0xFFFF0000);
    picture::TPicture picture;
    load(picture, "two.ico", IconFile({{DibIconImage(16, 16, 32, red), 16, 16, 32}, {pngOf(blue), 32, 32, 32}}));
    EXPECT_EQ(picture.Width(), 32);
    const QImage image = paint(picture);
    EXPECT_EQ(image.pixel(0, 0), rgb(0x0000FF));
    EXPECT_EQ(image.pixel(30, 31), rgb(0x0000FF));
    EXPECT_EQ(image.pixel(31, 31), Background);
    expectBackgroundOutside(image, QRect(0, 0, 32, 32));
}

TEST_F(Painting, ANewIconInThePictureIsDecodedAfresh)
{
    picture::TPicture picture;
    for (std::uint32_t colour : {0xFFFF0000u, 0xFF00FF00u}) {
        load(picture, "changing.ico", IconFile({{DibIconImage(2, 2, 32, std::vector<std::uint32_t>(4, colour)), 2, 2, 32}}));
        EXPECT_EQ(paint(picture).pixel(1, 1), colour);
    }
}

// --- enhanced metafiles ---

// A metafile whose picture is `width` x `height` pixels, recorded on a 96 ppi device with
// logical units mapped onto the frame: (0, 0) - (windowWidth, windowHeight).
EmfBuilder emfOver(int width, int height, int windowWidth, int windowHeight)
{
    EmfBuilder emf(0, 0, width * 2540 / 96, height * 2540 / 96, 960, 960, 254, 254);
    emf.record(emr::SetMapMode, {8}) // anisotropic
        .record(emr::SetWindowExtEx, {windowWidth, windowHeight})
        .record(emr::SetViewportExtEx, {width, height});
    return emf;
}

EmfBuilder& solidBrush(EmfBuilder& emf, std::uint32_t index, std::uint32_t rgb)
{
    return emf.record(emr::CreateBrushIndirect, {index, 0, colourRef(rgb), 0}).record(emr::SelectObject, {index});
}

EmfBuilder& pen(EmfBuilder& emf, std::uint32_t index, std::int32_t width, std::uint32_t rgb)
{
    return emf.record(emr::CreatePen, {index, 0, width, 0, colourRef(rgb)}).record(emr::SelectObject, {index});
}

TEST_F(Painting, AnEnhancedMetafileIsScaledIntoItsOwnSize)
{
    // 1000 x 500 logical units onto 192 x 96 pixels: a rectangle over the left half.
    EmfBuilder emf = emfOver(192, 96, 1000, 500);
    solidBrush(emf, 1, 0xFF0000).record(emr::SelectObject, {StockNullPen}).record(emr::Rectangle, {0, 0, 500, 500});
    picture::TPicture picture;
    load(picture, "half.emf", emf.bytes());
    ASSERT_EQ(picture.Width(), 192);
    ASSERT_EQ(picture.Height(), 96);
    const QImage image = paint(picture);
    EXPECT_EQ(image.pixel(0, 0), rgb(0xFF0000));
    EXPECT_EQ(image.pixel(94, 94), rgb(0xFF0000));
    EXPECT_EQ(image.pixel(98, 10), Background);
    EXPECT_EQ(image.pixel(191, 95), Background);
    expectBackgroundOutside(image, QRect(0, 0, 96, 96));
}

TEST_F(Painting, AMetafileFrameOnADenserDeviceStillFillsThePicture)
{
    // Recorded in device pixels of a 300 ppi device: its 600 x 300 pixels are the 2 x 1 inch
    // frame, shown at 192 x 96.
    EmfBuilder emf(0, 0, 5080, 2540, 3000, 3000, 254, 254);
    solidBrush(emf, 1, 0x00FF00).record(emr::SelectObject, {StockNullPen}).record(emr::Rectangle, {300, 150, 600, 300});
    picture::TPicture picture;
    load(picture, "dense.emf", emf.bytes());
    const QImage image = paint(picture);
    EXPECT_EQ(image.pixel(100, 50), rgb(0x00FF00));
    EXPECT_EQ(image.pixel(190, 94), rgb(0x00FF00));
    EXPECT_EQ(image.pixel(94, 50), Background);
    EXPECT_EQ(image.pixel(100, 46), Background);
}

TEST_F(Painting, PenWidthsScaleWithTheDrawing)
{
    // A line 50 logical units wide across the middle; at 0.192 pixels per unit it is
    // about 9.6 pixels wide around y = 48.
    EmfBuilder emf = emfOver(192, 96, 1000, 500);
    pen(emf, 1, 50, 0x0000FF).record(emr::MoveToEx, {100, 250}).record(emr::LineTo, {900, 250});
    picture::TPicture picture;
    load(picture, "pen.emf", emf.bytes());
    const QImage image = paint(picture);
    for (int y = 45; y <= 51; ++y)
        EXPECT_EQ(image.pixel(96, y), rgb(0x0000FF)) << y;
    EXPECT_EQ(image.pixel(96, 41), Background);
    EXPECT_EQ(image.pixel(96, 55), Background);
}

TEST_F(Painting, AThinPenIsOnePixelWide)
{
    EmfBuilder emf = emfOver(192, 96, 1000, 500);
    pen(emf, 1, 0, 0xFFFFFF).record(emr::MoveToEx, {0, 250}).record(emr::LineTo, {1000, 250});
    picture::TPicture picture;
    load(picture, "thin.emf", emf.bytes());
    const QImage image = paint(picture);
    const int lit = countPixels(image, QRect(96, 40, 1, 16), [](QRgb p) { return p == rgb(0xFFFFFF); });
    EXPECT_EQ(lit, 1);
}

TEST_F(Painting, FilledShapesCoverTheirInsides)
{
    // A triangle and an ellipse, in device pixels (1:1).
    EmfBuilder emf(0, 0, 200 * 2540 / 96, 100 * 2540 / 96, 960, 960, 254, 254);
    solidBrush(emf, 1, 0xFFFF00).record(emr::SelectObject, {StockNullPen});
    emf.record(emr::Polygon, {0, 0, 100, 100, 3, 0, 0, 100, 0, 0, 100}); // bounds, count, points
    emf.record(emr::Ellipse, {120, 20, 180, 80});
    picture::TPicture picture;
    load(picture, "shapes.emf", emf.bytes());
    const QImage image = paint(picture);
    EXPECT_EQ(image.pixel(10, 10), rgb(0xFFFF00));
    EXPECT_EQ(image.pixel(90, 90), Background); // beyond the hypotenuse
    EXPECT_EQ(image.pixel(150, 50), rgb(0xFFFF00));
    EXPECT_EQ(image.pixel(122, 22), Background); // the ellipse's bounding box corner
}

TEST_F(Painting, ClipRectanglesAndRegionsLimitTheDrawing)
{
    struct Case {
        const char* name;
        std::function<void(EmfBuilder&)> clip;
        QPoint inside;
        QPoint outside;
    };
    for (const Case& c : {
             Case{"Intersect", [](EmfBuilder& e) { e.record(emr::IntersectClipRect, {0, 0, 50, 100}); }, {40, 50}, {60, 50}},
             Case{"Exclude", [](EmfBuilder& e) { e.record(emr::ExcludeClipRect, {0, 0, 50, 100}); }, {60, 50}, {40, 50}},
             Case{"Region",
                  [](EmfBuilder& e) {
                      // bytes, RGN_COPY, then the region: header (32, 1, 1 rectangle, 16,
                      // bounds) and the rectangle, in device pixels
                      e.record(emr::ExtSelectClipRgn, {48, 5, 32, 1, 1, 16, 20, 20, 70, 70, 20, 20, 70, 70});
                  },
                  {30, 30},
                  {10, 10}},
             Case{"Path",
                  [](EmfBuilder& e) {
                      e.record(emr::BeginPath, {}).record(emr::Rectangle, {60, 0, 100, 100}).record(emr::EndPath, {});
                      e.record(emr::SelectClipPath, {5});
                  },
                  {80, 50},
                  {40, 50}},
             Case{"SavedAndRestored",
                  [](EmfBuilder& e) {
                      e.record(emr::SaveDc, {}).record(emr::IntersectClipRect, {0, 0, 10, 10});
                      e.record(emr::RestoreDc, {-1}).record(emr::ExcludeClipRect, {0, 0, 50, 100});
                  },
                  {60, 50},
                  {40, 50}},
         }) {
        SCOPED_TRACE(c.name);
        EmfBuilder emf(0, 0, 100 * 2540 / 96, 100 * 2540 / 96, 960, 960, 254, 254);
        c.clip(emf);
        solidBrush(emf, 1, 0xFF00FF).record(emr::SelectObject, {StockNullPen}).record(emr::Rectangle, {0, 0, 100, 100});
        picture::TPicture picture;
        load(picture, "clip.emf", emf.bytes());
        const QImage image = paint(picture);
        EXPECT_EQ(image.pixel(c.inside), rgb(0xFF00FF));
        EXPECT_EQ(image.pixel(c.outside), Background);
    }
}

TEST_F(Painting, ClippingFollowsTheMetafilesScale)
{
    // On a 300 ppi device, 2 x 1 inches (600 x 300 device pixels) shown at 192 x 96: a
    // region of device pixels (0, 0) - (300, 300), then a logical rectangle cut out of it
    // in anisotropic units of 1000 x 500 over the frame.
    EmfBuilder emf(0, 0, 5080, 2540, 3000, 3000, 254, 254);
    emf.record(emr::ExtSelectClipRgn, {48, 5, 32, 1, 1, 16, 0, 0, 300, 300, 0, 0, 300, 300});
    emf.record(emr::SetMapMode, {8}).record(emr::SetWindowExtEx, {1000, 500}).record(emr::SetViewportExtEx, {600, 300});
    emf.record(emr::ExcludeClipRect, {0, 0, 250, 250});
    solidBrush(emf, 1, 0xFF8000).record(emr::SelectObject, {StockNullPen}).record(emr::Rectangle, {0, 0, 1000, 500});
    picture::TPicture picture;
    load(picture, "scaled-clip.emf", emf.bytes());
    const QImage image = paint(picture);
    EXPECT_EQ(image.pixel(60, 70), rgb(0xFF8000));  // inside the region, below the cut
    EXPECT_EQ(image.pixel(90, 20), rgb(0xFF8000));  // inside the region, right of the cut
    EXPECT_EQ(image.pixel(20, 20), Background);     // the cut: logical 250 is 48 pixels
    EXPECT_EQ(image.pixel(100, 20), Background);    // right of the region: device 300 is 96
    expectBackgroundOutside(image, QRect(0, 0, 96, 96));
}

// An EMR_EXTTEXTOUTW record's parameters: bounds, graphics mode, scales, reference point,
// count, string offset, options, box, advances offset; then the string and advances.
std::vector<std::byte> textRecord(int x, int y, const std::u16string& text, std::uint32_t options = 0,
                                  QRect box = QRect())
{
    Bytes p;
    const std::uint32_t stringAt = 8 + 68;
    const std::uint32_t padded = std::uint32_t((text.size() * 2 + 3) / 4 * 4);
    p.zeros(16).u32(1).u32(0).u32(0).i32(x).i32(y).u32(std::uint32_t(text.size())).u32(stringAt).u32(options);
    p.i32(box.left()).i32(box.top()).i32(box.left() + box.width()).i32(box.top() + box.height());
    p.u32(stringAt + padded);
    for (char16_t c : text)
        p.u16(c);
    p.zeros(padded - text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i)
        p.u32(30);
    return p.bytes();
}

// EMR_EXTCREATEFONTINDIRECTW: index, then a LOGFONTW of the given height and no face name.
EmfBuilder& font(EmfBuilder& emf, std::uint32_t index, std::int32_t height)
{
    Bytes p;
    p.u32(index).i32(height).i32(0).i32(0).i32(0).i32(700).u32(0).u32(0).zeros(64);
    return emf.raw(emr::ExtCreateFontIndirectW, p.bytes()).record(emr::SelectObject, {index});
}

TEST_F(Painting, TextIsDrawnInTheTextColourAtItsPlace)
{
    EmfBuilder emf(0, 0, 300 * 2540 / 96, 100 * 2540 / 96, 960, 960, 254, 254);
    font(emf, 1, -40).record(emr::SetTextColor, {colourRef(0xFFFFFF)}).record(emr::SetBkMode, {1});
    emf.raw(emr::ExtTextOutW, textRecord(20, 10, u"HHH"));
    picture::TPicture picture;
    load(picture, "text.emf", emf.bytes());
    const QImage image = paint(picture);
    // Top-left aligned, 40 pixels high, three advances of 30: inside (20, 10) - (110, 60).
    const int inside = countPixels(image, QRect(20, 10, 90, 50), [](QRgb p) { return p == rgb(0xFFFFFF); });
    EXPECT_GT(inside, 200);
    expectBackgroundOutside(image, QRect(18, 8, 96, 56));
}

// Text follows the painter's own transform once, like every other drawing: through a
// painter moved by (30, 20) and scaled by 2 it lands where the plain painter's pixels do.
TEST_F(Painting, TextFollowsThePaintersTransformOnce)
{
    EmfBuilder emf(0, 0, 150 * 2540 / 96, 50 * 2540 / 96, 960, 960, 254, 254);
    font(emf, 1, -20).record(emr::SetTextColor, {colourRef(0xFFFFFF)}).record(emr::SetBkMode, {1});
    emf.raw(emr::ExtTextOutW, textRecord(10, 5, u"HHH"));
    picture::TPicture picture;
    load(picture, "moved.emf", emf.bytes());
    const QImage plain = paint(picture, QRect(0, 0, 150, 50), QSize(150, 50));
    QImage moved(400, 200, QImage::Format_RGB32);
    moved.fill(Background);
    QPainter painter(&moved);
    painter.translate(30, 20);
    painter.scale(2, 2);
    platform::gdi::PaintPicture(painter, picture, QRect(0, 0, 150, 50));
    painter.end();
    const auto white = [](QRgb p) { return p == rgb(0xFFFFFF); };
    const int lit = countPixels(plain, plain.rect(), white);
    ASSERT_GT(lit, 100);
    QRect drawn;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (white(plain.pixel(x, y)))
                drawn |= QRect(x, y, 1, 1);
    // Twice the size each way: about four times the pixels, all inside the moved box.
    const QRect box(30 + 2 * drawn.x() - 6, 20 + 2 * drawn.y() - 6, 2 * drawn.width() + 12, 2 * drawn.height() + 12);
    EXPECT_GT(countPixels(moved, box, white), 3 * lit);
    EXPECT_EQ(countPixels(moved, moved.rect(), white), countPixels(moved, box, white));
}

// The escapement turns counter-clockwise as seen with y growing downwards, so under a y axis
// that grows upwards 270 degrees runs the text up the screen, as 90 does in plain pixels: the
// vertical label of a chart.
TEST_F(Painting, AnEscapementUnderAnUpwardYAxisTurnsTheOtherWay)
{
    const auto label = [](bool yUp) {
        EmfBuilder emf(0, 0, 100 * 2540 / 96, 100 * 2540 / 96, 960, 960, 254, 254);
        if (yUp)
            emf.record(emr::SetMapMode, {8}).record(emr::SetWindowExtEx, {100, -100}).record(emr::SetViewportExtEx, {100, 100})
                .record(emr::SetWindowOrgEx, {0, 100});
        Bytes f;
        f.u32(1).i32(-20).i32(0).i32(yUp ? 2700 : 900).i32(yUp ? 2700 : 900).i32(400).u32(0).u32(0).zeros(64);
        emf.raw(emr::ExtCreateFontIndirectW, f.bytes()).record(emr::SelectObject, {1});
        emf.record(emr::SetTextColor, {colourRef(0xFFFFFF)}).record(emr::SetBkMode, {1});
        emf.raw(emr::ExtTextOutW, textRecord(40, yUp ? 5 : 95, u"HHH"));
        return emf.bytes();
    };
    picture::TPicture plain, upward;
    load(plain, "plain.emf", label(false));
    load(upward, "upward.emf", label(true));
    const QImage expected = paint(plain, QRect(0, 0, 100, 100), QSize(100, 100));
    const QImage image = paint(upward, QRect(0, 0, 100, 100), QSize(100, 100));
    const auto white = [](QRgb p) { return p == rgb(0xFFFFFF); };
    ASSERT_GT(countPixels(expected, QRect(35, 0, 30, 96), white), 100); // up from (40, 95)
    EXPECT_EQ(countPixels(image, QRect(0, 0, 100, 100), white), countPixels(image, QRect(35, 0, 30, 96), white));
    EXPECT_TRUE(image == expected);
}

// The short text record, in bytes or in UTF-16, with or without its box, draws what the
// full one draws.
TEST_F(Painting, TheSmallTextRecordDrawsAsTheFullOne)
{
    const auto page = [](std::uint32_t type, const Bytes& fields) {
        EmfBuilder emf(0, 0, 100 * 2540 / 96, 40 * 2540 / 96, 960, 960, 254, 254);
        font(emf, 1, -20).record(emr::SetTextColor, {colourRef(0xFFFFFF)}).record(emr::SetBkMode, {1});
        emf.raw(type, fields.bytes());
        return emf.bytes();
    };
    Bytes full; // EMR_EXTTEXTOUTA: bounds, mode, scales, then the text with no advances
    full.zeros(16).u32(1).u32(0).u32(0).i32(10).i32(8).u32(3).u32(8 + 68).u32(0).zeros(16).u32(0);
    full.u8('H').u8('i').u8('!').u8(0);
    Bytes bytesNoBox; // EMR_SMALLTEXTOUT: x, y, count, ETO_NO_RECT | ETO_SMALL_CHARS, mode, scales
    bytesNoBox.i32(10).i32(8).u32(3).u32(0x300).u32(1).u32(0).u32(0).u8('H').u8('i').u8('!').u8(0);
    Bytes wideWithBox;
    wideWithBox.i32(10).i32(8).u32(3).u32(0).u32(1).u32(0).u32(0).i32(0).i32(0).i32(100).i32(40);
    wideWithBox.u16('H').u16('i').u16('!').u16(0);
    picture::TPicture a, b, c;
    load(a, "full.emf", page(83, full));
    load(b, "small.emf", page(108, bytesNoBox));
    load(c, "wide.emf", page(108, wideWithBox));
    const QRect area(0, 0, 100, 40);
    const QImage expected = paint(a, area, area.size());
    EXPECT_GT(countPixels(expected, area, [](QRgb p) { return p == rgb(0xFFFFFF); }), 30);
    EXPECT_TRUE(paint(b, area, area.size()) == expected);
    EXPECT_TRUE(paint(c, area, area.size()) == expected);
}

// EMR_GRADIENTFILL: the vertices (x, y, red, green, blue, alpha in 16 bits), then per shape
// the indexes of its vertices.
Bytes gradientFill(std::uint32_t shading, const std::vector<std::array<std::int32_t, 5>>& vertices,
                   const std::vector<std::uint32_t>& indexes)
{
    const std::size_t perShape = shading == 2 ? 3 : 2;
    Bytes p;
    p.zeros(16).u32(std::uint32_t(vertices.size())).u32(std::uint32_t(indexes.size() / perShape)).u32(shading);
    for (const auto& v : vertices)
        p.i32(v[0]).i32(v[1]).u16(std::uint32_t(v[2]) << 8).u16(std::uint32_t(v[3]) << 8).u16(std::uint32_t(v[4]) << 8).u16(0);
    for (std::uint32_t i : indexes)
        p.u32(i);
    return p;
}

TEST_F(Painting, GradientFillsShadeBetweenTheirVerticesColours)
{
    EmfBuilder emf(0, 0, 200 * 2540 / 96, 100 * 2540 / 96, 960, 960, 254, 254);
    emf.raw(118, gradientFill(0, {{0, 0, 255, 0, 0}, {100, 40, 0, 0, 255}}, {0, 1}).bytes());   // across
    emf.raw(118, gradientFill(1, {{0, 50, 0, 255, 0}, {100, 100, 0, 0, 0}}, {0, 1}).bytes());  // down
    emf.raw(118, gradientFill(2, {{110, 10, 255, 0, 0}, {190, 10, 0, 255, 0}, {110, 90, 0, 0, 255}}, {0, 1, 2}).bytes());
    // A shape naming a vertex the record lacks is passed over.
    emf.raw(118, gradientFill(2, {{0, 0, 255, 255, 255}}, {0, 0, 7}).bytes());
    picture::TPicture picture;
    load(picture, "gradients.emf", emf.bytes());
    const QImage image = paint(picture, QRect(0, 0, 200, 100), QSize(200, 100));
    const auto near = [&](int x, int y, QRgb want) {
        const QRgb got = image.pixel(x, y);
        EXPECT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want)) + std::abs(qBlue(got) - qBlue(want)),
                  40)
            << x << "," << y << " " << std::hex << got;
    };
    near(1, 20, 0xFF0000);
    near(50, 20, 0x800080);
    near(98, 20, 0x0000FF);
    near(50, 51, 0x00FF00);
    near(50, 75, 0x008000);
    near(50, 98, 0x000000);
    near(112, 12, 0xFF0000);
    near(186, 12, 0x00FF00);
    near(112, 86, 0x0000FF);
    EXPECT_EQ(image.pixel(180, 80), Background); // past the triangle's long side
    EXPECT_EQ(image.pixel(50, 45), Background);  // between the rectangles
}

TEST_F(Painting, AnOpaqueTextBoxIsFilledWithTheBackgroundColour)
{
    EmfBuilder emf(0, 0, 300 * 2540 / 96, 100 * 2540 / 96, 960, 960, 254, 254);
    emf.record(25, {colourRef(0x00FFFF)}); // EMR_SETBKCOLOR
    emf.raw(emr::ExtTextOutW, textRecord(0, 0, u"", 2, QRect(100, 20, 50, 30)));
    picture::TPicture picture;
    load(picture, "box.emf", emf.bytes());
    const QImage image = paint(picture);
    EXPECT_EQ(image.pixel(100, 20), rgb(0x00FFFF));
    EXPECT_EQ(image.pixel(149, 49), rgb(0x00FFFF));
    expectBackgroundOutside(image, QRect(100, 20, 50, 30));
}

// EMR_STRETCHDIBITS parameters for a DIB file's info and bits: source (x, y, cx, cy) onto
// destination (x, y, cx, cy), copied.
std::vector<std::byte> stretchDibRecord(std::span<const std::byte> bmp, QRect source, QRect target)
{
    const std::span<const std::byte> info = bmp.subspan(14, 40);
    const std::span<const std::byte> bits = bmp.subspan(54);
    Bytes p;
    p.zeros(16).i32(target.x()).i32(target.y()).i32(source.x()).i32(source.y()).i32(source.width()).i32(source.height());
    p.u32(80).u32(40).u32(120).u32(std::uint32_t(bits.size())).u32(0).u32(0x00CC0020).i32(target.width()).i32(target.height());
    p.append(info).append(bits);
    return p.bytes();
}

TEST_F(Painting, ABitmapInAMetafileIsStretchedRightWayUp)
{
    // A 2 x 2 DIB, top row red and green, bottom row blue and white, stretched whole onto
    // 100 x 100 pixels; then its bottom-right pixel alone (the source's y counts from the
    // bottom row) onto 50 x 50 beside it.
    const std::vector<std::byte> dib = Bmp24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    EmfBuilder emf(0, 0, 150 * 2540 / 96, 100 * 2540 / 96, 960, 960, 254, 254);
    emf.raw(emr::StretchDiBits, stretchDibRecord(dib, QRect(0, 0, 2, 2), QRect(0, 0, 100, 100)));
    emf.raw(emr::StretchDiBits, stretchDibRecord(dib, QRect(1, 0, 1, 1), QRect(100, 0, 50, 50)));
    picture::TPicture picture;
    load(picture, "dib.emf", emf.bytes());
    const QImage image = paint(picture);
    EXPECT_EQ(image.pixel(10, 10), rgb(0xFF0000));
    EXPECT_EQ(image.pixel(90, 10), rgb(0x00FF00));
    EXPECT_EQ(image.pixel(10, 90), rgb(0x0000FF));
    EXPECT_EQ(image.pixel(90, 90), rgb(0xFFFFFF));
    EXPECT_EQ(image.pixel(125, 25), rgb(0xFFFFFF));
    EXPECT_EQ(image.pixel(125, 75), Background);
}

TEST_F(Painting, AMetafileLargerThanTheViewIsClippedToIt)
{
    EmfBuilder emf = emfOver(2000, 1500, 2000, 1500);
    solidBrush(emf, 1, 0x123456).record(emr::Rectangle, {0, 0, 2000, 1500});
    picture::TPicture picture;
    load(picture, "big.emf", emf.bytes());
    const QImage image = paint(picture, View, QSize(900, 700));
    EXPECT_EQ(image.pixel(696, 472), rgb(0x123456));
    expectBackgroundOutside(image, View);
}

// --- placeable Windows metafiles ---

TEST_F(Painting, AWindowsMetafileMapsItsWindowOntoItsOwnSize)
{
    // 96 x 48 pixels (1 x 0.5 inch); window 1000 x 500: a rectangle over the left half and a
    // line 100 units (9.6 pixels) wide across the right half.
    WmfBuilder wmf(0, 0, 1440, 720, 1440);
    wmf.record(meta::SetWindowOrg, {0, 0}).record(meta::SetWindowExt, {500, 1000});
    wmf.record(meta::CreateBrushIndirect, {0, 0x0000, 0x00FF, 0}); // solid, colour 0x00FF0000 (blue)
    wmf.record(meta::SelectObject, {0});
    wmf.record(meta::CreatePenIndirect, {5, 0, 0, 0, 0}).record(meta::SelectObject, {1}); // null pen
    wmf.record(meta::Rectangle, {500, 500, 0, 0});                                      // bottom, right, top, left
    wmf.record(meta::CreatePenIndirect, {0, 100, 0, 0x00FF, 0}).record(meta::SelectObject, {2}); // red, 100 wide
    wmf.record(meta::MoveTo, {250, 600}).record(meta::LineTo, {250, 950});
    picture::TPicture picture;
    load(picture, "map.wmf", wmf.bytes());
    ASSERT_EQ(picture.Width(), 96);
    ASSERT_EQ(picture.Height(), 48);
    const QImage image = paint(picture);
    EXPECT_EQ(image.pixel(2, 2), rgb(0x0000FF));
    EXPECT_EQ(image.pixel(46, 46), rgb(0x0000FF));
    EXPECT_EQ(image.pixel(50, 10), Background);
    for (int y = 21; y <= 27; ++y)
        EXPECT_EQ(image.pixel(75, y), rgb(0xFF0000)) << y;
    EXPECT_EQ(image.pixel(75, 17), Background);
    EXPECT_EQ(image.pixel(75, 31), Background);
    expectBackgroundOutside(image, QRect(0, 0, 96, 48));
}

TEST_F(Painting, AWindowsMetafileWithoutAWindowUsesItsBoundingBox)
{
    WmfBuilder wmf(100, 100, 300, 200, 200); // 96 x 48 pixels
    wmf.record(meta::CreateBrushIndirect, {0, 0xFF00, 0x0000, 0}).record(meta::SelectObject, {0}); // green
    wmf.record(meta::Rectangle, {150, 300, 100, 200});
    picture::TPicture picture;
    load(picture, "box.wmf", wmf.bytes());
    const QImage image = paint(picture);
    EXPECT_EQ(image.pixel(60, 10), rgb(0x00FF00));
    EXPECT_EQ(image.pixel(30, 10), Background);
    EXPECT_EQ(image.pixel(60, 30), Background);
}

TEST_F(Painting, WindowsMetafileTextIsDrawnFromItsCodePage)
{
    // A font of the Japanese character set, 30 units high, and "あい" in Shift-JIS.
    WmfBuilder wmf(0, 0, 1440, 720, 1440); // 96 x 48, window = box = 1440 x 720 units
    Bytes font;
    font.i16(-300).i16(0).i16(0).i16(0).i16(400).u8(0).u8(0).u8(0).u8(128).zeros(4).zeros(32);
    wmf.raw(meta::CreateFontIndirect, font.bytes()).record(meta::SelectObject, {0});
    wmf.record(meta::SetTextColor, {0xFFFF, 0x00FF}).record(meta::SetBkMode, {1});
    Bytes text;
    text.u16(4).u8(0x82).u8(0xA0).u8(0x82).u8(0xA2).i16(100).i16(100);
    wmf.raw(meta::TextOut, text.bytes());
    picture::TPicture picture;
    load(picture, "text.wmf", wmf.bytes());
    const QImage image = paint(picture);
    EXPECT_GT(countPixels(image, QRect(0, 0, 96, 48), [](QRgb p) { return p == rgb(0xFFFFFF); }), 20);
    expectBackgroundOutside(image, QRect(0, 0, 96, 48));
}

TEST(AnsiText, IsDecodedFromTheFontsCharacterSet)
{
    const auto sjis = toBytes("\x82\xA0\x82\xA2");
    EXPECT_EQ(platform::gdi::DecodeAnsiText(sjis, 128), QStringLiteral(u"あい"));
    EXPECT_EQ(platform::gdi::DecodeAnsiText(sjis, 1), QStringLiteral(u"あい")); // the system's own: Japanese
    EXPECT_EQ(platform::gdi::DecodeAnsiText(toBytes("\xE9t\xE9"), 0), QStringLiteral(u"été"));
    EXPECT_EQ(platform::gdi::DecodeAnsiText(toBytes("\xC0\xE1"), 204), QStringLiteral(u"Аб"));
}

// --- hostile metafiles ---

// A metafile of each kind using most of what the players read, then copies with bytes
// changed at random or cut short: none may crash, and none may paint outside its own size.
TEST_F(Painting, BrokenMetafilesNeverPaintOutsideThemselves)
{
    EmfBuilder emf = emfOver(120, 80, 1200, 800);
    solidBrush(emf, 1, 0x00FF00);
    pen(emf, 2, 20, 0xFF0000);
    font(emf, 3, -100);
    emf.record(emr::IntersectClipRect, {0, 0, 1100, 700}).record(emr::Rectangle, {10, 10, 600, 400});
    emf.record(emr::Polygon16, {0, 0, 0, 0, 3, 0 | 100 << 16, 500 | 700 << 16, 1000 | 100 << 16});
    emf.record(emr::Ellipse, {300, 300, 900, 700}).record(emr::SetWorldTransform, {0x3F800000, 0, 0, 0x3F800000, 0, 0});
    emf.raw(emr::ExtTextOutW, textRecord(50, 50, u"Zandrel"));
    const std::vector<std::byte> dib = Bmp24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF});
    emf.raw(emr::StretchDiBits, stretchDibRecord(dib, QRect(0, 0, 2, 2), QRect(0, 0, 300, 300)));

    WmfBuilder wmf(0, 0, 1440, 960, 1440);
    wmf.record(meta::SetWindowExt, {800, 1200}).record(meta::CreateBrushIndirect, {2, 0xFF, 0, 3});
    wmf.record(meta::SelectObject, {0}).record(meta::Rectangle, {700, 1100, 10, 10});
    wmf.record(meta::Polygon, {3, 0, 0, 600, 800, 1200, 0}).record(meta::Ellipse, {500, 900, 100, 100});
    wmf.record(meta::IntersectClipRect, {600, 1000, 0, 0});
    Bytes text;
    text.u16(3).u8('a').u8('b').u8('c').u8(0).i16(100).i16(100);
    wmf.raw(meta::TextOut, text.bytes());

    std::mt19937 random(20240601);
    for (const auto& [name, original] : {std::pair{"broken.emf", emf.bytes()}, std::pair{"broken.wmf", wmf.bytes()}}) {
        for (int round = 0; round < 150; ++round) {
            std::vector<std::byte> bytes = original;
            if (round % 5 == 4) {
                bytes.resize(std::uniform_int_distribution<std::size_t>(0, bytes.size())(random));
            } else {
                // Past the headers, so that most copies still load and get played.
                std::uniform_int_distribution<std::size_t> at(name[7] == 'e' ? 108 : 40, bytes.size() - 1);
                for (int k = 0; k < 1 + round % 4; ++k)
                    bytes[at(random)] = std::byte(random() & 0xFF);
            }
            SCOPED_TRACE(std::string(name) + " round " + std::to_string(round));
            picture::TPicture picture;
            try {
                load(picture, name, bytes);
            } catch (const std::exception&) {
                continue;
            }
            const QImage image = paint(picture);
            expectBackgroundOutside(image, QRect(0, 0, picture.Width(), picture.Height()));
        }
    }
}

TEST_F(Painting, ThePainterIsLeftAsItWas)
{
    EmfBuilder emf = emfOver(100, 100, 100, 100);
    pen(emf, 1, 5, 0xFF0000).record(emr::IntersectClipRect, {0, 0, 10, 10}).record(emr::Rectangle, {0, 0, 50, 50});
    picture::TPicture picture;
    load(picture, "state.emf", emf.bytes());
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Background);
    QPainter painter(&image);
    painter.translate(5, 5);
    painter.setPen(Qt::green);
    platform::gdi::PaintPicture(painter, picture, QRect(0, 0, 100, 100));
    EXPECT_EQ(painter.transform(), QTransform::fromTranslate(5, 5));
    EXPECT_FALSE(painter.hasClipping());
    EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
}

} // namespace
