#pragma once

// The pens and brushes both kinds of metafile create, from the fields of their logical
// records. A Windows metafile packs them in 16-bit words, an enhanced one in 32-bit fields;
// the rules that make drawing objects of those fields are the same.

#include "GdiCanvas.h"

#include <cstdint>

namespace platform::gdi {

// The low four bits of a pen style, as a LOGPEN has them: solid, dash, dot, dash-dot,
// dash-dot-dot, null, inside-frame; anything else draws solid.
Pen::Style LogPenStyle(std::uint32_t style);
// The same, with the user-defined and alternate styles of an enhanced metafile's pens.
Pen::Style ExtPenStyle(std::uint32_t style);

// The end cap and the join a pen style's geometric bits ask for (round unless told).
Qt::PenCapStyle PenEndCap(std::uint32_t style);
Qt::PenJoinStyle PenJoin(std::uint32_t style);

// A LOGPEN: its width is a point whose x counts; a width of 0 is one pixel whatever the
// mapping. A wide pen of the old kind draws dashed styles solid.
Pen LogPen(Pen::Style style, std::int32_t width, std::uint32_t colour);

// A LOGBRUSH: style (1 null, 2 hatched, anything else solid), colour and hatch.
Brush LogBrush(std::uint32_t style, std::uint32_t colour, int hatch);

} // namespace platform::gdi
