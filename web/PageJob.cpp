#include "PageJob.h"

#include "picture/Errors.h"
#include "picture/ImageJob.h"

#include <emscripten/emscripten.h>

#include <string>

namespace web {

namespace {

// The page's worker passes this on to the page, which shows it on a progress bar.
EM_JS(void, reportProgress, (double fraction), {
    if (Module['onJobProgress'])
        Module['onJobProgress'](fraction);
});

picture::ImageFormat coreFormat(Format format)
{
    return format == Format::Png ? picture::ImageFormat::Png : picture::ImageFormat::Bmp;
}

Format pageFormat(picture::ImageFormat format)
{
    return format == picture::ImageFormat::Png ? Format::Png : Format::Bmp;
}

} // namespace

File Scramble(std::span<const std::byte> input, std::uint32_t seed, Format output)
{
    picture::JobSettings settings;
    settings.kind = picture::JobKind::Scramble;
    settings.seed = seed;
    settings.output = coreFormat(output);
    settings.progress = reportProgress;
    picture::JobResult result = picture::RunJobInMemory(input, settings);
    return {std::move(result.bytes), pageFormat(result.format), std::move(result.notes)};
}

Rgba DecodeForDisplay(std::span<const std::byte> input)
{
    picture::RgbaPicture picture = picture::DecodeForDisplay(input);
    // As the window's Save and the job: a picture with no pixels is nothing to work on.
    if (picture.width == 0 || picture.height == 0)
        throw picture::PictureError(std::string(picture::texts::NothingToSave));
    Rgba shown;
    shown.width = picture.width;
    shown.height = picture.height;
    shown.bytes = std::move(picture.rgba);
    return shown;
}

} // namespace web
