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
        add(0x4001, dual ? 1 : 0, header);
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

TEST_F(EmfPlus, AFileOfGdiPlusDrawingOnlyIsDrawnFromItsRecords)
{
    PlusFile plus(false);
    Bytes pageScale;
    f32(pageScale, 1.0f);
    plus.add(0x4030, 2, pageScale); // page in pixels
    plus.add(0x4008, 0x0100 | 0, solidBrush(0xFFFF0000));
    {
        Bytes fill; // brush object 0, one rectangle
        fill.u32(0).u32(1).append(rectF(10, 10, 30, 20).bytes());
        plus.add(0x400A, 0, fill);
    }
    {
        Bytes fill; // a colour, 16-bit rectangle
        fill.u32(0xFF00FF00).u32(1).i16(50).i16(10).i16(20).i16(20);
        plus.add(0x400A, 0x8000 | 0x4000, fill);
    }
    // A saved state, moved down 40 for an ellipse, then restored.
    plus.add(0x4025, 0, Bytes().u32(1));
    {
        Bytes by;
        f32(f32(by, 0), 40);
        plus.add(0x402D, 0, by);
        Bytes ellipse;
        ellipse.u32(0xFF0000FF).append(rectF(10, 0, 20, 20).bytes());
        plus.add(0x400E, 0x8000, ellipse);
    }
    plus.add(0x4026, 0, Bytes().u32(1));
    {
        Bytes fill;
        fill.u32(0xFFFFFF00).u32(1).append(rectF(10, 10, 5, 5).bytes());
        plus.add(0x400A, 0x8000, fill);
    }
    // A pen 3 pixels wide, black, and a line.
    {
        Bytes pen;
        pen.u32(Version).u32(0).u32(0).u32(2);
        f32(pen, 3.0f).append(solidBrush(0xFF000000).bytes());
        plus.add(0x4008, 0x0200 | 1, pen);
        Bytes line;
        line.u32(2);
        f32(f32(f32(f32(line, 50), 50), 90), 50);
        plus.add(0x400D, 1, line);
    }
    // A path object, a closed triangle, filled.
    {
        Bytes path;
        path.u32(Version).u32(3).u32(0);
        f32(f32(f32(f32(f32(f32(path, 50), 60), 90), 60), 70), 78);
        path.u8(0).u8(1).u8(0x81).u8(0);
        plus.add(0x4008, 0x0300 | 2, path);
        plus.add(0x4014, 0x8000 | 2, Bytes().u32(0xFFFF00FF));
    }
    // Clipped to the top half: a band across y 35 to 45 shows only above 40.
    plus.add(0x4032, 0, rectF(0, 0, 100, 40));
    {
        Bytes fill;
        fill.u32(0xFF00FFFF).u32(1).append(rectF(0, 35, 45, 10).bytes());
        plus.add(0x400A, 0x8000, fill);
    }
    plus.add(0x4031, 0, Bytes());
    // A 2 x 1 bitmap (32-bit, no alpha), orange and teal, stretched onto 20 x 10.
    {
        Bytes image;
        image.u32(Version).u32(1).i32(2).i32(1).i32(8).u32(0x00022009).u32(0);
        image.u8(0x00).u8(0x80).u8(0xFF).u8(0).u8(0x80).u8(0x80).u8(0x00).u8(0);
        plus.add(0x4008, 0x0500 | 3, image);
        Bytes draw;
        draw.u32(0xFFFFFFFF).u32(2).append(rectF(0, 0, 2, 1).bytes()).append(rectF(78, 0, 20, 10).bytes());
        plus.add(0x401A, 3, draw);
    }
    // A string in a 20-pixel font.
    {
        Bytes font;
        font.u32(Version);
        f32(font, 20.0f).u32(2).u32(0).u32(0).u32(1).u16('H').u16(0);
        plus.add(0x4008, 0x0600 | 4, font);
        Bytes text;
        text.u32(0xFFFFFFFF).u32(0xFFFFFFFF).u32(1).append(rectF(2, 52, 40, 26).bytes()).u16('H').u16(0);
        plus.add(0x401C, 0x8000 | 4, text);
    }
    plus.add(0x4002, 0, Bytes());
    EmfBuilder emf = page();
    const QImage image = paint(plus.flush(emf).bytes());

    EXPECT_EQ(image.pixel(20, 15), rgb(0xFF0000));
    EXPECT_EQ(image.pixel(12, 12), rgb(0xFFFF00)); // drawn after the restore, at no offset
    EXPECT_EQ(image.pixel(60, 20), rgb(0x00FF00));
    EXPECT_EQ(image.pixel(20, 50), rgb(0x0000FF));
    EXPECT_EQ(image.pixel(20, 10), rgb(0xFF0000)); // the red rectangle, not the ellipse
    EXPECT_NE(image.pixel(20, 9), rgb(0x0000FF));
    EXPECT_EQ(image.pixel(70, 50), rgb(0x000000));
    EXPECT_EQ(image.pixel(70, 46), Background);
    EXPECT_EQ(image.pixel(70, 66), rgb(0xFF00FF));
    EXPECT_EQ(image.pixel(5, 37), rgb(0x00FFFF));
    EXPECT_EQ(image.pixel(5, 43), Background);
    EXPECT_EQ(image.pixel(82, 5), rgb(0xFF8000));
    EXPECT_EQ(image.pixel(95, 5), rgb(0x008080));
    int white = 0;
    for (int y = 52; y < 78; ++y)
        for (int x = 2; x < 42; ++x)
            white += image.pixel(x, y) == rgb(0xFFFFFF) ? 1 : 0;
    EXPECT_GT(white, 20);
    // Nothing outside the picture.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (x >= Width || y >= Height)
                ASSERT_EQ(image.pixel(x, y), Background) << x << "," << y;
}

TEST_F(EmfPlus, ADualFileIsDrawnFromItsEnhancedRecords)
{
    PlusFile plus(true);
    Bytes fill;
    fill.u32(0xFFFF0000).u32(1).append(rectF(0, 0, 100, 80).bytes());
    plus.add(0x400A, 0x8000, fill);
    plus.add(0x4002, 0, Bytes());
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
    plus.add(0x400A, 0x8000, fill);
    plus.add(0x4002, 0, Bytes());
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
    plus.add(0x400A, 0x8000, fill);
    Bytes huge; // a rectangle count far past the record
    huge.u32(0xFF00FF00).u32(0x7FFFFFFF).append(rectF(50, 0, 50, 80).bytes());
    plus.add(0x400A, 0x8000, huge);
    Bytes objects; // an object in parts that claim far more than there is
    objects.u32(0x7FFFFFFF).u32(Version);
    plus.add(0x4008, 0x8000 | 0x0500 | 5, objects);
    plus.add(0x4008, 0x0500 | 5, Bytes().u32(1));
    plus.add(0x401A, 5, Bytes().u32(0).u32(2).append(rectF(0, 0, 1, 1).bytes()).append(rectF(0, 0, 100, 80).bytes()));
    EmfBuilder emf = page();
    plus.flush(emf);
    // A GDI+ record whose size runs past its comment: the drawing ends there.
    Bytes broken;
    broken.u32(4 + 12).u32(0x2B464D45).u16(0x400A).u16(0x8000).u32(0x1000).u32(0xFF0);
    emf.raw(70, broken.bytes());
    PlusFile after(false);
    Bytes blue;
    blue.u32(0xFF0000FF).u32(1).append(rectF(0, 0, 100, 80).bytes());
    const QImage image = paint(after.add(0x400A, 0x8000, blue).flush(emf).bytes());
    EXPECT_EQ(image.pixel(20, 20), rgb(0xFF0000));
    EXPECT_EQ(image.pixel(70, 20), Background);
}

} // namespace
