// PNG reading on any bytes: either one of the picture errors, or a picture that, written as
// PNG and read again, has the same pixels, and that two scrambles give back.

#include "FuzzSupport.h"

#include "picture/Errors.h"
#include "picture/ImageJob.h"
#include "picture/PngFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzz::asFile(data, size);
    if (!picture::IsPng(file) || fuzz::pngPixels(file) > fuzz::MaxWalkedPixels)
        return 0;
    picture::RgbaPicture shown;
    try {
        shown = picture::DecodeForDisplay(file);
    } catch (const picture::PictureError&) {
        return 0;
    }
    FUZZ_CHECK(shown.rgba.size() == std::size_t(shown.width) * shown.height * 4);

    // What we write must read, to the same pixels.
    picture::JobSettings convert;
    convert.kind = picture::JobKind::Convert;
    const picture::JobResult written = picture::RunJobInMemory(file, convert);
    FUZZ_CHECK(written.format == picture::ImageFormat::Png);
    FUZZ_CHECK(picture::DecodeForDisplay(written.bytes).rgba == shown.rgba);

    const picture::JobResult once = picture::RunJobInMemory(file, {});
    const picture::JobResult twice = picture::RunJobInMemory(once.bytes, {});
    FUZZ_CHECK(picture::DecodeForDisplay(twice.bytes).rgba == shown.rgba);
    return 0;
}
