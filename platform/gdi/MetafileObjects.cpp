/*
 * Turns the integer fields of logical pen and brush records into Pen and Brush values. The low
 * nibble of a style picks the dash pattern, bits 8 to 11 pick the end cap and bits 12 to 15 pick
 * the join. Each part is read on its own, so one style word feeds all three helpers.
 */
#include "MetafileObjects.h"

#include <cmath>

namespace platform::gdi {

Pen::Style LogPenStyle(std::uint32_t style)
{
    switch (style & 0xF) {
    case 1: return Pen::Style::Dash;
    case 2: return Pen::Style::Dot;
    case 3: return Pen::Style::DashDot;
    case 4: return Pen::Style::DashDotDot;
    case 5: return Pen::Style::Null;
    case 6: return Pen::Style::InsideFrame;
    default: return Pen::Style::Solid;
    }
}

Pen::Style ExtPenStyle(std::uint32_t style)
{
    switch (style & 0xF) {
    case 7: return Pen::Style::User;
    case 8: return Pen::Style::Alternate;
    default: return LogPenStyle(style);
    }
}

Qt::PenCapStyle PenEndCap(std::uint32_t style)
{
    switch (style & 0xF00) {
    case 0x100: return Qt::SquareCap;
    case 0x200: return Qt::FlatCap;
    default: return Qt::RoundCap;
    }
}

Qt::PenJoinStyle PenJoin(std::uint32_t style)
{
    switch (style & 0xF000) {
    case 0x1000: return Qt::BevelJoin;
    case 0x2000: return Qt::MiterJoin;
    default: return Qt::RoundJoin;
    }
}

Pen LogPen(Pen::Style style, std::int32_t width, std::uint32_t colour)
{
    Pen pen;
    pen.style = style;
    // The sign of the width is dropped, so -3 and 3 both give 3.0, and only a width of 0 makes the
    // pen cosmetic.
    pen.width = std::abs(double(width));
    pen.cosmetic = pen.width == 0;
    pen.colour = ColourRef(colour);
    // A pen wider than 1 loses its dash pattern, so Dash with width 2 draws as Solid, while Null
    // and InsideFrame keep their meaning.
    if (pen.width > 1 && pen.style != Pen::Style::Null && pen.style != Pen::Style::InsideFrame)
        pen.style = Pen::Style::Solid;
    return pen;
}

Brush LogBrush(std::uint32_t style, std::uint32_t colour, int hatch)
{
    Brush brush;
    brush.colour = ColourRef(colour);
    brush.hatch = hatch;
    switch (style) {
    case 1: brush.style = Brush::Style::Null; break;
    case 2: brush.style = Brush::Style::Hatched; break;
    default: brush.style = Brush::Style::Solid; break;
    }
    return brush;
}

} // namespace platform::gdi
