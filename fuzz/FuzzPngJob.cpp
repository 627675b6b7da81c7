// The PNG job on any bytes: the streamed road (PNG to PNG, a block of rows at a time on two
// threads) and the held one (PNG to BMP) fail alike, and when they succeed give the same
// pixels with the same keys.

#include "FuzzSupport.h"

#include "picture/Errors.h"
#include "picture/ImageJob.h"
#include "picture/PngFormat.h"

#include <optional>
#include <string>

namespace {

struct Outcome {
    std::optional<picture::JobResult> result;
    std::string error;
};

Outcome run(std::span<const std::byte> file, picture::ImageFormat output)
{
    picture::JobSettings settings;
    settings.output = output;
    try {
        return {picture::RunJobInMemory(file, settings), {}};
    } catch (const picture::PictureError& e) {
        return {std::nullopt, e.what()};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzz::asFile(data, size);
    if (!picture::IsPng(file) || fuzz::pngPixels(file) > fuzz::MaxWalkedPixels)
        return 0;
    const Outcome streamed = run(file, picture::ImageFormat::Png);
    const Outcome held = run(file, picture::ImageFormat::Bmp);
    FUZZ_CHECK(streamed.error == held.error);
    if (!streamed.result)
        return 0;
    const picture::RgbaPicture fromPng = picture::DecodeForDisplay(streamed.result->bytes);
    const picture::RgbaPicture fromBmp = picture::DecodeForDisplay(held.result->bytes);
    FUZZ_CHECK(fromPng.width == fromBmp.width && fromPng.height == fromBmp.height);
    // The BMP shows no alpha; the colours must agree.
    for (std::size_t i = 0; i < fromPng.rgba.size(); ++i)
        FUZZ_CHECK(i % 4 == 3 || fromPng.rgba[i] == fromBmp.rgba[i]);
    return 0;
}
