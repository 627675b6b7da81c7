#include "ScramblePicture.h"

namespace scrambler {

void ScramblePictureReference(const PicturePixels& pixels, std::uint32_t seed)
{
    KeyStream keys;
    keys.Reseed(seed);
    for (std::uint32_t y = 0; y < pixels.Height(); ++y) {
        std::uint32_t* row = pixels.Row(y);
        for (std::uint32_t x = 0; x < pixels.Width(); ++x)
            row[x] ^= static_cast<std::uint32_t>(keys.DrawBelow(PixelKeyBound));
    }
}

std::uint64_t XorKeys(std::uint32_t* words, std::size_t count, std::uint64_t state)
{
    for (std::size_t i = 0; i < count; ++i) {
        state = state * KeyStream::DrawMultiplier + KeyStream::Increment;
        words[i] ^= static_cast<std::uint32_t>(state >> 32) & 0xFFFFFFu;
    }
    return state;
}

void ScramblePicture(const PicturePixels& pixels, std::uint32_t seed)
{
    KeyStream keys;
    keys.Reseed(seed);
    std::uint64_t state = keys.state();
    for (std::uint32_t y = 0; y < pixels.Height(); ++y)
        state = XorKeys(pixels.Row(y), pixels.Width(), state);
}

} // namespace scrambler
