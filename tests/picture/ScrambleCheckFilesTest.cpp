// The plain-or-scrambled check on pictures nobody here made: the photographs, drawings and
// scans that Debian's python3-skimage ships (read where the package put them) and the public
// BMP suite. Each is checked as it is, scrambled with the built-in seed and scrambled with
// other seeds; the check must never call a plain picture scrambled or the reverse.

#include "picture/Errors.h"
#include "picture/FileIo.h"
#include "picture/PngFormat.h"
#include "picture/TBitmap.h"
#include "support/ScrambleVerdicts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Telling;
using testsupport::WordPicture;

fs::path skimageFolder()
{
    if (const char* env = std::getenv("ZANDREL_SKIMAGE_DATA"); env != nullptr && *env != '\0')
        return env;
    return "/usr/lib/python3/dist-packages/skimage/data";
}

fs::path suiteFolder()
{
    if (const char* env = std::getenv("ZANDREL_BMPSUITE"); env != nullptr && *env != '\0')
        return env;
    return ZANDREL_DEFAULT_BMPSUITE;
}

std::vector<fs::path> filesIn(const fs::path& folder, const std::string& extension)
{
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (entry.is_regular_file() && entry.path().extension() == extension)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A PNG as 32-bit words (blue, green, red, alpha), top-down; nullopt when it does not read.
std::optional<WordPicture> readPng(const fs::path& file)
{
    try {
        const std::vector<std::byte> bytes = picture::ReadWholeFile(file);
        std::size_t at = 0;
        picture::PngReader reader([&](std::span<std::byte> into) {
            const std::size_t n = std::min(into.size(), bytes.size() - at);
            std::copy_n(bytes.begin() + std::ptrdiff_t(at), n, into.begin());
            at += n;
            return n;
        });
        WordPicture picture{reader.info().width, reader.info().height, {}};
        picture.words.resize(std::size_t(picture.width) * picture.height);
        reader.readRows(picture.words.data(), picture.height);
        return picture;
    } catch (const picture::PictureError&) {
        return std::nullopt;
    }
}

// A BMP as the program sees it after SetDepth32, top-down; nullopt when it does not read.
std::optional<WordPicture> readBmp(const fs::path& file)
{
    try {
        picture::TBitmap bitmap;
        bitmap.ReadBmp(picture::ReadWholeFile(file));
        bitmap.SetDepth32();
        const scrambler::PicturePixels pixels = bitmap.Pixels();
        WordPicture picture{pixels.Width(), pixels.Height(), {}};
        for (std::uint32_t y = 0; y < pixels.Height(); ++y)
            picture.words.insert(picture.words.end(), pixels.Row(y), pixels.Row(y) + pixels.Width());
        return picture;
    } catch (const picture::PictureError&) {
        return std::nullopt;
    }
}

TEST(ScrambleCheckFiles, SkimagePicturesAreToldApart)
{
    const std::vector<fs::path> files = filesIn(skimageFolder(), ".png");
    if (files.empty())
        GTEST_SKIP() << "no pictures of python3-skimage at " << skimageFolder()
                     << " (apt install python3-skimage, or set ZANDREL_SKIMAGE_DATA)";
    // Pictures too small or too noise-like to tell, by what they show.
    const std::map<std::string, Telling> telling = {};
    int checked = 0;
    for (const fs::path& file : files) {
        const auto picture = readPng(file);
        if (!picture || picture->words.empty())
            continue;
        const auto label = telling.find(file.filename().string());
        testsupport::expectToldApart(*picture, label == telling.end() ? Telling::Clear : label->second,
                                     file.filename().string());
        ++checked;
    }
    EXPECT_GE(checked, 20) << "fewer pictures than python3-skimage ships";
}

TEST(ScrambleCheckFiles, BmpSuitePicturesAreToldApart)
{
    const std::vector<fs::path> files = filesIn(suiteFolder(), ".bmp");
    if (files.empty())
        GTEST_SKIP() << "public BMP suite not found at " << suiteFolder() << " (set ZANDREL_BMPSUITE to its folder)";
    const std::map<std::string, Telling> telling = {};
    int checked = 0;
    for (const fs::path& file : files) {
        const auto picture = readBmp(file);
        if (!picture || picture->words.empty())
            continue;
        const std::string name = fs::relative(file, suiteFolder()).generic_string();
        const auto label = telling.find(name);
        testsupport::expectToldApart(*picture, label == telling.end() ? Telling::Clear : label->second, name);
        ++checked;
    }
    EXPECT_GE(checked, 60) << "fewer readable pictures than the suite holds";
}

} // namespace
