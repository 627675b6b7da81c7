// TIcon on any bytes: either one of the picture errors, or an icon that shows an image
// lying inside the file and writes the file back unchanged.

#include "FuzzSupport.h"

#include "picture/Errors.h"
#include "picture/TIcon.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzz::asFile(data, size);
    picture::TIcon icon;
    try {
        icon.ReadData(file);
    } catch (const picture::PictureError&) {
        return 0;
    }
    const picture::IconEntry* shown = icon.ShownEntry();
    FUZZ_CHECK(shown != nullptr);
    FUZZ_CHECK(icon.Width() == shown->width && icon.Height() == shown->height);
    for (const picture::IconEntry& entry : icon.Entries()) {
        FUZZ_CHECK(entry.offset <= size && size - entry.offset >= entry.size);
        FUZZ_CHECK(entry.width > 0 && entry.height > 0);
        FUZZ_CHECK(std::int64_t(entry.width) * entry.height <= picture::TIcon::MaxImagePixels);
    }
    FUZZ_CHECK(std::ranges::equal(icon.WriteData(), file));
    return 0;
}
