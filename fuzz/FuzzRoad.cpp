// The Encrypt/Decrypt road on any bytes: the first byte picks the file name's kind, the rest
// is the file. Load, make the picture a bitmap, bring it to 32 bits, scramble, write the BMP
// file in memory and read it back: the file must hold exactly the scrambled words, and a
// second pass must give the colours of the picture as loaded. No files are written.

#include "FuzzSupport.h"

#include "picture/BmpFormat.h"
#include "picture/Errors.h"
#include "picture/TBitmap.h"
#include "picture/TIcon.h"
#include "picture/TMetafile.h"
#include "picture/TPicture.h"
#include "scrambler/ScramblePicture.h"

#include <array>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr std::array<std::string_view, 4> Names = {"road.bmp", "road.ico", "road.wmf", "road.emf"};

std::vector<std::uint32_t> wordsOf(const scrambler::PicturePixels& pixels)
{
    std::vector<std::uint32_t> words;
    // No rows to walk, however many a zero width claims: a top-down picture of 150 million
    // empty rows took seconds here, one insert a row, against a millisecond on the road.
    if (pixels.Width() == 0)
        return words;
    words.reserve(std::size_t(pixels.Width()) * pixels.Height());
    for (std::uint32_t y = 0; y < pixels.Height(); ++y)
        words.insert(words.end(), pixels.Row(y), pixels.Row(y) + pixels.Width());
    return words;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string_view name = Names[data[0] % Names.size()];
    const auto file = fuzz::asFile(data + 1, size - 1);

    picture::TPicture picture;
    int changes = 0;
    picture.setOnChange([&changes] { ++changes; });
    try {
        switch (picture::KindForPath(name)) {
        case picture::PictureKind::Bitmap: {
            const picture::BmpLayout layout = picture::ParseBmpLayout(file);
            if (std::uint64_t(layout.width) * std::uint64_t(layout.height) > fuzz::MaxWalkedPixels)
                return 0;
            picture.AsBitmap().ReadBmp(file);
            break;
        }
        case picture::PictureKind::Icon:
            picture::TIcon().ReadData(file);
            break;
        case picture::PictureKind::Metafile:
            picture::TMetafile().ReadData(file);
            break;
        }
    } catch (const picture::PictureError&) {
        return 0;
    }
    // An icon or a metafile is discarded for an empty bitmap, as the holder does.
    picture::TBitmap& bitmap = picture.AsBitmap();

    const bool converts = !bitmap.Is32BitPlain();
    const std::vector<picture::Colour> loaded = fuzz::coloursOf(bitmap);
    const std::int32_t width = bitmap.Empty() ? 0 : bitmap.Width();
    const std::int32_t height = bitmap.Empty() ? 0 : bitmap.Height();
    changes = 0;
    try {
        bitmap.SetDepth32();
    } catch (const picture::OutOfMemoryError&) {
        return 0;
    }
    FUZZ_CHECK(bitmap.Is32BitPlain());
    FUZZ_CHECK(changes == (converts ? 1 : 0));
    if (converts)
        FUZZ_CHECK(bitmap.Width() == width && bitmap.Height() == height);

    const scrambler::PicturePixels pixels = bitmap.Pixels();
    const std::vector<std::uint32_t> before = wordsOf(pixels);
    FUZZ_CHECK(fuzz::coloursOf(bitmap) == loaded);
    if (converts)
        for (std::uint32_t word : before)
            FUZZ_CHECK(word >> 24 == 0);

    scrambler::ScramblePicture(pixels);
    const std::vector<std::uint32_t> scrambled = wordsOf(pixels);
    FUZZ_CHECK(scrambled.size() == before.size());
    for (std::size_t i = 0; i < scrambled.size(); ++i)
        FUZZ_CHECK((scrambled[i] ^ before[i]) >> 24 == 0);

    picture::TBitmap reread;
    reread.ReadBmp(bitmap.WriteBmp()); // a file we wrote must read; an error here ends the run
    if (bitmap.Empty()) {
        FUZZ_CHECK(reread.Empty());
    } else {
        FUZZ_CHECK(reread.Is32BitPlain());
        FUZZ_CHECK(reread.Width() == bitmap.Width() && reread.Height() == bitmap.Height());
        FUZZ_CHECK(wordsOf(reread.Pixels()) == scrambled);
    }

    scrambler::ScramblePicture(pixels);
    FUZZ_CHECK(wordsOf(pixels) == before);
    return 0;
}
