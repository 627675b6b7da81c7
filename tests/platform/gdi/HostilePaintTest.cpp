// Painting hostile pictures in the view: metafile records whose sizes lie, counts and
// indices far past what a record or table holds, a flood of saved states and objects,
// extents at the limits of their fields, and bitmaps far larger than the view. Each file is
// loaded as Open loads it and painted into a view of Image1's size, in a child process under
// an address-space limit, and must paint exactly what the players' rules say: a record that
// does not fit ends the drawing; one whose fields do not fit, or that names what is not
// there, is passed over; only what shows in the view is converted.
//
// The test picture draws a red rectangle over its left half and then a blue one over its
// right half; a fault is put between the two, so the colour of the right half tells whether
// the drawing went on after it.

#include "picture/Errors.h"
#include "picture/TPicture.h"
#include "platform/gdi/PicturePainter.h"
#include "support/BmpBuilder.h"
#include "support/CaseName.h"
#include "support/ChildRun.h"
#include "support/Files.h"
#include "support/KeptFiles.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;

constexpr int ViewWidth = 697; // Image1
constexpr int ViewHeight = 473;

// --- enhanced metafiles: 100 x 100 device pixels (1 per millimetre over a 100 mm frame),
// shown as 378 x 378 pixels ---

constexpr std::uint32_t EmrEof = 14, EmrSaveDc = 33, EmrSelectObject = 37, EmrCreateBrushIndirect = 39,
                        EmrRectangle = 43, EmrBitBlt = 76, EmrStretchBlt = 77, EmrStretchDiBits = 81, EmrPolygon16 = 86, EmrMaskBlt = 78;

struct Records {
    Bytes bytes;
    std::uint32_t count = 0;
};

void emr(Records& records, std::uint32_t type, const Bytes& fields)
{
    records.bytes.u32(type).u32(std::uint32_t(8 + fields.size())).append(fields.bytes());
    ++records.count;
}

// A record as given, its size field whatever it claims.
void emrRaw(Records& records, std::uint32_t type, std::uint32_t claimedSize, std::size_t fieldBytes)
{
    records.bytes.u32(type).u32(claimedSize).zeros(fieldBytes);
    ++records.count;
}

Bytes box(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom)
{
    Bytes b;
    b.i32(left).i32(top).i32(right).i32(bottom);
    return b;
}

void emrBrush(Records& records, std::uint32_t handle, std::uint32_t colourRef)
{
    emr(records, EmrCreateBrushIndirect, Bytes().u32(handle).u32(0).u32(colourRef).u32(0));
    emr(records, EmrSelectObject, Bytes().u32(handle));
}

std::vector<std::byte> enhancedFile(const std::function<void(Records&)>& fault,
                                    std::int32_t frameLeft = 0, std::int32_t frameRight = 10000,
                                    std::uint16_t handles = 3)
{
    Records records;
    emrBrush(records, 1, 0x0000FF); // COLORREF red
    emr(records, EmrRectangle, box(0, 0, 50, 100));
    fault(records);
    emrBrush(records, 2, 0xFF0000); // blue
    emr(records, EmrRectangle, box(50, 0, 100, 100));
    emr(records, EmrEof, Bytes().u32(0).u32(16).u32(20));

    Bytes file;
    file.u32(1).u32(108);                                    // header record
    file.append(box(0, 0, 99, 99).bytes());                  // bounds, device pixels
    file.append(box(frameLeft, frameLeft, frameRight, frameRight).bytes()); // frame, 0.01 mm
    file.u32(0x464D4520).u32(0x10000);                       // " EMF", version
    file.u32(std::uint32_t(108 + records.bytes.size())).u32(records.count + 1);
    file.u16(handles).u16(0).u32(0).u32(0).u32(0);           // handles, reserved, description, palette
    file.u32(1000).u32(1000).u32(1000).u32(1000);            // device pixels, millimetres
    file.u32(0).u32(0).u32(0).u32(1000000).u32(1000000);     // pixel format, OpenGL, micrometres
    file.append(records.bytes.bytes());
    return file.bytes();
}

// A bit blit (a stretch blit of the whole bitmap, or a mask blit with a mask of `maskSide`
// square) of a white 32-bit bitmap of `side` square onto (x, y, cx, cy) by the raster operation.
void emrBlit(Records& records, std::uint32_t type, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
             std::uint32_t rasterOp, std::int32_t side, std::int32_t maskSide = 0)
{
    const std::uint32_t fixed = type == EmrMaskBlt ? 128 : type == EmrStretchBlt ? 108 : 100;
    const std::uint32_t bits = std::uint32_t(side * side * 4);
    Bytes fields;
    fields.append(box(0, 0, 100, 100).bytes()).i32(x).i32(y).i32(cx).i32(cy).u32(rasterOp).i32(0).i32(0);
    fields.u32(0x3F800000).u32(0).u32(0).u32(0x3F800000).u32(0).u32(0); // identity source transform
    fields.u32(0).u32(0).u32(fixed).u32(40).u32(fixed + 40).u32(bits);
    if (type == EmrStretchBlt)
        fields.i32(side).i32(side);
    if (type == EmrMaskBlt) {
        const std::uint32_t at = fixed + 40 + bits;
        const std::uint32_t maskBits = std::uint32_t(4 * maskSide);
        fields.i32(0).i32(0).u32(0).u32(at).u32(48).u32(at + 48).u32(maskBits);
    }
    fields.u32(40).i32(side).i32(side).u16(1).u16(32).zeros(24);
    for (std::int32_t i = 0; i < side * side; ++i)
        fields.u32(0x00FFFFFF);
    if (type == EmrMaskBlt) {
        fields.u32(40).i32(maskSide).i32(maskSide).u16(1).u16(1).zeros(24).u32(0).u32(0x00FFFFFF);
        fields.zeros(std::size_t(4 * maskSide));
    }
    emr(records, type, fields);
}

// GDI+ records in one comment record, after a GDI+ header of a file of GDI+ drawing only.
void emrPlus(Records& records, const Bytes& plus)
{
    Bytes all;
    all.u16(0x4001).u16(0).u32(28).u32(16).u32(0xDBC01002).u32(1).u32(96).u32(96);
    all.append(plus.bytes());
    emr(records, 70, Bytes().u32(std::uint32_t(4 + all.size())).u32(0x2B464D45).append(all.bytes()));
}

void plusRecord(Bytes& plus, std::uint16_t type, std::uint16_t flags, const Bytes& data)
{
    plus.u16(type).u16(flags).u32(std::uint32_t(12 + data.size())).u32(std::uint32_t(data.size())).append(data.bytes());
}

// --- placeable Windows metafiles: a 100 x 100 box at 96 units per inch, 100 x 100 pixels ---

constexpr std::uint16_t MetaEof = 0x0000, MetaSelectObject = 0x012D, MetaCreateBrushIndirect = 0x02FC,
                        MetaRectangle = 0x041B, MetaPolygon = 0x0324, MetaSaveDc = 0x001E;

void meta(Bytes& records, std::uint16_t function, const Bytes& fields)
{
    records.u32(std::uint32_t(3 + fields.size() / 2)).u16(function).append(fields.bytes());
}

void metaBrush(Bytes& records, std::uint16_t slot, std::uint32_t colourRef)
{
    meta(records, MetaCreateBrushIndirect, Bytes().u16(0).u32(colourRef).u16(0));
    meta(records, MetaSelectObject, Bytes().u16(slot));
}

std::vector<std::byte> windowsFile(const std::function<void(Bytes&)>& fault)
{
    Bytes records;
    metaBrush(records, 0, 0x0000FF);
    meta(records, MetaRectangle, Bytes().u16(100).u16(50).u16(0).u16(0)); // bottom, right, top, left
    fault(records);
    metaBrush(records, 1, 0xFF0000);
    meta(records, MetaRectangle, Bytes().u16(100).u16(100).u16(0).u16(50));
    meta(records, MetaEof, Bytes());

    Bytes file;
    file.u32(0x9AC6CDD7).u16(0).u16(0).u16(0).u16(100).u16(100).u16(96).u32(0);
    std::uint16_t checksum = 0;
    for (std::size_t at = 0; at < 20; at += 2)
        checksum ^= testsupport::loadU16(file.bytes(), at);
    file.u16(checksum);
    file.u16(1).u16(9).u16(0x0300).u32(std::uint32_t(9 + records.size() / 2)).u16(2).u32(0x10000).u16(0);
    file.append(records.bytes());
    return file.bytes();
}

// --- bitmaps and icons ---

std::vector<std::byte> rle8Bomb(std::int32_t side)
{
    testsupport::BmpFile file;
    file.width = side;
    file.height = side;
    file.bitCount = 8;
    file.compression = 1;
    file.table = {0x000000, 0xFF0000};
    file.coloursUsed = 2;
    file.pixels = testsupport::toBytes({0, 1}); // end of picture: every pixel index 0
    return file.build();
}

struct PaintCase {
    const char* name; // also the file's name, whose extension picks the kind
    std::function<std::vector<std::byte>()> build;
    // Where to look, in view pixels: inside the left half and the right half of the drawing.
    int leftX, rightX, y;
    std::string expected;
};

void PrintTo(const PaintCase& paint, std::ostream* out)
{
    *out << paint.name;
}

const std::string BothHalves = "left ff0000 right 0000ff";
const std::string LeftHalfOnly = "left ff0000 right ffffff";
const std::string Nothing = "left ffffff right ffffff";

const std::vector<PaintCase>& paintCases()
{
    static const std::vector<PaintCase> cases = {
        // --- enhanced metafiles (378 x 378 in the view) ---
        {"enhanced-with-no-fault.emf", [] { return enhancedFile([](Records&) {}); }, 95, 283, 189, BothHalves},
        {"enhanced-record-size-past-the-end.emf",
         [] { return enhancedFile([](Records& r) { emrRaw(r, EmrRectangle, 0x7FFFFFF8, 16); }); }, 95, 283, 189,
         LeftHalfOnly},
        {"enhanced-record-size-0.emf", [] { return enhancedFile([](Records& r) { emrRaw(r, EmrRectangle, 0, 16); }); },
         95, 283, 189, LeftHalfOnly},
        {"enhanced-record-size-4.emf", [] { return enhancedFile([](Records& r) { emrRaw(r, EmrRectangle, 4, 16); }); },
         95, 283, 189, LeftHalfOnly},
        {"enhanced-record-too-short-for-its-fields.emf",
         [] { return enhancedFile([](Records& r) { emrRaw(r, EmrRectangle, 12, 4); }); }, 95, 283, 189, BothHalves},
        {"enhanced-unknown-record.emf", [] { return enhancedFile([](Records& r) { emrRaw(r, 0x7777, 24, 16); }); }, 95,
         283, 189, BothHalves},
        {"enhanced-polygon-of-4294967295-points.emf",
         [] {
             return enhancedFile([](Records& r) {
                 emr(r, EmrPolygon16, Bytes().append(box(0, 0, 100, 100).bytes()).u32(0xFFFFFFFF).u16(1).u16(1));
             });
         },
         95, 283, 189, BothHalves},
        {"enhanced-small-text-of-4294967295-characters.emf",
         [] {
             return enhancedFile([](Records& r) {
                 emr(r, 108, Bytes().i32(10).i32(10).u32(0xFFFFFFFF).u32(0x300).u32(1).u32(0).u32(0).u8('a').u8('b').zeros(2));
             });
         },
         95, 283, 189, BothHalves},
        {"enhanced-gradient-of-4294967295-vertices.emf",
         [] {
             return enhancedFile([](Records& r) {
                 emr(r, 118, Bytes().zeros(16).u32(0xFFFFFFFF).u32(1).u32(2).zeros(24));
             });
         },
         95, 283, 189, BothHalves},
        {"enhanced-gradient-triangle-spanning-int32.emf",
         [] {
             return enhancedFile([](Records& r) {
                 Bytes g;
                 g.zeros(16).u32(3).u32(1).u32(2);
                 g.i32(std::numeric_limits<std::int32_t>::min()).i32(std::numeric_limits<std::int32_t>::min()).u16(0xFF00).zeros(6);
                 g.i32(std::numeric_limits<std::int32_t>::max()).i32(0).u16(0xFF00).zeros(6);
                 g.i32(0).i32(std::numeric_limits<std::int32_t>::max()).u16(0xFF00).zeros(6);
                 g.u32(0).u32(1).u32(2);
                 emr(r, 118, g);
             });
         },
         95, 283, 189, BothHalves},
        {"enhanced-object-index-past-the-table.emf",
         [] {
             return enhancedFile([](Records& r) {
                 emr(r, EmrCreateBrushIndirect, Bytes().u32(0x7FFFFFFF).u32(0).u32(0x00FF00).u32(0));
                 emr(r, EmrSelectObject, Bytes().u32(0x7FFFFFFF));
             });
         },
         95, 283, 189, BothHalves},
        {"enhanced-100000-saved-states.emf",
         [] {
             return enhancedFile([](Records& r) {
                 for (int i = 0; i < 100000; ++i)
                     emr(r, EmrSaveDc, Bytes());
             });
         },
         95, 283, 189, BothHalves},
        {"enhanced-65535-handles-all-filled.emf",
         [] {
             return enhancedFile(
                 [](Records& r) {
                     for (std::uint32_t handle = 3; handle < 65535; ++handle)
                         emr(r, EmrCreateBrushIndirect, Bytes().u32(handle).u32(0).u32(0x00FF00).u32(0));
                 },
                 0, 10000, 65535);
         },
         95, 283, 189, BothHalves},
        {"enhanced-picture-of-2147483647-squared-in-a-tiny-record.emf",
         [] {
             return enhancedFile([](Records& r) {
                 Bytes fields; // bounds, destination, source, the bitmap's place and size, usage, rop, extent
                 fields.append(box(0, 0, 100, 100).bytes()).i32(0).i32(0).i32(0).i32(0).i32(100).i32(100);
                 fields.u32(80).u32(40).u32(120).u32(4).u32(0).u32(0x00CC0020).i32(100).i32(100);
                 fields.u32(40).i32(0x7FFFFFFF).i32(0x7FFFFFFF).u16(1).u16(32).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
                 fields.u32(0x00FFFFFF);
                 emr(r, EmrStretchDiBits, fields);
             });
         },
         95, 283, 189, BothHalves},
        // Only what the bitmap covers changes: one pixel far outside the view.
        {"enhanced-raster-blit-of-one-pixel-onto-2147483647-squared.emf",
         [] {
             return enhancedFile([](Records& r) {
                 emrBlit(r, EmrBitBlt, -0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x00660046, 1);
             });
         },
         95, 283, 189, BothHalves},
        // White XOR red is cyan, wherever one pixel is stretched over.
        {"enhanced-raster-blit-stretching-one-pixel-over-100000000.emf",
         [] {
             return enhancedFile([](Records& r) { emrBlit(r, EmrStretchBlt, -10, 0, 100000000, 100, 0x00660046, 1); });
         },
         95, 283, 189, "left 00ffff right 0000ff"},
        // Past the mask's edge the foreground operation (a copy) holds.
        {"enhanced-mask-blit-with-a-mask-smaller-than-its-bitmap.emf",
         [] {
             return enhancedFile([](Records& r) { emrBlit(r, EmrMaskBlt, 0, 0, 100, 100, 0x55CC0020, 100, 1); });
         },
         95, 283, 189, "left ffffff right 0000ff"},
        {"enhanced-gdi-plus-object-in-parts-claiming-2147483647-bytes.emf",
         [] {
             return enhancedFile([](Records& r) {
                 Bytes plus;
                 for (int i = 0; i < 2000; ++i)
                     plusRecord(plus, 0x4008, 0x8000 | 0x0500 | 7, Bytes().u32(0x7FFFFFFF).zeros(4096));
                 emrPlus(r, plus);
             });
         },
         95, 283, 189, BothHalves},
        {"enhanced-gdi-plus-path-of-4294967295-points.emf",
         [] {
             return enhancedFile([](Records& r) {
                 Bytes plus;
                 plusRecord(plus, 0x4008, 0x0300 | 1, Bytes().u32(0xDBC01002).u32(0xFFFFFFFF).u32(0).zeros(16));
                 plusRecord(plus, 0x4014, 0x8000 | 1, Bytes().u32(0xFF00FF00));
                 emrPlus(r, plus);
             });
         },
         95, 283, 189, BothHalves},
        {"enhanced-gdi-plus-bitmap-of-46341-squared-in-a-tiny-record.emf",
         [] {
             return enhancedFile([](Records& r) {
                 Bytes plus;
                 plusRecord(plus, 0x4008, 0x0500 | 2,
                            Bytes().u32(0xDBC01002).u32(1).i32(46341).i32(46341).i32(46341 * 4).u32(0x0026200A).u32(0).zeros(16));
                 emrPlus(r, plus);
             });
         },
         95, 283, 189, BothHalves},
        {"enhanced-gdi-plus-region-nested-100000-deep.emf",
         [] {
             return enhancedFile([](Records& r) {
                 Bytes region;
                 region.u32(0xDBC01002).u32(100000);
                 for (int i = 0; i < 100000; ++i)
                     region.u32(1); // intersect, all the way down
                 Bytes plus;
                 plusRecord(plus, 0x4008, 0x0400 | 3, region);
                 plusRecord(plus, 0x4034, 3, Bytes());
                 emrPlus(r, plus);
             });
         },
         95, 283, 189, BothHalves},
        {"enhanced-gdi-plus-100000-saved-states.emf",
         [] {
             return enhancedFile([](Records& r) {
                 Bytes plus;
                 for (std::uint32_t i = 0; i < 100000; ++i)
                     plusRecord(plus, 0x4025, 0, Bytes().u32(i));
                 emrPlus(r, plus);
             });
         },
         95, 283, 189, BothHalves},
        {"enhanced-frame-spanning-int32.emf",
         [] {
             return enhancedFile([](Records&) {}, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
         },
         95, 283, 189, Nothing},
        // --- placeable Windows metafiles (100 x 100) ---
        {"windows-with-no-fault.wmf", [] { return windowsFile([](Bytes&) {}); }, 25, 75, 50, BothHalves},
        {"windows-record-size-past-the-end.wmf",
         [] { return windowsFile([](Bytes& r) { r.u32(0x7FFFFFFF).u16(MetaRectangle).zeros(8); }); }, 25, 75, 50,
         LeftHalfOnly},
        {"windows-record-size-0.wmf", [] { return windowsFile([](Bytes& r) { r.u32(0).u16(MetaRectangle).zeros(8); }); },
         25, 75, 50, LeftHalfOnly},
        {"windows-record-too-short-for-its-fields.wmf",
         [] { return windowsFile([](Bytes& r) { r.u32(4).u16(MetaRectangle).u16(0); }); }, 25, 75, 50, BothHalves},
        {"windows-unknown-record.wmf", [] { return windowsFile([](Bytes& r) { r.u32(5).u16(0x0777).u32(0); }); }, 25,
         75, 50, BothHalves},
        {"windows-polygon-of-32767-points.wmf",
         [] { return windowsFile([](Bytes& r) { meta(r, MetaPolygon, Bytes().u16(32767).u16(1).u16(1)); }); }, 25, 75,
         50, BothHalves},
        {"windows-object-index-past-the-table.wmf",
         [] { return windowsFile([](Bytes& r) { meta(r, MetaSelectObject, Bytes().u16(65535)); }); }, 25, 75, 50,
         BothHalves},
        {"windows-100000-saved-states.wmf",
         [] {
             return windowsFile([](Bytes& r) {
                 for (int i = 0; i < 100000; ++i)
                     meta(r, MetaSaveDc, Bytes());
             });
         },
         25, 75, 50, BothHalves},
        {"windows-old-bitmap-of-32767-squared-in-a-tiny-record.wmf",
         [] {
             return windowsFile([](Bytes& r) {
                 meta(r, 0x0B23, Bytes().u32(0x00CC0020).u16(0x7FFF).u16(0x7FFF).u16(0).u16(0).u16(0x7FFF).u16(0x7FFF)
                                     .u16(0).u16(0).u16(0).u16(0x7FFF).u16(0x7FFF).u16(0x7FFF).u8(1).u8(24).zeros(16));
             });
         },
         25, 75, 50, BothHalves},
        {"windows-old-bitmap-rows-shorter-than-its-width.wmf",
         [] {
             return windowsFile([](Bytes& r) {
                 meta(r, 0x0922, Bytes().u32(0x00CC0020).u16(0).u16(0).u16(100).u16(100).u16(0).u16(0).u16(0)
                                     .u16(100).u16(100).u16(2).u8(1).u8(24).zeros(200));
             });
         },
         25, 75, 50, BothHalves},
        {"windows-pattern-blit-inverting-32767-squared.wmf",
         [] {
             return windowsFile([](Bytes& r) {
                 meta(r, 0x061D, Bytes().u32(0x00550009).u16(0x7FFF).u16(0x7FFF).u16(0).u16(0));
             });
         },
         25, 75, 50, "left 00ffff right 0000ff"},
        // --- bitmaps far larger than the view: only what shows is converted ---
        {"rle8-8192-square-of-index-0.bmp", [] { return rle8Bomb(8192); }, 25, 600, 400, "left 000000 right 000000"},
        {"zero-width-2147483647-rows.bmp",
         [] {
             testsupport::BmpFile file;
             file.width = 0;
             file.height = 0x7FFFFFFF;
             return file.build();
         },
         25, 600, 400, Nothing},
        // --- an icon whose image does not decode paints nothing ---
        {"icon-with-a-broken-png-image.ico",
         [] {
             Bytes icon;
             icon.u16(0).u16(1).u16(1).u8(1).u8(1).u8(0).u8(0).u16(1).u16(32).u32(37).u32(22);
             for (unsigned byte : {0x89u, 0x50u, 0x4Eu, 0x47u, 0x0Du, 0x0Au, 0x1Au, 0x0Au}) // PNG signature
                 icon.u8(byte);
             icon.u8(0).u8(0).u8(0).u8(13).u8('I').u8('H').u8('D').u8('R'); // IHDR of 1 x 1, then garbage
             icon.u8(0).u8(0).u8(0).u8(1).u8(0).u8(0).u8(0).u8(1).u8(8).u8(6).u8(0).u8(0).u8(0);
             icon.u32(0xDEADBEEF).u32(0xDEADBEEF);
             return icon.bytes();
         },
         0, 0, 0, Nothing},
    };
    return cases;
}

std::string hex(QRgb rgb)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", qRed(rgb), qGreen(rgb), qBlue(rgb));
    return text;
}

// In a child: the application on the offscreen platform, the picture loaded as Open does,
// painted as the view does; returns what shows at the two places, or why it died.
// In a limited child with the application on the offscreen platform: `work`'s line, or why
// the child died.
std::string inPaintingChild(const std::function<std::string()>& work)
{
    return testsupport::runInChild(
        [&] {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            int argc = 1;
            char name[] = "hostile-paint";
            char* argv[] = {name, nullptr};
            QGuiApplication application(argc, argv);
            return work();
        },
        testsupport::ChildLimits::MemoryAndCpu);
}

// The picture painted as the view does it, over white.
QImage paintedView(const picture::TPicture& picture)
{
    QImage view(ViewWidth, ViewHeight, QImage::Format_RGB32);
    view.fill(Qt::white);
    {
        QPainter painter(&view);
        platform::gdi::PaintPicture(painter, picture, QRect(0, 0, ViewWidth, ViewHeight));
    }
    return view;
}

// The picture loaded as Open does and painted; what shows at the two places.
std::string paintInLimitedChild(const fs::path& path, const PaintCase& paint)
{
    return inPaintingChild([&] {
        picture::TPicture picture;
        picture.LoadFromPath(path);
        const QImage view = paintedView(picture);
        return "left " + hex(view.pixel(paint.leftX, paint.y)) + " right " + hex(view.pixel(paint.rightX, paint.y));
    });
}

class HostilePaint : public testing::TestWithParam<PaintCase> {
protected:
    void SetUp() override { ASSERT_TRUE(m_folder.made()); }

    testsupport::ScratchFolder m_folder{"zandrel-hostile-paint"};
};

TEST_P(HostilePaint, PaintsWhatThePlayersRulesSayWithinBoundedMemory)
{
    const PaintCase& paint = GetParam();
    const fs::path path = m_folder.path() / paint.name;
    testsupport::writeFile(path, paint.build());
    EXPECT_EQ(paintInLimitedChild(path, paint), paint.expected) << paint.name;
}

INSTANTIATE_TEST_SUITE_P(Painting, HostilePaint, testing::ValuesIn(paintCases()), testsupport::nameOfCase<PaintCase>);

// Every file kept in tests/data/malformed painted as each kind of picture the view shows: it
// is refused with the system's error or painted, never a fault or a run-away allocation.
TEST(KeptFiles, EachPaintsAsEveryKindOfPictureWithoutFaulting)
{
    const testsupport::ScratchFolder scratch("zandrel-kept-paint");
    ASSERT_TRUE(scratch.made());
    testsupport::forEachKeptCopy(scratch.path(), [](const fs::path& copy) {
        const std::string line = inPaintingChild([&] {
            picture::TPicture picture;
            try {
                picture.LoadFromPath(copy);
            } catch (const picture::PictureError&) {
                return std::string("refused");
            }
            paintedView(picture);
            return std::string("painted");
        });
        EXPECT_TRUE(line == "refused" || line == "painted") << line;
    });
}

} // namespace
