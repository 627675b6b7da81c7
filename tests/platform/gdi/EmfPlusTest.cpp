// GDI+ records in enhanced metafiles: a file of GDI+ drawing only is drawn from them
// (objects, fills and strokes, transforms, saved states, clipping, bitmaps and strings);
// a dual file is drawn from its enhanced records.

#include "support/GuiApplication.h"
#include "support/PictureBytes.h"

#include "platform/gdi/PicturePainter.h"

#include "picture/TPicture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace picturetest;

constexpr QRgb Background = 0xFF203040;
constexpr int Width = 100, Height = 80;
constexpr std::uint32_t Version = 0xDBC01002;

Bytes& f32(Bytes& w, float v)
{
    return w.u32(std::bit_cast<std::uint32_t>(v));
}

Bytes rectF(float x, float y, float w, float h)
{
    Bytes b;
    f32(f32(f32(f32(b, x), y), w), h);
    return b;
}

// GDI+ records, put into comment records of an enhanced metafile of 100 x 80 pixels.
class PlusFile {
public:
    explicit PlusFile(bool dual)
    {
        Bytes header;
        header.u32(Version).u32(1).u32(96).u32(96);
        add(plus::Header, dual ? 1 : 0, header);
    }
    PlusFile& add(std::uint16_t type, std::uint16_t flags, const Bytes& data)
    {
        m_records.u16(type).u16(flags).u32(std::uint32_t(12 + data.size())).u32(std::uint32_t(data.size()));
        m_records.append(data.bytes());
        return *this;
    }
    // The records so far into one comment record, after the enhanced records given.
    EmfBuilder& flush(EmfBuilder& emf)
    {
        Bytes comment;
        comment.u32(std::uint32_t(4 + m_records.size())).u32(0x2B464D45).append(m_records.bytes());
        emf.raw(70, comment.bytes());
        m_records = Bytes();
        return emf;
    }

private:
    Bytes m_records;
};

EmfBuilder page()
{
    return EmfBuilder(0, 0, Width * 2540 / 96, Height * 2540 / 96, 960, 960, 254, 254);
}

Bytes solidBrush(std::uint32_t argb)
{
    Bytes b;
    b.u32(Version).u32(0).u32(argb);
    return b;
}

class EmfPlus : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.made());
    }

    QImage paint(const std::vector<std::byte>& bytes)
    {
        const fs::path path = m_dir / "plus.emf";
        writeFile(path, bytes);
        picture::TPicture picture;
        picture.LoadFromPath(path);
        QImage image(Width + 20, Height + 20, QImage::Format_RGB32);
        image.fill(Background);
        QPainter painter(&image);
        platform::gdi::PaintPicture(painter, picture, image.rect());
        return image;
    }

    testsupport::ScratchFolder m_scratch{"zandrel-emfplus"};
    const fs::path m_dir = m_scratch.path();
};

QRgb rgb(std::uint32_t rrggbb)
{
    return 0xFF000000u | rrggbb;
}

// One behaviour of a file of GDI+ drawing only: the records after the header and a page
// in pixels, and pixels the picture must show.
struct Sight {
    int x, y;
    QRgb colour;
    bool is = true; // false: anything but this colour
};

struct PlusCase {
    const char* name;
    void (*records)(PlusFile& plus);
    std::vector<Sight> sights;
    int whiteMoreThan = -1; // white pixels in (2, 52)-(42, 78), where text is; -1: none at all
};

Bytes fillOneRect(std::uint32_t brush, Bytes rect)
{
    return Bytes().u32(brush).u32(1).append(rect.bytes());
}

Bytes blackPen(float width)
{
    Bytes pen;
    pen.u32(Version).u32(0).u32(0).u32(2);
    f32(pen, width).append(solidBrush(0xFF000000).bytes());
    return pen;
}

// (20, 20), (60, 20), (60, 60), (20, 60).
Bytes squareCorners()
{
    Bytes points;
    for (float v : {20.0f, 20.0f, 60.0f, 20.0f, 60.0f, 60.0f, 20.0f, 60.0f})
        f32(points, v);
    return points;
}

const PlusCase PlusCases[] = {
    {"ABrushObjectFillsRectangles",
     [](PlusFile& plus) {
         plus.add(plus::Object, plus::BrushObject | 0, solidBrush(0xFFFF0000));
         plus.add(plus::FillRects, 0, fillOneRect(0, rectF(10, 10, 30, 20)));
     },
     {{20, 15, rgb(0xFF0000)}, {20, 10, rgb(0xFF0000)}, {20, 9, Background}}},
    {"AColourFillsSixteenBitRectangles",
     [](PlusFile& plus) {
         plus.add(plus::FillRects, plus::SolidColour | plus::SmallPoints,
                  Bytes().u32(0xFF00FF00).u32(1).i16(50).i16(10).i16(20).i16(20));
     },
     {{60, 20, rgb(0x00FF00)}, {49, 20, Background}}},
    {"ARestoredStateTakesBackTheMoveMadeAfterItsSave",
     [](PlusFile& plus) {
         // Moved down 40 for an ellipse, then restored for a small square.
         plus.add(plus::Save, 0, Bytes().u32(1));
         Bytes by;
         f32(f32(by, 0), 40);
         plus.add(plus::TranslateWorldTransform, 0, by);
         plus.add(plus::FillEllipse, plus::SolidColour, Bytes().u32(0xFF0000FF).append(rectF(10, 0, 20, 20).bytes()));
         plus.add(plus::Restore, 0, Bytes().u32(1));
         plus.add(plus::FillRects, plus::SolidColour, fillOneRect(0xFFFFFF00, rectF(10, 10, 5, 5)));
     },
     {{20, 50, rgb(0x0000FF)}, {12, 12, rgb(0xFFFF00)}, {20, 10, Background}, {20, 9, rgb(0x0000FF), false}}},
    {"APenObjectStrokesLinesItsWidthWide",
     [](PlusFile& plus) {
         plus.add(plus::Object, plus::PenObject | 1, blackPen(3.0f));
         Bytes line;
         line.u32(2);
         f32(f32(f32(f32(line, 50), 50), 90), 50);
         plus.add(plus::DrawLines, 1, line);
     },
     {{70, 50, rgb(0x000000)}, {70, 46, Background}}},
    {"APathObjectIsFilled",
     [](PlusFile& plus) {
         // A closed triangle.
         Bytes path;
         path.u32(Version).u32(3).u32(0);
         f32(f32(f32(f32(f32(f32(path, 50), 60), 90), 60), 70), 78);
         path.u8(0).u8(1).u8(0x81).u8(0);
         plus.add(plus::Object, plus::PathObject | 2, path);
         plus.add(plus::FillPath, plus::SolidColour | 2, Bytes().u32(0xFFFF00FF));
     },
     {{70, 66, rgb(0xFF00FF)}, {52, 76, Background}}},
    {"AClipRectangleCutsWhatIsDrawnUntilReset",
     [](PlusFile& plus) {
         // The top half: a band across y 35 to 45 shows only above 40.
         plus.add(plus::SetClipRect, 0, rectF(0, 0, 100, 40));
         plus.add(plus::FillRects, plus::SolidColour, fillOneRect(0xFF00FFFF, rectF(0, 35, 45, 10)));
         plus.add(plus::ResetClip, 0, Bytes());
         plus.add(plus::FillRects, plus::SolidColour, fillOneRect(0xFF00FFFF, rectF(0, 48, 10, 5)));
     },
     {{5, 37, rgb(0x00FFFF)}, {5, 43, Background}, {5, 50, rgb(0x00FFFF)}}},
    {"ABitmapIsStretchedOntoItsRectangle",
     [](PlusFile& plus) {
         // 2 x 1 (32-bit, no alpha), orange and teal, onto 20 x 10.
         Bytes image;
         image.u32(Version).u32(1).i32(2).i32(1).i32(8).u32(0x00022009).u32(0);
         image.u8(0x00).u8(0x80).u8(0xFF).u8(0).u8(0x80).u8(0x80).u8(0x00).u8(0);
         plus.add(plus::Object, plus::ImageObject | 3, image);
         Bytes draw;
         draw.u32(0xFFFFFFFF).u32(2).append(rectF(0, 0, 2, 1).bytes()).append(rectF(78, 0, 20, 10).bytes());
         plus.add(plus::DrawImage, 3, draw);
     },
     {{82, 5, rgb(0xFF8000)}, {95, 5, rgb(0x008080)}}},
    // A closed curve through the corners of a square bends out past its sides: at the
    // middle of the top side it passes 5 above it.
    {"AFilledClosedCurveIsFilledOutToItsBend",
     [](PlusFile& plus) {
         Bytes curve;
         f32(curve.u32(0xFF00FF00), 0.5f).u32(4).append(squareCorners().bytes());
         plus.add(plus::FillClosedCurve, plus::SolidColour, curve);
     },
     {{40, 40, rgb(0x00FF00)}, {40, 17, rgb(0x00FF00)}, {40, 12, Background}}},
    {"ADrawnClosedCurveIsOutlinedAlongItsBend",
     [](PlusFile& plus) {
         plus.add(plus::Object, plus::PenObject | 1, blackPen(3.0f));
         Bytes curve;
         f32(curve, 0.5f).u32(4).append(squareCorners().bytes());
         plus.add(plus::DrawClosedCurve, 1, curve);
     },
     {{40, 15, rgb(0x000000)}, {40, 40, Background}, {40, 20, Background}}},
    {"AStringIsDrawnInItsFont",
     [](PlusFile& plus) {
         // A 20-pixel font.
         Bytes font;
         font.u32(Version);
         f32(font, 20.0f).u32(2).u32(0).u32(0).u32(1).u16('H').u16(0);
         plus.add(plus::Object, plus::FontObject | 4, font);
         Bytes text;
         text.u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(1).append(rectF(2, 52, 40, 26).bytes()).u16('H').u16(0);
         plus.add(plus::DrawString, plus::SolidColour | 4, text);
     },
     {},
     20},
};

class PlusRecords : public EmfPlus, public testing::WithParamInterface<PlusCase> {};

TEST_P(PlusRecords, AreDrawnWithinThePicture)
{
    const PlusCase& sample = GetParam();
    PlusFile plus(false);
    Bytes pageScale;
    f32(pageScale, 1.0f);
    plus.add(plus::SetPageTransform, plus::UnitPixel, pageScale);
    sample.records(plus);
    plus.add(plus::EndOfFile, 0, Bytes());
    EmfBuilder emf = page();
    const QImage image = paint(plus.flush(emf).bytes());

    for (const Sight& sight : sample.sights) {
        if (sight.is) {
            EXPECT_EQ(image.pixel(sight.x, sight.y), sight.colour) << sight.x << "," << sight.y;
        } else {
            EXPECT_NE(image.pixel(sight.x, sight.y), sight.colour) << sight.x << "," << sight.y;
        }
    }
    int white = 0;
    for (int y = 52; y < 78; ++y)
        for (int x = 2; x < 42; ++x)
            white += image.pixel(x, y) == rgb(0xFFFFFF) ? 1 : 0;
    if (sample.whiteMoreThan < 0) {
        EXPECT_EQ(white, 0);
    } else {
        EXPECT_GT(white, sample.whiteMoreThan);
    }
    // Nothing outside the picture.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (x >= Width || y >= Height) {
                ASSERT_EQ(image.pixel(x, y), Background) << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Records, PlusRecords, testing::ValuesIn(PlusCases),
                         [](const testing::TestParamInfo<PlusCase>& info) { return std::string(info.param.name); });

TEST_F(EmfPlus, ADualFileIsDrawnFromItsEnhancedRecords)
{
    PlusFile plus(true);
    Bytes fill;
    fill.u32(0xFFFF0000).u32(1).append(rectF(0, 0, 100, 80).bytes());
    plus.add(plus::FillRects, plus::SolidColour, fill);
    plus.add(plus::EndOfFile, 0, Bytes());
    EmfBuilder emf = page();
    plus.flush(emf);
    emf.record(emr::CreateBrushIndirect, {1, 0, colourRef(0x0000FF), 0}).record(emr::SelectObject, {1});
    emf.record(emr::SelectObject, {StockNullPen}).record(emr::Rectangle, {0, 0, 50, 50});
    const QImage image = paint(emf.bytes());
    EXPECT_EQ(image.pixel(20, 20), rgb(0x0000FF));
    EXPECT_EQ(image.pixel(70, 70), Background);
}

// Writers that mark a file dual but leave no enhanced drawing (the comments and the
// closing no-op blit only): the GDI+ records are all there is to show.
TEST_F(EmfPlus, ADualFileWhoseEnhancedRecordsDrawNothingIsDrawnFromItsGdiPlusRecords)
{
    PlusFile plus(true);
    Bytes fill;
    fill.u32(0xFFFF0000).u32(1).append(rectF(0, 0, 50, 80).bytes());
    plus.add(plus::FillRects, plus::SolidColour, fill);
    plus.add(plus::EndOfFile, 0, Bytes());
    EmfBuilder emf = page();
    plus.flush(emf);
    Bytes noOp; // EMR_BITBLT of nothing by the operation that keeps the destination
    noOp.zeros(16).i32(0).i32(0).i32(Width).i32(Height).u32(0x00AA0029).zeros(56);
    emf.raw(76, noOp.bytes());
    const QImage image = paint(emf.bytes());
    EXPECT_EQ(image.pixel(20, 20), rgb(0xFF0000));
    EXPECT_EQ(image.pixel(70, 20), Background);
}

TEST_F(EmfPlus, RecordsPastTheEndOrThatLieAboutTheirSizeEndTheDrawing)
{
    PlusFile plus(false);
    Bytes fill;
    fill.u32(0xFFFF0000).u32(1).append(rectF(0, 0, 50, 80).bytes());
    plus.add(plus::FillRects, plus::SolidColour, fill);
    Bytes huge; // a rectangle count far past the record
    huge.u32(0xFF00FF00).u32(0x7FFFFFFF).append(rectF(50, 0, 50, 80).bytes());
    plus.add(plus::FillRects, plus::SolidColour, huge);
    Bytes objects; // an object in parts that claim far more than there is
    objects.u32(0x7FFFFFFF).u32(Version);
    plus.add(plus::Object, plus::Continued | plus::ImageObject | 5, objects);
    plus.add(plus::Object, plus::ImageObject | 5, Bytes().u32(1));
    plus.add(plus::DrawImage, 5, Bytes().u32(0).u32(2).append(rectF(0, 0, 1, 1).bytes()).append(rectF(0, 0, 100, 80).bytes()));
    EmfBuilder emf = page();
    plus.flush(emf);
    // A GDI+ record whose size runs past its comment: the drawing ends there.
    Bytes broken;
    broken.u32(4 + 12).u32(0x2B464D45).u16(plus::FillRects).u16(plus::SolidColour).u32(0x1000).u32(0xFF0);
    emf.raw(70, broken.bytes());
    PlusFile after(false);
    Bytes blue;
    blue.u32(0xFF0000FF).u32(1).append(rectF(0, 0, 100, 80).bytes());
    const QImage image = paint(after.add(plus::FillRects, plus::SolidColour, blue).flush(emf).bytes());
    EXPECT_EQ(image.pixel(20, 20), rgb(0xFF0000));
    EXPECT_EQ(image.pixel(70, 20), Background);
}

} // namespace
