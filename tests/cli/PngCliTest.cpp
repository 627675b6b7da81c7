// zandrel-cli with PNG: which format each output gets, convert, the lossy targets refused
// before any work, broken files, and pictures that pass between the formats and the window.

#include "CliHarness.h"
#include "support/PngBytes.h"

#include "picture/ImageJob.h"
#include "picture/TBitmap.h"
#include "scrambler/ScramblePicture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace clitest;
using testsupport::PngData;

// A 24-bit bottom-up BMP and the same picture as an 8-bit RGB PNG.
PngData plainBmp()
{
    // The BMP bytes are kept in the same byte type the PNG helpers return, so both pictures can be
    // written through the same calls.
    return pictureBmp(23, 9, 5);
}

PngData plainPng()
{
    return testsupport::rgbPng(23, 9);
}

bool isPng(const std::string& bytes)
{
    // The eight-byte PNG signature. The length test means a file that is only the signature does
    // not count as a PNG.
    return bytes.size() > 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

bool isBmp(const std::string& bytes)
{
    // "BM" is the two-byte magic at the start of a BMP file.
    return bytes.size() > 2 && bytes.compare(0, 2, "BM") == 0;
}

// The pixels as shown, whatever the file's format.
std::vector<std::uint8_t> shown(const std::string& file)
{
    // Decoding to RGBA lets pixels be compared across formats and across differing encodings of
    // the same picture.
    return picture::DecodeForDisplay(std::as_bytes(std::span(file.data(), file.size()))).rgba;
}

// What the window saves for a picture: read, 32 bits, scrambled with the seed, or not.
std::string windowSaved(const fs::path& bmp, bool scrambled)
{
    // The picture is loaded and forced to 32 bits per pixel before scrambling, so the result can
    // be compared with what the command line writes when handed the window's file.
    picture::TBitmap bitmap;
    bitmap.LoadFromFile(bmp);
    bitmap.SetDepth32();
    if (scrambled)
        scrambler::ScramblePicture(bitmap.Pixels());
    return asString(bitmap.WriteBmp());
}

using PngCli = CliFolder;

// Scrambling twice with the same seed must give back the original. Pixels are compared rather than
// bytes, since the PNG encoding may differ. pngcheck validates both files only where it is
// installed.
TEST_F(PngCli, APngScrambledTwiceComesBackAndIsAValidPng)
{
    writeFile(path("cat.png"), plainPng());
    ASSERT_EQ(run({"scramble", path("cat.png"), path("hidden.png")}).status, 0);
    const CliRun again = run({"scramble", path("hidden.png"), path("back.png")});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "");
    EXPECT_TRUE(isPng(contentsOf(path("hidden.png"))));
    EXPECT_NE(shown(contentsOf(path("hidden.png"))), shown(contentsOf(path("cat.png"))));
    EXPECT_EQ(shown(contentsOf(path("back.png"))), shown(contentsOf(path("cat.png"))));
    if (testsupport::hostToolRuns("/usr/bin/pngcheck")) {
        const CliRun check = testsupport::runProgram("/usr/bin/pngcheck", {path("hidden.png"), path("back.png")}, m_folder);
        EXPECT_EQ(check.status, 0) << check.out;
    }
}

// Both directions between the window and the command line are checked. The window's scrambled BMP
// goes through a PNG and is restored byte-equal to the window's unscrambled save. A PNG hidden by
// the command line and converted back to BMP matches the window's own scrambled save.
TEST_F(PngCli, APictureHiddenByTheWindowRestoresFromItsPngAndTheReverse)
{
    writeFile(path("cat.bmp"), plainBmp());
    // Window → PNG to share → restored: the picture the window had before it scrambled.
    writeFile(path("window.bmp"), windowSaved(path("cat.bmp"), true));
    ASSERT_EQ(run({"convert", path("window.bmp"), path("shared.png")}).status, 0);
    ASSERT_EQ(run({"scramble", path("shared.png"), path("restored.bmp")}).status, 0);
    EXPECT_EQ(contentsOf(path("restored.bmp")), windowSaved(path("cat.bmp"), false));
    // Hidden as PNG by the command line → back to BMP → the window restores it.
    ASSERT_EQ(run({"scramble", path("cat.bmp"), path("hidden.png")}).status, 0);
    ASSERT_EQ(run({"convert", path("hidden.png"), path("hidden.bmp")}).status, 0);
    EXPECT_EQ(contentsOf(path("hidden.bmp")), windowSaved(path("cat.bmp"), true));
}

// A convert round trip must not change a byte. Offset 25 of a PNG is the IHDR colour type (8
// signature + 4 length + 4 type + 4 width + 4 height + 1 bit depth), and 2 there means RGB without
// alpha.
TEST_F(PngCli, ConvertingAWindowSavedBmpToPngAndBackGivesTheSameBytes)
{
    writeFile(path("cat.bmp"), plainBmp());
    writeFile(path("saved.bmp"), windowSaved(path("cat.bmp"), true));
    ASSERT_EQ(run({"convert", path("saved.bmp"), path("saved.png")}).status, 0);
    ASSERT_EQ(run({"convert", path("saved.png"), path("again.bmp")}).status, 0);
    EXPECT_EQ(contentsOf(path("again.bmp")), contentsOf(path("saved.bmp")));
    // A BMP's fourth byte is no alpha: the PNG is RGB.
    EXPECT_EQ(static_cast<unsigned char>(contentsOf(path("saved.png"))[25]), 2);
}

struct FormatCase {
    const char* name;
    std::vector<std::string> args; // files named in the test's folder: "%" + name
    const char* output;            // the file to look at, "-" for standard output
    bool png;                      // the format it must have
    const char* input = "a.png";   // the picture it holds
};

class PngFormats : public CliFolder, public testing::WithParamInterface<FormatCase> {};

// A leading "%" marks a file in the test folder. For "-", a.png is fed on standard input and
// standard output is captured in "piped". png-named.bmp holds PNG bytes, so reading must follow
// the content, not the extension.
TEST_P(PngFormats, TheOutputGetsTheFormatItsNameOrTheCommandLineSays)
{
    writeFile(path("a.bmp"), plainBmp());
    writeFile(path("a.png"), plainPng());
    writeFile(path("png-named.bmp"), plainPng());
    fs::create_directory(path("out"));
    std::vector<std::string> args;
    for (const std::string& arg : GetParam().args)
        args.push_back(arg.starts_with("%") ? path(arg.substr(1)) : arg);
    RunOptions options;
    if (std::string(GetParam().output) == "-") {
        options.standardInput = path("a.png");
        options.standardOutput = path("piped");
    }
    const CliRun result = run(args, options);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string written = contentsOf(std::string(GetParam().output) == "-" ? path("piped") : path(GetParam().output));
    EXPECT_TRUE(GetParam().png ? isPng(written) : isBmp(written)) << written.substr(0, 8);
    // Whatever the road, the input's picture: as it was (convert), or hidden so that one
    // more scramble brings it back.
    const std::string input = contentsOf(path(GetParam().input));
    // A scrambled output is run through one more in-memory job with default settings, which must
    // give back the input's pixels.
    if (GetParam().args.front() == "convert") {
        EXPECT_EQ(shown(written), shown(input));
    } else {
        EXPECT_NE(shown(written), shown(input));
        const picture::JobResult back = picture::RunJobInMemory(std::as_bytes(std::span(written.data(), written.size())), {});
        EXPECT_EQ(picture::DecodeForDisplay(back.bytes).rgba, shown(input));
    }
}

// The cases cover each way the format is chosen. A .bmp or .png name, in any case, decides the
// format. Any other name or a stream keeps the input's format. --format overrides the name, and in
// a folder it changes the extension. convert to a stream or a folder flips the format.
INSTANTIATE_TEST_SUITE_P(
    Cases, PngFormats,
    testing::Values(FormatCase{"PngToBmpByName", {"scramble", "%a.png", "%b.bmp"}, "b.bmp", false},
                    FormatCase{"BmpToPngByName", {"scramble", "%a.bmp", "%b.PNG"}, "b.PNG", true, "a.bmp"},
                    FormatCase{"OtherNameKeepsThePng", {"scramble", "%a.png", "%b.dat"}, "b.dat", true},
                    FormatCase{"OtherNameKeepsTheBmp", {"scramble", "%a.bmp", "%b.dat"}, "b.dat", false, "a.bmp"},
                    FormatCase{"FormatOptionForAnOtherName", {"scramble", "--format", "png", "%a.bmp", "%b.dat"}, "b.dat", true, "a.bmp"},
                    FormatCase{"APngNamedBmpIsReadAsPng", {"scramble", "%png-named.bmp", "%b.png"}, "b.png", true, "png-named.bmp"},
                    FormatCase{"StandardStreamsKeepThePng", {"scramble", "-", "-"}, "-", true},
                    FormatCase{"StandardOutputAsBmp", {"scramble", "--format=bmp", "-", "-"}, "-", false},
                    FormatCase{"FolderKeepsTheFormat", {"scramble", "-o", "%out", "%a.png"}, "out/a.png", true},
                    FormatCase{"FolderWithFormatChangesTheExtension", {"scramble", "--format", "png", "-o", "%out", "%a.bmp"},
                               "out/a.png", true, "a.bmp"},
                    FormatCase{"ConvertIntoTheOtherFormat", {"convert", "%a.bmp", "-"}, "-", true, "a.bmp"},
                    FormatCase{"ConvertByName", {"convert", "%a.png", "%b.bmp"}, "b.bmp", false},
                    FormatCase{"ConvertFolderFlipsEachFormat", {"convert", "-o", "%out", "%a.bmp"}, "out/a.png", true, "a.bmp"},
                    FormatCase{"ConvertFolderFlipsPngToo", {"convert", "-o", "%out", "%a.png"}, "out/a.bmp", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each file keeps its own format in place, and a second in-place scramble brings a.png's pixels
// back.
TEST_F(PngCli, InPlaceKeepsEachFilesFormat)
{
    writeFile(path("a.png"), plainPng());
    writeFile(path("b.bmp"), plainBmp());
    const std::string before = contentsOf(path("a.png"));
    ASSERT_EQ(run({"scramble", "-i", path("a.png"), path("b.bmp")}).status, 0);
    EXPECT_TRUE(isPng(contentsOf(path("a.png"))));
    EXPECT_TRUE(isBmp(contentsOf(path("b.bmp"))));
    ASSERT_EQ(run({"scramble", "-i", path("a.png")}).status, 0);
    EXPECT_EQ(shown(contentsOf(path("a.png"))), shown(before));
}

class LossyTargets : public CliFolder, public testing::WithParamInterface<const char*> {};

// Each lossy extension, in any letter case, is refused by both commands, whether the target is new
// or already exists, or comes from --format with -o. Each refusal is a single line naming PNG.
// Afterwards only the two starting files remain, and the old file is unchanged.
TEST_P(LossyTargets, AreRefusedBeforeAnyWorkAndNothingIsMadeOrChanged)
{
    const std::string extension = GetParam();
    writeFile(path("a.bmp"), plainBmp());
    writeFile(path("kept." + extension), std::string("an older file"));
    for (const std::string command : {"scramble", "convert"}) {
        for (const std::string& target : {"new." + extension, "kept." + extension}) {
            const CliRun result = run({command, path("a.bmp"), path(target)});
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find("cannot hold a scrambled picture"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("PNG (.png)"), std::string::npos) << result.err;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
        }
        const CliRun byOption = run({command, "--format", extension, "-o", path("."), path("a.bmp")});
        EXPECT_EQ(byOption.status, 1);
        EXPECT_NE(byOption.err.find("PNG (.png)"), std::string::npos) << byOption.err;
    }
    EXPECT_FALSE(fs::exists(path("new." + extension)));
    EXPECT_EQ(contentsOf(path("kept." + extension)), "an older file");
    EXPECT_EQ(namesIn(m_folder).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Extensions, LossyTargets,
                         testing::Values("jpg", "jpeg", "JPE", "jfif", "gif", "webp", "heic", "AVIF"));

// Usage errors exit with 2 and print the usage line. The cases are: an unknown format, convert
// with --in-place, --in-place with --format, and convert with a single operand.
TEST_F(PngCli, BadUsageOfTheNewOptionsExitsTwo)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"scramble", "--format", "tiff", "a.bmp", "b.bmp"},
          {"convert", "--in-place", "a.bmp"},
          {"scramble", "--in-place", "--format", "png", "a.bmp"},
          {"convert", "a.bmp"}}) {
        const CliRun result = run(args);
        EXPECT_EQ(result.status, 2) << args[1];
        EXPECT_NE(result.err.find("usage: zandrel-cli"), std::string::npos) << result.err;
    }
}

// A broken input fails with status 1 in a single line. The existing output keeps its bytes, and no
// leftover file appears.
TEST_F(PngCli, ABrokenPngFailsInOneLineAndLeavesTheOutputAsItWas)
{
    PngData broken = plainPng();
    broken.resize(broken.size() - 20); // cut inside the data
    writeFile(path("broken.png"), broken);
    writeFile(path("out.png"), std::string("the old picture"));
    const CliRun result = run({"scramble", path("broken.png"), path("out.png")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zandrel-cli: " + path("broken.png") + ": ストリームからの読み込みエラー\n");
    EXPECT_EQ(contentsOf(path("out.png")), "the old picture");
    EXPECT_EQ(namesIn(m_folder).size(), 2u);
}

// Each row is 30 bytes: 5 pixels × 3 channels × 2 bytes. Even offsets are 0x12 and odd ones 0x34,
// so each sample is 0x1234. The header gives width 5, height 3, depth 16 and colour type 2 (RGB).
// Once reduced, red is 0x12 and alpha is opaque 0xFF. -q silences the note.
TEST_F(PngCli, SixteenBitChannelsAreReducedWithANote)
{
    // Channels of 16 bits: 0x1234 keeps 0x12.
    const PngData raw = testsupport::pngScanlines(6 * 5, 3, [](std::size_t b, std::size_t) { return b % 2 == 0 ? 0x12 : 0x34; });
    writeFile(path("deep.png"), testsupport::pngFile(testsupport::pngHeader(5, 3, 16, 2), {}, testsupport::zlibStored(raw)));
    const CliRun result = run({"convert", path("deep.png"), path("flat.png")});
    ASSERT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "zandrel-cli: " + path("deep.png") + ": note: 16-bit channels reduced to 8 bits, as the scramble works on bytes\n");
    const std::vector<std::uint8_t> pixels = shown(contentsOf(path("flat.png")));
    EXPECT_EQ(pixels[0], 0x12);
    EXPECT_EQ(pixels[3], 0xFF);
    EXPECT_EQ(run({"scramble", "-q", path("deep.png"), path("quiet.png")}).err, "");
}

// The help text must mention convert, --format, PNG and .jpg.
TEST_F(PngCli, HelpSaysHowToShare)
{
    const CliRun result = run({"--help"});
    for (const char* part : {"convert", "--format", "PNG", ".jpg"})
        EXPECT_NE(result.out.find(part), std::string::npos) << part;
}

} // namespace
