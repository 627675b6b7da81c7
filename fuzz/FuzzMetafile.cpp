// TMetafile on any bytes: either one of the picture errors, or a metafile of a size that is
// never negative, which writes the file back unchanged.

#include "FuzzSupport.h"

#include "picture/Errors.h"
#include "picture/TMetafile.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzz::asFile(data, size);
    picture::TMetafile metafile;
    try {
        metafile.ReadData(file);
    } catch (const picture::PictureError&) {
        return 0;
    }
    FUZZ_CHECK(metafile.Width() >= 0 && metafile.Height() >= 0);
    FUZZ_CHECK(std::ranges::equal(metafile.WriteData(), file));
    return 0;
}
