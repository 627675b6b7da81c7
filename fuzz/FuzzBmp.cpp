// ReadBmp on any bytes: either one of the picture errors, or a bitmap whose every row
// decodes, which writes a file that reads back to the same picture and writes the same
// bytes again.

#include "FuzzSupport.h"

#include "picture/BmpFormat.h"
#include "picture/Errors.h"
#include "picture/TBitmap.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzz::asFile(data, size);
    picture::TBitmap bitmap;
    try {
        // A run-length file may decode to a gigabyte of black; its decoder is the same at
        // any size, so the time goes to smaller pictures. The limit itself is tested.
        const picture::BmpLayout layout = picture::ParseBmpLayout(file);
        if (layout.RunLength() && std::uint64_t(layout.width) * std::uint64_t(layout.height) > fuzz::MaxWalkedPixels)
            return 0;
        bitmap.ReadBmp(file);
    } catch (const picture::PictureError&) {
        return 0;
    }
    FUZZ_CHECK(bitmap.Width() >= 0 && bitmap.Height() >= 0);
    FUZZ_CHECK(bitmap.ColourTable().size() <= 256 && bitmap.Palette().size() <= 256);

    const bool walk = std::uint64_t(bitmap.Width()) * std::uint64_t(bitmap.Height()) <= fuzz::MaxWalkedPixels;
    std::vector<picture::Colour> colours;
    if (walk)
        colours = fuzz::coloursOf(bitmap);

    const std::vector<std::byte> written = bitmap.WriteBmp();
    if (bitmap.SourceBytes())
        FUZZ_CHECK(written.size() == size);

    picture::TBitmap again;
    again.ReadBmp(written); // a file we wrote must read; an error here ends the run
    if (written.empty()) {
        FUZZ_CHECK(bitmap.Empty());
        return 0;
    }
    FUZZ_CHECK(again.Width() == bitmap.Width() && again.Height() == bitmap.Height());
    FUZZ_CHECK(again.CoreFamily() == bitmap.CoreFamily());
    FUZZ_CHECK(again.WriteBmp() == written);
    if (walk)
        FUZZ_CHECK(fuzz::coloursOf(again) == colours);
    return 0;
}
