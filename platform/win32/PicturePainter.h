#pragma once

#include "Handles.h"

#include <windows.h>

#include <cstdint>

namespace picture {
class TGraphic;
class TPicture;
} // namespace picture

namespace platform::win32 {

// What a view made from its picture for GDI, kept for as long as the picture's content
// stays the same (an icon or a metafile never changes in place, and every new content of
// any picture gets a new revision).
struct PictureCache {
    std::uint64_t revision = 0;
    const picture::TGraphic* graphic = nullptr;
    OwnedIcon icon;
    OwnedEnhMetafile enhanced;
    OwnedMetafile windows;
};

// Paints the picture at its own size with its top-left corner at (0,0) of the DC, clipped
// to `clip`; an empty picture paints nothing. A bitmap shows opaque through its colours
// (the fourth byte of a 32-bit pixel is never painted), only the part inside `clip`
// converted; an icon its shown image through the icon API, over what is already there
// where it is transparent; a metafile is played by GDI scaled into its own width and
// height. Never throws: what cannot be decoded is not painted. The DC is left as it was.
// At another `dpi` than 96 the picture is as many times larger, one of its pixels over the
// device pixels between its scaled edges (each rounded to the nearest), and `clip` is in
// device pixels.
void PaintPicture(HDC dc, const picture::TPicture& picture, const RECT& clip, PictureCache& cache,
                  UINT dpi = 96);

} // namespace platform::win32
