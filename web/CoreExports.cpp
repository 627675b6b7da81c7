// What the page's worker calls in the WebAssembly module: plain C functions over bytes in
// the module's memory, so the page needs no binding layer. One job runs at a time (the
// worker is one thread), and its outcome stays here until the next call or Release.

#include "picture/Errors.h"
#include "picture/TBitmap.h"
#include "scrambler/KeySetting.h"
#include "scrambler/ScramblePicture.h"

#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <vector>

namespace {

enum class Format : int { Bmp = 0, Png = 1 };

struct Outcome {
    std::vector<std::byte> bytes;
    Format format = Format::Bmp;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string message;
};

Outcome g_outcome;

std::span<const std::byte> inputSpan(const std::byte* data, std::size_t size)
{
    return {data, size};
}

// Runs `work`, keeping a failure's text for the page. 0 on success, 1 on a failure the user
// should read.
template <typename Work>
int guarded(Work&& work)
{
    g_outcome = Outcome{};
    try {
        work();
        return 0;
    } catch (const std::bad_alloc&) {
        g_outcome = Outcome{};
        g_outcome.message = picture::OutOfMemoryError().what();
    } catch (const std::exception& error) {
        g_outcome = Outcome{};
        g_outcome.message = error.what();
    }
    return 1;
}

} // namespace

extern "C" {

// Scrambles (or restores) `input` with `seed`; the result is the file zandrel-cli writes.
EMSCRIPTEN_KEEPALIVE int zandrelScramble(const std::byte* input, std::size_t size, std::uint32_t seed, int output)
{
    return guarded([&] {
        (void)output;
        picture::TBitmap bitmap;
        bitmap.ReadBmp(inputSpan(input, size));
        if (bitmap.Empty())
            throw picture::PictureError(std::string(picture::texts::NothingToSave));
        bitmap.SetDepth32();
        scrambler::ScramblePicture(bitmap.Pixels(), seed);
        g_outcome.bytes = bitmap.WriteBmp();
        g_outcome.format = Format::Bmp;
    });
}

// Decodes `input` for showing only: top-down R,G,B,A bytes (the BMP's fourth byte is no
// alpha: opaque).
EMSCRIPTEN_KEEPALIVE int zandrelDecode(const std::byte* input, std::size_t size)
{
    return guarded([&] {
        picture::TBitmap bitmap;
        bitmap.ReadBmp(inputSpan(input, size));
        if (bitmap.Empty())
            throw picture::PictureError(std::string(picture::texts::NothingToSave));
        const auto width = static_cast<std::uint32_t>(bitmap.Width());
        const auto height = static_cast<std::uint32_t>(bitmap.Height());
        g_outcome.bytes.resize(std::size_t{width} * height * 4);
        std::vector<picture::Colour> row(width);
        for (std::uint32_t y = 0; y < height; ++y) {
            bitmap.ReadColours(static_cast<std::int32_t>(y), 0, static_cast<std::int32_t>(width), row.data());
            std::byte* out = g_outcome.bytes.data() + std::size_t{y} * width * 4;
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t c = row[x];
                out[4 * x + 0] = std::byte(c >> 16);
                out[4 * x + 1] = std::byte(c >> 8);
                out[4 * x + 2] = std::byte(c);
                out[4 * x + 3] = std::byte{0xFF};
            }
        }
        g_outcome.width = width;
        g_outcome.height = height;
    });
}

// The seed as ZANDREL_KEY_SEED takes it; 1 and the seed in *seed when well formed, else 0.
EMSCRIPTEN_KEEPALIVE int zandrelParseSeed(const char* text, std::uint32_t* seed)
{
    const auto parsed = scrambler::ParseKeySeed(text);
    if (!parsed)
        return 0;
    *seed = *parsed;
    return 1;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t zandrelDefaultSeed() { return scrambler::KeySeed; }

EMSCRIPTEN_KEEPALIVE const std::byte* zandrelResultData() { return g_outcome.bytes.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t zandrelResultSize() { return g_outcome.bytes.size(); }
EMSCRIPTEN_KEEPALIVE int zandrelResultFormat() { return static_cast<int>(g_outcome.format); }
EMSCRIPTEN_KEEPALIVE std::uint32_t zandrelResultWidth() { return g_outcome.width; }
EMSCRIPTEN_KEEPALIVE std::uint32_t zandrelResultHeight() { return g_outcome.height; }
EMSCRIPTEN_KEEPALIVE const char* zandrelMessage() { return g_outcome.message.c_str(); }
EMSCRIPTEN_KEEPALIVE void zandrelRelease() { g_outcome = Outcome{}; }

} // extern "C"
