// zandrel-cli's streaming job against the library's road on any bytes. The job promises the
// very bytes of ReadBmp, SetDepth32, ScramblePicture and WriteBmp, or to leave the file to
// the library (and the output untouched), or the library's read error for a file that ends
// early. The job works on named files, so each input goes to a scratch folder in memory.

#include "FuzzSupport.h"

#include "cli/StreamScramble.h"
#include "picture/BmpFormat.h"
#include "picture/Errors.h"
#include "picture/FileIo.h"
#include "picture/TBitmap.h"
#include "scrambler/ScramblePicture.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Made on first use and removed at exit; never destroyed, so the exit handler can use it.
const fs::path& scratch()
{
    static const fs::path* folder = [] {
        std::string pattern = (fs::exists("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/zandrel-fuzz-XXXXXX");
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        auto* made = new fs::path(pattern);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(scratch(), ignored);
        });
        return made;
    }();
    return *folder;
}

// The library's road, or the error it ends in.
std::optional<std::vector<std::byte>> libraryRoad(std::span<const std::byte> file, bool& readError)
{
    readError = false;
    try {
        picture::TBitmap bitmap;
        bitmap.ReadBmp(file);
        bitmap.SetDepth32();
        scrambler::ScramblePicture(bitmap.Pixels(), scrambler::KeySeed);
        return bitmap.WriteBmp();
    } catch (const picture::ReadError&) {
        readError = true;
    } catch (const picture::PictureError&) {
    }
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto file = fuzz::asFile(data, size);
    // Huge run-length claims are the library's alone (the job leaves them to it); skip
    // making them here, as the reader targets do.
    try {
        const picture::BmpLayout layout = picture::ParseBmpLayout(file);
        if (std::uint64_t(layout.width) * std::uint64_t(layout.height) > fuzz::MaxWalkedPixels)
            return 0;
    } catch (const picture::PictureError&) {
    }

    const fs::path input = scratch() / "in.bmp";
    const fs::path output = scratch() / "out.bmp";
    picture::ReplaceFile(input, file);
    fs::remove(output);

    bool libraryReadError = false;
    const std::optional<std::vector<std::byte>> expected = libraryRoad(file, libraryReadError);
    try {
        if (cli::streamScramble(input, output, scrambler::KeySeed) == cli::StreamOutcome::NotHandled) {
            FUZZ_CHECK(!fs::exists(output));
            return 0;
        }
    } catch (const picture::ReadError&) {
        FUZZ_CHECK(libraryReadError);
        FUZZ_CHECK(!fs::exists(output));
        return 0;
    }
    FUZZ_CHECK(expected.has_value());
    FUZZ_CHECK(picture::ReadWholeFile(output) == *expected);
    return 0;
}
