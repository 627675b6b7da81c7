#pragma once

#include <QPainter>
#include <QRect>

namespace picture {
class TPicture;
}

namespace platform::gdi {

// Paints the picture at its own size with its top-left corner at (0,0) of the painter, clipped to
// `clip`; an empty picture paints nothing. Converts only the part inside `clip`.
//
// A bitmap shows through its colour table or masks, opaque (the fourth byte of a 32-bit
// pixel is never painted); an icon its shown image over what is already there where it is
// transparent; a metafile its drawing scaled into its own width and height. Never throws:
// what cannot be decoded is not painted. The painter is left as it was.
void PaintPicture(QPainter& painter, const picture::TPicture& picture, const QRect& clip);

} // namespace platform::gdi
