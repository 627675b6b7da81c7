// What the page's worker calls in the WebAssembly module: plain C functions, so the page
// needs no binding layer. The module keeps the picture the page works on, so that big files
// cross into JavaScript only to be saved: every fresh buffer of hundreds of megabytes costs
// seconds of page faults in a browser. One session, one thread (the worker's).

#include "PageJob.h"

#include "picture/Errors.h"
#include "scrambler/KeySetting.h"
#include "scrambler/KeyStream.h"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

// What the canvas gets, at most: fitted to a screen, a picture needs no more pixels than a
// big screen has; at 1:1 the most that some phone browsers take on one canvas. Every copy
// of a picture into the page costs its size in fresh memory, and that is slow in a browser.
constexpr std::uint64_t FitPixelLimit = 2048ull * 2048ull;
constexpr std::uint64_t ActualPixelLimit = 4096ull * 4096ull;

struct Session {
    // A file on its way in: the page writes its bytes here, then opens it.
    std::vector<std::byte> incoming;
    // The file the next press starts from: the one opened, or the last press's result.
    std::vector<std::byte> current;
    // Unknown for an opened file until a press: a save needs a press first.
    web::Format currentFormat = web::Format::Bmp;
    bool hasPicture = false;
    // The last press, to make its file again in another format.
    std::optional<std::vector<std::byte>> pressInput;
    std::uint32_t pressSeed = 0;

    // The current picture whole, and what the canvas gets of it.
    web::Rgba full;
    web::Rgba display;
    std::uint32_t displayStep = 1;
    std::string message;
    // The last press's notes, one a line.
    std::string notes;
};

Session g_session;

// A picture larger than `limit` pixels is shown by every step-th pixel of every step-th row.
void setDisplay(std::uint64_t limit)
{
    const web::Rgba& picture = g_session.full;
    const std::uint64_t pixels = std::uint64_t{picture.width} * picture.height;
    std::uint32_t step = 1;
    while (pixels > limit * step * step)
        ++step;
    g_session.displayStep = step;
    web::Rgba reduced;
    if (step > 1) {
        reduced.width = (picture.width + step - 1) / step;
        reduced.height = (picture.height + step - 1) / step;
        reduced.bytes.resize(std::size_t{reduced.width} * reduced.height * 4);
        for (std::uint32_t y = 0; y < reduced.height; ++y) {
            const std::uint8_t* from = picture.bytes.data() + std::size_t{y} * step * picture.width * 4;
            std::uint8_t* to = reduced.bytes.data() + std::size_t{y} * reduced.width * 4;
            for (std::uint32_t x = 0; x < reduced.width; ++x)
                std::copy_n(from + std::size_t{x} * step * 4, 4, to + std::size_t{x} * 4);
        }
    }
    g_session.display = std::move(reduced);
}

const web::Rgba& shownPicture()
{
    return g_session.displayStep == 1 ? g_session.full : g_session.display;
}

// Runs `work`; a failure's text is kept for the page, and the session is as before the call.
// 0 on success, 1 on a failure the user should read.
template <typename Work>
int guarded(Work&& work)
{
    g_session.message.clear();
    try {
        work();
        return 0;
    } catch (const std::bad_alloc&) {
        g_session.message = picture::OutOfMemoryError().what();
    } catch (const std::exception& error) {
        g_session.message = error.what();
    }
    return 1;
}

} // namespace

extern "C" {

// Room for a file of `size` bytes, which the page fills and then opens; null when there is
// no room.
EMSCRIPTEN_KEEPALIVE std::byte* zandrelIncoming(std::size_t size)
{
    try {
        g_session.incoming.assign(size, std::byte{0});
        return g_session.incoming.data();
    } catch (const std::bad_alloc&) {
        g_session.incoming = {};
        return nullptr;
    }
}

// Opens the incoming file: shows it, and makes it what the next press starts from. A file
// that cannot be shown leaves no picture at all: nothing to press, nothing to save.
EMSCRIPTEN_KEEPALIVE int zandrelOpen()
{
    std::vector<std::byte> file = std::move(g_session.incoming);
    g_session = Session{};
    return guarded([&] {
        g_session.full = web::DecodeForDisplay(file);
        setDisplay(FitPixelLimit);
        g_session.current = std::move(file);
        g_session.hasPicture = true;
    });
}

// Scrambles or restores the current picture with `seed` into a file of `format`, which
// becomes the current one and is shown.
EMSCRIPTEN_KEEPALIVE int zandrelPress(std::uint32_t seed, int format)
{
    return guarded([&] {
        if (!g_session.hasPicture)
            throw picture::PictureError(std::string(picture::texts::NothingToSave));
        web::File result = web::Scramble(g_session.current, seed, static_cast<web::Format>(format));
        // The old picture goes before the new one is decoded, so that the module's memory
        // need not grow for both (its first use of new memory is what costs in a browser).
        g_session.full = {};
        g_session.display = {};
        try {
            g_session.full = web::DecodeForDisplay(result.bytes);
        } catch (...) {
            g_session.full = web::DecodeForDisplay(g_session.current);
            setDisplay(FitPixelLimit);
            throw;
        }
        setDisplay(FitPixelLimit);
        g_session.pressInput = std::move(g_session.current);
        g_session.pressSeed = seed;
        g_session.current = std::move(result.bytes);
        g_session.currentFormat = result.format;
        g_session.notes.clear();
        for (const std::string& note : result.notes)
            g_session.notes += note + "\n";
    });
}

// The last press's file in `format`: made again from that press's input when the format
// differs, as zandrel-cli would have written it. Then zandrelResultData/Size.
EMSCRIPTEN_KEEPALIVE int zandrelSaved(int format)
{
    return guarded([&] {
        if (!g_session.pressInput)
            throw picture::PictureError(std::string(picture::texts::NothingToSave));
        const auto wanted = static_cast<web::Format>(format);
        if (g_session.currentFormat != wanted) {
            web::File again = web::Scramble(*g_session.pressInput, g_session.pressSeed, wanted);
            g_session.current = std::move(again.bytes);
            g_session.currentFormat = again.format;
        }
    });
}

// The current picture for the canvas again: fitted to the screen, or at 1:1 (`actual`).
EMSCRIPTEN_KEEPALIVE int zandrelShow(int actual)
{
    return guarded([&] {
        if (!g_session.hasPicture)
            throw picture::PictureError(std::string(picture::texts::NothingToSave));
        setDisplay(actual ? ActualPixelLimit : FitPixelLimit);
    });
}

// The seed as ZANDREL_KEY_SEED takes it: 1 and the seed in *seed when well formed, else 0.
EMSCRIPTEN_KEEPALIVE int zandrelParseSeed(const char* text, std::uint32_t* seed)
{
    const auto parsed = scrambler::ParseKeySeed(text);
    if (!parsed)
        return 0;
    *seed = *parsed;
    return 1;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t zandrelDefaultSeed() { return scrambler::KeySeed; }

EMSCRIPTEN_KEEPALIVE const std::byte* zandrelFileData() { return g_session.current.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t zandrelFileSize() { return g_session.current.size(); }
EMSCRIPTEN_KEEPALIVE int zandrelFileFormat() { return static_cast<int>(g_session.currentFormat); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zandrelDisplayData() { return shownPicture().bytes.data(); }
EMSCRIPTEN_KEEPALIVE std::uint32_t zandrelDisplayWidth() { return shownPicture().width; }
EMSCRIPTEN_KEEPALIVE std::uint32_t zandrelDisplayHeight() { return shownPicture().height; }
EMSCRIPTEN_KEEPALIVE std::uint32_t zandrelDisplayStep() { return g_session.displayStep; }
EMSCRIPTEN_KEEPALIVE std::uint32_t zandrelPictureWidth() { return g_session.full.width; }
EMSCRIPTEN_KEEPALIVE std::uint32_t zandrelPictureHeight() { return g_session.full.height; }
EMSCRIPTEN_KEEPALIVE const char* zandrelMessage() { return g_session.message.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* zandrelNotes() { return g_session.notes.c_str(); }

} // extern "C"
