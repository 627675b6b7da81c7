// The job's region scramble on every road: BMP and PNG in and out, streamed and held. Inside
// the areas each pixel gets the key of its place, outside nothing changes.

#include "picture/ImageJob.h"
#include "picture/PngFormat.h"
#include "picture/TBitmap.h"
#include "scrambler/KeyStream.h"
#include "scrambler/PixelAreas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

using picture::ImageFormat;

// The sizes are odd, so no row matches a round width, and the third region starts at 30, 20 and
// reaches past both edges.
constexpr std::uint32_t Width = 37;
constexpr std::uint32_t Height = 23;

std::vector<std::uint32_t> original()
{
    // Every pixel is opaque, and its colour comes from its index times 2654435761 cut to 24 bits,
    // so neighbouring pixels differ and a key landing on the wrong pixel shows.
    std::vector<std::uint32_t> words(Width * Height);
    for (std::uint32_t i = 0; i < words.size(); ++i)
        words[i] = 0xFF000000u | ((i * 2654435761u) & 0xFFFFFF);
    return words;
}

std::vector<std::byte> pngOf(const std::vector<std::uint32_t>& words)
{
    std::vector<std::byte> file;
    picture::PngWriter writer([&](std::span<const std::byte> bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); },
                              Width, Height, false, {}, picture::PngPacking::Compress);
    writer.writeRows(words.data(), Height);
    writer.finish();
    return file;
}

// The colours of a written file, top-down, fourth byte dropped.
std::vector<std::uint32_t> coloursOf(const picture::JobResult& result)
{
    std::vector<std::uint32_t> words(Width * Height);
    if (result.format == ImageFormat::Png) {
        std::size_t at = 0;
        // The callback copies up to the asked count from the result and returns how many bytes it
        // gave, which is 0 once at reaches the end.
        picture::PngReader reader([&](std::span<std::byte> into) {
            const std::size_t n = std::min(into.size(), result.bytes.size() - at);
            std::memcpy(into.data(), result.bytes.data() + at, n);
            at += n;
            return n;
        });
        reader.readRows(words.data(), Height);
    } else {
        picture::TBitmap bitmap;
        bitmap.ReadBmp(result.bytes);
        // SetDepth32 brings whatever depth the BMP was written at up to 32 bits, so each row can
        // be copied as Width * 4 bytes.
        bitmap.SetDepth32();
        for (std::uint32_t y = 0; y < Height; ++y)
            std::memcpy(words.data() + y * Width, bitmap.Pixels().Row(y), Width * 4);
    }
    // Alpha is dropped here because the expected words are also cut to 24 bits.
    for (auto& word : words)
        word &= 0xFFFFFF;
    return words;
}

TEST(ImageJobRegions, EveryRoadChangesTheAreasAloneWithTheKeysOfTheirPlace)
{
    const std::vector<scrambler::PixelArea> regions = {{3, 2, 10, 6}, {8, 4, 10, 10}, {30, 20, 50, 50}};
    const auto words = original();
    std::vector<std::uint32_t> expected(words.size());
    // One key stream reseeded to KeySeed draws a key for every pixel in row order, inside an area
    // or not, so a pixel's key depends only on its place. The key is XORed in only where x falls
    // in one of its row's spans.
    scrambler::KeyStream keys;
    keys.Reseed(scrambler::KeySeed);
    const scrambler::AreaSet areas(Width, Height, regions);
    for (std::uint32_t y = 0; y < Height; ++y) {
        const auto spans = areas.SpansOf(y);
        for (std::uint32_t x = 0; x < Width; ++x) {
            const std::uint32_t key = std::uint32_t(keys.DrawBelow(scrambler::PixelKeyBound));
            bool inside = false;
            for (const auto& span : spans)
                inside = inside || (x >= span.begin && x < span.end);
            expected[y * Width + x] = (words[y * Width + x] ^ (inside ? key : 0)) & 0xFFFFFF;
        }
    }

    const std::vector<std::byte> png = pngOf(words);
    picture::JobSettings toBmp;
    toBmp.kind = picture::JobKind::Convert;
    toBmp.output = ImageFormat::Bmp;
    // The BMP input comes from a Convert job on the PNG, so all four roads start from the same
    // pixels.
    const std::vector<std::byte> bmp = picture::RunJobInMemory(png, toBmp).bytes;

    for (const auto& [input, from] : {std::pair{png, "png"}, std::pair{bmp, "bmp"}}) {
        for (const ImageFormat to : {ImageFormat::Png, ImageFormat::Bmp}) {
            SCOPED_TRACE(std::string(from) + " to " + std::string(picture::ExtensionOf(to)));
            picture::JobSettings settings;
            settings.output = to;
            int asked = 0;
            settings.areas = [&](std::uint32_t w, std::uint32_t h) {
                // Each of the four in-and-out pairs must call areas exactly once, with the image's
                // own size, and must give the same colours.
                ++asked;
                EXPECT_EQ(w, Width);
                EXPECT_EQ(h, Height);
                return scrambler::AreaSet(w, h, regions);
            };
            const picture::JobResult result = picture::RunJobInMemory(input, settings);
            EXPECT_EQ(asked, 1);
            EXPECT_EQ(coloursOf(result), expected);
        }
    }
}

TEST(ImageJobRegions, AreasThatThrowEndTheJobAndAConversionAsksForNone)
{
    const std::vector<std::byte> png = pngOf(original());
    picture::JobSettings settings;
    // With kind left at its default, the job asks for areas, so the throw ends it. Once kind is
    // Convert, the throwing callback must never be called, and the output must match that of a
    // plain Convert.
    settings.areas = [](std::uint32_t, std::uint32_t) -> scrambler::AreaSet { throw std::runtime_error("outside"); };
    EXPECT_THROW(picture::RunJobInMemory(png, settings), std::runtime_error);
    settings.kind = picture::JobKind::Convert;
    EXPECT_EQ(coloursOf(picture::RunJobInMemory(png, settings)), coloursOf(picture::RunJobInMemory(png, [] {
                  picture::JobSettings convert;
                  convert.kind = picture::JobKind::Convert;
                  return convert;
              }())));
}

} // namespace
