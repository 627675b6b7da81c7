// The pen and brush rules both metafile players share: where the two kinds of file differ
// (the styles an enhanced metafile's pens add), and where a wide pen stops being dashed.

#include "platform/gdi/MetafileObjects.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using platform::gdi::Brush;
using platform::gdi::Pen;

struct StyleRow {
    std::uint32_t style;
    Pen::Style windows;  // a Windows metafile's pen
    Pen::Style enhanced; // an enhanced metafile's pen
};

// Values 7 and 8 have a style of their own only in an enhanced metafile's pen and fall back to
// Solid in a Windows metafile's pen; 9 is Solid in both. The last row is 0x12205: only the style
// bits count, so it reads as 5, Null.
TEST(MetafilePens, StylesOnlyEnhancedMetafilesKnowDrawSolidInWindowsMetafiles)
{
    const StyleRow rows[] = {
        {0, Pen::Style::Solid, Pen::Style::Solid},
        {1, Pen::Style::Dash, Pen::Style::Dash},
        {4, Pen::Style::DashDotDot, Pen::Style::DashDotDot},
        {5, Pen::Style::Null, Pen::Style::Null},
        {6, Pen::Style::InsideFrame, Pen::Style::InsideFrame},
        {7, Pen::Style::Solid, Pen::Style::User},
        {8, Pen::Style::Solid, Pen::Style::Alternate},
        {9, Pen::Style::Solid, Pen::Style::Solid},
        {0x12205, Pen::Style::Null, Pen::Style::Null}, // cap, join and type bits do not count
    };
    for (const StyleRow& row : rows) {
        // Printing the raw style in hex after each expectation names the row that failed.
        EXPECT_EQ(platform::gdi::LogPenStyle(row.style), row.windows) << "style 0x" << std::hex << row.style;
        EXPECT_EQ(platform::gdi::ExtPenStyle(row.style), row.enhanced) << "style 0x" << std::hex << row.style;
    }
}

// Width 0 is the cosmetic one-pixel pen and keeps its dashes, and width 1 still dashes. From width
// 2 a dashed style draws solid, and -3 draws like 3. Null and InsideFrame survive any width.
TEST(MetafilePens, AWidePenDrawsDashesSolidButKeepsNullAndInsideFrame)
{
    struct Row {
        Pen::Style style;
        std::int32_t width;
        Pen::Style drawn;
        double drawnWidth;
        bool cosmetic;
    };
    const Row rows[] = {
        {Pen::Style::Dash, 0, Pen::Style::Dash, 0, true},
        {Pen::Style::Dash, 1, Pen::Style::Dash, 1, false},
        {Pen::Style::Dot, 2, Pen::Style::Solid, 2, false},
        {Pen::Style::DashDot, -3, Pen::Style::Solid, 3, false}, // only the size of the width counts
        {Pen::Style::Null, 5, Pen::Style::Null, 5, false},
        {Pen::Style::InsideFrame, 5, Pen::Style::InsideFrame, 5, false},
    };
    for (const Row& row : rows) {
        // The colour is a COLORREF with red in the low byte, so 0x00345678 is red 0x78, green
        // 0x56, blue 0x34.
        const Pen pen = platform::gdi::LogPen(row.style, row.width, 0x00345678);
        SCOPED_TRACE(testing::Message() << "style " << int(row.style) << " width " << row.width);
        EXPECT_EQ(pen.style, row.drawn);
        // The width comes back as a double, the magnitude of the record's width.
        EXPECT_EQ(pen.width, row.drawnWidth);
        EXPECT_EQ(pen.cosmetic, row.cosmetic);
        EXPECT_EQ(pen.colour, QColor(0x78, 0x56, 0x34));
    }
}

// Cap bits 0x0100 are square and 0x0200 flat; join bits 0x1000 are bevel and 0x2000 miter. Any
// other value, such as 0x0300 or 0x3000, is round. A set of one kind of bits leaves the other kind
// untouched, as 0x2200 and 0x1200 show.
TEST(MetafilePens, CapAndJoinComeFromTheirOwnBitsAndAreRoundOtherwise)
{
    EXPECT_EQ(platform::gdi::PenEndCap(0x0000), Qt::RoundCap);
    EXPECT_EQ(platform::gdi::PenEndCap(0x0100), Qt::SquareCap);
    EXPECT_EQ(platform::gdi::PenEndCap(0x2200), Qt::FlatCap);
    EXPECT_EQ(platform::gdi::PenEndCap(0x0300), Qt::RoundCap);
    EXPECT_EQ(platform::gdi::PenJoin(0x0000), Qt::RoundJoin);
    EXPECT_EQ(platform::gdi::PenJoin(0x1200), Qt::BevelJoin);
    EXPECT_EQ(platform::gdi::PenJoin(0x2000), Qt::MiterJoin);
    EXPECT_EQ(platform::gdi::PenJoin(0x3000), Qt::RoundJoin);
}

TEST(MetafileBrushes, StyleColourAndHatchComeFromTheLogicalBrush)
{
    // Brush styles 0, 1 and 2 are solid, null and hatched. Style 3 is a pattern, and with no
    // bitmap to tile it paints solid.
    EXPECT_EQ(platform::gdi::LogBrush(0, 0x000000FF, 0).style, Brush::Style::Solid);
    EXPECT_EQ(platform::gdi::LogBrush(1, 0, 0).style, Brush::Style::Null);
    EXPECT_EQ(platform::gdi::LogBrush(2, 0, 0).style, Brush::Style::Hatched);
    EXPECT_EQ(platform::gdi::LogBrush(3, 0, 0).style, Brush::Style::Solid); // a pattern with no bitmap
    // COLORREF 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF, and the hatch index 5 passes
    // through unchanged.
    const Brush hatched = platform::gdi::LogBrush(2, 0x00FF8000, 5);
    EXPECT_EQ(hatched.colour, QColor(0x00, 0x80, 0xFF));
    EXPECT_EQ(hatched.hatch, 5);
}

} // namespace
