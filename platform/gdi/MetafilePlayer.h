#pragma once

// Playing metafiles on a QPainter: a small player of the common records of each kind,
// bounds-checked throughout, over the drawing state of GdiCanvas.h.

class QPainter;

namespace picture {
class TMetafile;
}

namespace platform::gdi {

// Plays the metafile's drawing into (0, 0, Width, Height) of the painter's coordinates,
// scaled to fill it, inside the painter's clip. A broken record ends the drawing, an
// unknown one is passed over, and a budget of work bounds how long a hostile file can
// take; nothing outside the metafile's bytes is ever read. The painter is left as it was.
void PlayMetafile(QPainter& painter, const picture::TMetafile& metafile);

void PlayEnhancedMetafile(QPainter& painter, const picture::TMetafile& metafile);
void PlayWindowsMetafile(QPainter& painter, const picture::TMetafile& metafile);

} // namespace platform::gdi
