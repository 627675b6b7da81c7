#include "PicturePainter.h"

#include "picture/TBitmap.h"
#include "picture/TIcon.h"
#include "picture/TMetafile.h"
#include "picture/TPicture.h"

#include <cstddef>
#include <exception>
#include <vector>

namespace platform::win32 {

namespace {

// The picture pixel that device pixel `device` shows at `dpi`: the one whose scaled edges
// enclose it.
int pictureCoordinate(int device, UINT dpi)
{
    int at = MulDiv(device, 96, int(dpi));
    while (at > 0 && MulDiv(at, int(dpi), 96) > device)
        --at;
    while (MulDiv(at + 1, int(dpi), 96) <= device)
        ++at;
    return at;
}

// The device pixels of `area` (inside the scaled picture) as one top-down 32-bit DIB, so
// that the cost follows what shows, not the picture's size.
void paintBitmap(HDC dc, const picture::TBitmap& bitmap, const RECT& area, UINT dpi)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    std::vector<picture::Colour> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    if (dpi == 96) {
        for (int y = 0; y < height; ++y)
            bitmap.ReadColours(area.top + y, area.left, width, pixels.data() + static_cast<std::size_t>(y) * width);
    } else {
        const int first = pictureCoordinate(area.left, dpi);
        const int count = pictureCoordinate(area.right - 1, dpi) - first + 1;
        std::vector<int> column(static_cast<std::size_t>(width));
        for (int x = 0; x < width; ++x)
            column[std::size_t(x)] = pictureCoordinate(area.left + x, dpi) - first;
        std::vector<picture::Colour> row(static_cast<std::size_t>(count));
        int rowRead = -1;
        for (int y = 0; y < height; ++y) {
            const int source = pictureCoordinate(area.top + y, dpi);
            if (source != rowRead) {
                bitmap.ReadColours(source, first, count, row.data());
                rowRead = source;
            }
            picture::Colour* out = pixels.data() + static_cast<std::size_t>(y) * width;
            for (int x = 0; x < width; ++x)
                out[x] = row[std::size_t(column[std::size_t(x)])];
        }
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB; // the fourth byte is not looked at
    SetDIBitsToDevice(dc, area.left, area.top, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                      static_cast<UINT>(height), pixels.data(), &info, DIB_RGB_COLORS);
}

// The icon API takes one image of an icon file as a resource.
HICON makeIcon(const picture::TIcon& icon)
{
    const picture::IconEntry* entry = icon.ShownEntry();
    if (!entry)
        return nullptr;
    const auto bytes = icon.Bytes();
    if (entry->offset > bytes.size() || bytes.size() - entry->offset < entry->size || entry->size > MAXDWORD)
        return nullptr;
    // The call only reads the bytes, whatever its parameter's type says.
    auto* image = const_cast<BYTE*>(reinterpret_cast<const BYTE*>(bytes.data() + entry->offset));
    return CreateIconFromResourceEx(image, static_cast<DWORD>(entry->size), TRUE, 0x00030000, entry->width,
                                    entry->height, LR_DEFAULTCOLOR);
}

void paintMetafile(HDC dc, const picture::TMetafile& metafile, PictureCache& cache, const RECT& whole)
{
    const auto bytes = metafile.Bytes();
    if (metafile.Kind() == picture::MetafileKind::Enhanced) {
        if (!cache.enhanced && bytes.size() <= MAXUINT)
            cache.enhanced.reset(
                SetEnhMetaFileBits(static_cast<UINT>(bytes.size()), reinterpret_cast<const BYTE*>(bytes.data())));
        if (cache.enhanced)
            PlayEnhMetaFile(dc, cache.enhanced.get(), &whole);
        return;
    }
    // A placeable metafile: its 22-byte header gives the box its drawing fills, in its own
    // logical units; the records after it are a plain Windows metafile.
    constexpr std::size_t PlaceableHeaderSize = 22;
    if (!cache.windows && bytes.size() > PlaceableHeaderSize && bytes.size() <= MAXUINT)
        cache.windows.reset(SetMetaFileBitsEx(static_cast<UINT>(bytes.size() - PlaceableHeaderSize),
                                              reinterpret_cast<const BYTE*>(bytes.data() + PlaceableHeaderSize)));
    if (!cache.windows)
        return;
    const picture::MetafileBounds box = metafile.Bounds();
    const SavedDc saved(dc);
    // The box maps onto the picture's own size; the window records in the metafile, when
    // it has them, set its coordinates anew inside that mapping.
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, box.left, box.top, nullptr);
    SetWindowExtEx(dc, box.right - box.left, box.bottom - box.top, nullptr);
    SetViewportExtEx(dc, whole.right, whole.bottom, nullptr);
    PlayMetaFile(dc, cache.windows.get());
}

} // namespace

void PaintPicture(HDC dc, const picture::TPicture& picture, const RECT& clip, PictureCache& cache, UINT dpi)
{
    const picture::TGraphic* graphic = picture.Graphic();
    if (!graphic || graphic->Empty())
        return;
    if (dpi == 0)
        dpi = 96;
    const RECT whole{0, 0, MulDiv(graphic->Width(), int(dpi), 96), MulDiv(graphic->Height(), int(dpi), 96)};
    RECT area;
    if (!IntersectRect(&area, &clip, &whole))
        return;
    if (cache.revision != picture.Revision() || cache.graphic != graphic) {
        cache.icon.reset();
        cache.enhanced.reset();
        cache.windows.reset();
        cache.revision = picture.Revision();
        cache.graphic = graphic;
    }

    const SavedDc saved(dc);
    try {
        if (const auto* bitmap = dynamic_cast<const picture::TBitmap*>(graphic)) {
            paintBitmap(dc, *bitmap, area, dpi);
        } else if (const auto* icon = dynamic_cast<const picture::TIcon*>(graphic)) {
            if (!cache.icon)
                cache.icon.reset(makeIcon(*icon));
            if (cache.icon) {
                IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
                DrawIconEx(dc, 0, 0, cache.icon.get(), whole.right, whole.bottom, 0, nullptr, DI_NORMAL);
            }
        } else if (const auto* metafile = dynamic_cast<const picture::TMetafile*>(graphic)) {
            IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
            paintMetafile(dc, *metafile, cache, whole);
        }
    } catch (const std::exception&) {
        // Painting runs inside the window's paint message, where an exception must not go;
        // a picture that cannot be converted shows what was painted of it.
    }
}

} // namespace platform::win32
