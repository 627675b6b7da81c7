// zandrel-cli as scripts see it: exit statuses, what lands on stdout and stderr, and the
// files it writes or leaves alone.

#include "CliHarness.h"
#include "support/BmpBuilder.h"

#include "picture/TBitmap.h"
#include "scrambler/KeyStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace clitest;

// A 3 x 2 picture, 24 bits, bottom-up: 54 bytes of headers, two rows of 9 bytes + 3 padding.
std::vector<unsigned char> smallBmp()
{
    // The header values are little-endian. The size 78 is 54 header bytes plus two 12-byte rows,
    // where 9 pixel bytes are padded to a multiple of 4.
    std::vector<unsigned char> bmp = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, // file header: size 78, pixels at 54
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,           // info header: 40 bytes, 3 x 2
        1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0,          // planes 1, 24 bits, plain, 24 bytes
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // resolutions, colour counts
    };
    // Each row has 9 pixel bytes, 17*i+3 cut to a byte, then 3 zero bytes of padding. For example,
    // the second row starts at i = 12 with 207.
    for (int i = 0; i < 2 * 12; ++i)
        bmp.push_back(static_cast<unsigned char>(i % 12 < 9 ? 17 * i + 3 : 0));
    return bmp;
}

using Cli = CliFolder;

TEST_F(Cli, ScrambleWritesWhatTheLibraryWritesAndPrintsNothing)
{
    writeFile(path("in.bmp"), smallBmp());
    const CliRun result = run({"scramble", path("in.bmp"), path("out.bmp")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    // The program's output must equal the library's road at the built-in seed, byte for byte.
    EXPECT_EQ(contentsOf(path("out.bmp")), asString(scrambledByTheLibrary(path("in.bmp"), scrambler::KeySeed)));
    // The output is 32-bit: 3 × 4 bytes per row needs no padding, so 54 + 24 = 78, the same size
    // as the 24-bit input.
    EXPECT_EQ(contentsOf(path("out.bmp")).size(), 54u + 4 * 3 * 2);
}

TEST_F(Cli, ScramblingTheOutputAgainGivesTheFirstPicturesPixels)
{
    // The upper-case extension must be accepted too.
    writeFile(path("in.BMP"), smallBmp());
    ASSERT_EQ(run({"scramble", path("in.BMP"), path("hidden.bmp")}).status, 0);
    ASSERT_EQ(run({"scramble", path("hidden.bmp"), path("back.bmp")}).status, 0);
    picture::TBitmap original;
    original.LoadFromFile(path("in.BMP"));
    original.SetDepth32();
    // Scrambling twice brings back the original pixels, compared in their 32-bit form because the
    // output is always written in that depth.
    EXPECT_EQ(contentsOf(path("back.bmp")), asString(original.WriteBmp()));
}

TEST_F(Cli, TheSeedOptionBeatsTheEnvironmentWhichBeatsTheBuiltInSeed)
{
    writeFile(path("in.bmp"), smallBmp());
    // With no option, the environment's 1234 is used instead of the built-in seed.
    testsupport::setEnvironment("ZANDREL_KEY_SEED", "1234");
    ASSERT_EQ(run({"scramble", path("in.bmp"), path("env.bmp")}).status, 0);
    ASSERT_EQ(run({"scramble", "--seed", "0x99", path("in.bmp"), path("option.bmp")}).status, 0);
    // 0x99 is 153, so the hex and the decimal spellings, with a separate value or after =, must
    // give the same file.
    ASSERT_EQ(run({"scramble", "--seed=153", path("in.bmp"), path("option2.bmp")}).status, 0);
    EXPECT_EQ(contentsOf(path("env.bmp")), asString(scrambledByTheLibrary(path("in.bmp"), 1234)));
    EXPECT_EQ(contentsOf(path("option.bmp")), asString(scrambledByTheLibrary(path("in.bmp"), 0x99)));
    EXPECT_EQ(contentsOf(path("option2.bmp")), contentsOf(path("option.bmp")));
}

TEST_F(Cli, AMalformedSeedFailsAndWritesNothingFromTheEnvironmentAndTheOptionAlike)
{
    writeFile(path("in.bmp"), smallBmp());
    // An invalid hex value in the environment fails with exit 1, and the message names the
    // variable.
    testsupport::setEnvironment("ZANDREL_KEY_SEED", "0xZZ");
    const CliRun fromEnvironment = run({"scramble", path("in.bmp"), path("out.bmp")});
    EXPECT_EQ(fromEnvironment.status, 1);
    EXPECT_NE(fromEnvironment.err.find("ZANDREL_KEY_SEED"), std::string::npos) << fromEnvironment.err;
    // A valid environment seed, so the failures below come only from the option.
    testsupport::setEnvironment("ZANDREL_KEY_SEED", "1");
    // A negative value, 2^32 (one past the largest), 0x with no digits, and a trailing letter.
    for (const char* seed : {"-1", "4294967296", "0x", "12a"}) {
        SCOPED_TRACE(seed);
        const CliRun fromOption = run({"scramble", "--seed", seed, path("in.bmp"), path("out.bmp")});
        EXPECT_EQ(fromOption.status, 1);
        EXPECT_EQ(fromOption.err, "zandrel-cli: --seed takes a number from 0 to 4294967295, decimal or 0x-hex: "
                      + std::string(seed) + "\n");
    }
    // None of the failed runs created out.bmp.
    EXPECT_FALSE(fs::exists(path("out.bmp")));
}

struct FailureCase {
    const char* name;
    std::vector<unsigned char> input;
    const char* inputName;
    // Every "%s" is replaced, because the missing-file text holds the path twice.
    std::string expectedError; // "%s" stands for the input path
};

class CliFailure : public Cli, public testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailure, PrintsTheTextExitsOneAndLeavesTheOutputAlone)
{
    const FailureCase& failure = GetParam();
    // missing.bmp is the only case that writes no input file.
    if (failure.inputName != std::string("missing.bmp"))
        writeFile(path(failure.inputName), failure.input);
    // The output starts out holding "old", so the test can see that a failed run leaves an
    // existing output untouched.
    writeFile(path("out.bmp"), {'o', 'l', 'd'});
    const CliRun result = run({"scramble", path(failure.inputName), path("out.bmp")});
    std::string expected = failure.expectedError;
    for (auto at = expected.find("%s"); at != std::string::npos; at = expected.find("%s"))
        expected.replace(at, 2, path(failure.inputName));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, expected + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(contentsOf(path("out.bmp")), "old");
}

// Returns a copy with one byte changed. The argument is taken by value, so smallBmp's result is
// never changed in place.
std::vector<unsigned char> withByte(std::vector<unsigned char> bytes, std::size_t at, unsigned char value)
{
    bytes[at] = value;
    return bytes;
}

// Byte 0 is the B of the signature. Byte 26 is the low byte of the planes field (14 + 12). Byte 18
// is the low byte of the width (14 + 4), so setting it to 0 gives a width of 0. A name with no
// extension is reported with "." as its extension, and an empty file gets the same text as a
// picture without pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    testing::Values(
        FailureCase{"UnknownExtension", smallBmp(), "in.tif", "zandrel-cli: %s: 拡張子 .tif の画像形式は処理できません"},
        FailureCase{"NoExtension", smallBmp(), "in", "zandrel-cli: %s: 拡張子 . の画像形式は処理できません"},
        FailureCase{"MissingFile", {}, "missing.bmp",
                    "zandrel-cli: %s: ファイル %s は開けません: " + reasonText(std::errc::no_such_file_or_directory)},
        FailureCase{"NotBm", withByte(smallBmp(), 0, 'X'), "in.bmp", "zandrel-cli: %s: ビットマップイメージが不正です"},
        FailureCase{"TwoPlanes", withByte(smallBmp(), 26, 2), "in.bmp", "zandrel-cli: %s: ビットマップイメージが不正です"},
        FailureCase{"ShortHeader", {'B', 'M', 1, 2, 3}, "in.bmp", "zandrel-cli: %s: ストリームからの読み込みエラー"},
        FailureCase{"EmptyPicture", {}, "empty.bmp", "zandrel-cli: %s: 保存する画像がありません。"},
        FailureCase{"NoPixels", withByte(smallBmp(), 18, 0), "in.bmp", "zandrel-cli: %s: 保存する画像がありません。"}),
    [](const auto& info) { return std::string(info.param.name); });

// Missing folders are not created. The error names the path both as the subject and inside the
// library's text.
TEST_F(Cli, AnOutputInAMissingFolderCannotBeCreated)
{
    writeFile(path("in.bmp"), smallBmp());
    const CliRun result = run({"scramble", path("in.bmp"), path("no/such/out.bmp")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zandrel-cli: " + path("no/such/out.bmp") + ": ファイル " + path("no/such/out.bmp")
                              + " を作成できません: " + missingFolderText() + "\n");
}

struct StreamCase {
    const char* name;
    bool inputFromStandardInput;
    bool outputToStandardOutput;
};

// Lets gtest print a case by its name when a test fails.
void PrintTo(const StreamCase& c, std::ostream* out)
{
    *out << c.name;
}

class CliStandardStreams : public Cli, public testing::WithParamInterface<StreamCase> {};

TEST_P(CliStandardStreams, DashIsAPipeEndAndTheBytesAreTheFileRoads)
{
    const StreamCase& c = GetParam();
    // One picture the streaming job takes and one it leaves to the library (8 bits, RLE).
    testsupport::BmpFile rle;
    rle.width = 4;
    rle.height = 2;
    rle.bitCount = 8;
    rle.compression = 1;
    rle.table = {0x010203, 0xC86432};
    rle.coloursUsed = 2;
    rle.pixels = testsupport::toBytes({4, 1, 0, 0, 2, 0, 2, 1, 0, 1});
    // Two rounds: a 33 × 7 24-bit picture whose 99-byte rows are padded to 100, and the compressed
    // one.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        if (i == 0)
            writeFile(path("in.bmp"), pictureBmp(33, 7, 3));
        else
            writeFile(path("in.bmp"), rle.build());
        // The expected bytes come from the library road at the built-in seed, from the same file
        // the program reads.
        const std::string expected = asString(scrambledByTheLibrary(path("in.bmp")));
        RunOptions options;
        if (c.inputFromStandardInput)
            options.standardInput = path("in.bmp");
        if (c.outputToStandardOutput)
            options.standardOutput = path("piped.bmp");
        // Relative names work because run makes the test's folder the program's working folder.
        const CliRun result = run({"scramble", c.inputFromStandardInput ? "-" : "in.bmp",
                                   c.outputToStandardOutput ? "-" : "out.bmp"},
                                  options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // EXPECT_TRUE on == reports a mismatch without printing both whole pictures.
        EXPECT_TRUE(contentsOf(path(c.outputToStandardOutput ? "piped.bmp" : "out.bmp")) == expected);
        // "-" must mean the stream and must never create a file by that name.
        EXPECT_FALSE(fs::exists(path("-"))) << "- was taken as a file name";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CliStandardStreams,
                         testing::Values(StreamCase{"FromStandardInput", true, false},
                                         StreamCase{"ToStandardOutput", false, true},
                                         StreamCase{"BothWays", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, AnEmptyStandardInputSavesNothing)
{
    writeFile(path("empty"), std::vector<unsigned char>{});
    // The output starts out as "old". An empty stream is a failure that names "-" and leaves this
    // file as it was.
    writeFile(path("out.bmp"), std::vector<unsigned char>{'o', 'l', 'd'});
    RunOptions options;
    options.standardInput = path("empty");
    const CliRun result = run({"scramble", "-", "out.bmp"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zandrel-cli: -: 保存する画像がありません。\n");
    EXPECT_EQ(contentsOf(path("out.bmp")), "old");
}

TEST_F(Cli, APictureIsNotWrittenToATerminal)
{
    const testsupport::TerminalDevice terminal;
    // Without a terminal device, the test stops here.
    ASSERT_FALSE(terminal.path().empty());
    writeFile(path("in.bmp"), smallBmp());
    RunOptions options;
    options.standardOutput = terminal.path();
    // With "-" as the output, standard output goes to the terminal, which is refused with exit 1.
    const CliRun result = run({"scramble", "in.bmp", "-"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zandrel-cli: -: standard output is a terminal; a picture is not shown there: "
                          "redirect it to a file or a pipe, or give an OUTPUT name\n");
}

struct OtherNamesCase {
    const char* name;
    int otherNames;
    bool intoFolder;
    bool quiet;
};

class CliOtherNames : public Cli, public testing::WithParamInterface<OtherNamesCase> {};

// A save puts a new file under the name: the file's other names (hard links) keep the old
// picture, and the program says so unless told to be quiet.
TEST_P(CliOtherNames, ASaveOverAFileWithOtherNamesSaysTheyKeepTheOldPicture)
{
    const OtherNamesCase& c = GetParam();
    fs::create_directory(m_folder / "out");
    writeFile(path("in.bmp"), smallBmp());
    const fs::path target = m_folder / "out" / "in.bmp";
    // The target starts out as "old", and the hard links below share that content.
    writeFile(target, std::vector<unsigned char>{'o', 'l', 'd'});
    // Adds 0, 1 or 2 extra names for the target file.
    for (int i = 0; i < c.otherNames; ++i)
        fs::create_hard_link(target, m_folder / ("kept" + std::to_string(i) + ".bmp"));

    std::vector<std::string> args = {"scramble"};
    if (c.quiet)
        args.push_back("--quiet");
    // Folder form or pair form. The pair output is spelt with the system's separator, so the
    // note's path text matches.
    if (c.intoFolder)
        args.insert(args.end(), {"-o", "out", "in.bmp"});
    else
        args.insert(args.end(), {"in.bmp", inFolder("out", "in.bmp")});
    const CliRun result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string note;
    // The note is singular for one other name and plural for two. Quiet, or no other names, gives
    // an empty stderr.
    if (!c.quiet && c.otherNames == 1)
        note = "zandrel-cli: " + inFolder("out", "in.bmp")
            + ": note: saved as a new file; its 1 other name (hard link) keeps the old picture\n";
    if (!c.quiet && c.otherNames == 2)
        note = "zandrel-cli: " + inFolder("out", "in.bmp")
            + ": note: saved as a new file; its 2 other names (hard links) keep the old picture\n";
    EXPECT_EQ(result.err, note);
    // The name that was written to holds the scrambled picture, while every hard link still reads
    // "old".
    EXPECT_EQ(contentsOf(target), asString(scrambledByTheLibrary(path("in.bmp"))));
    for (int i = 0; i < c.otherNames; ++i)
        EXPECT_EQ(contentsOf(m_folder / ("kept" + std::to_string(i) + ".bmp")), "old");
}

INSTANTIATE_TEST_SUITE_P(Cases, CliOtherNames,
                         testing::Values(OtherNamesCase{"None", 0, false, false},
                                         OtherNamesCase{"One", 1, false, false},
                                         OtherNamesCase{"TwoIntoAFolder", 2, true, false},
                                         OtherNamesCase{"OneQuiet", 1, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, AFileNamedDashIsReachedAsDotSlashDash)
{
    writeFile(path("in.bmp"), smallBmp());
    // "./-" is a file path, not the stream, so a file named "-" is written.
    const CliRun result = run({"scramble", "in.bmp", "./-"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(contentsOf(path("-")), asString(scrambledByTheLibrary(path("in.bmp"))));
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

class CliUsage : public Cli, public testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, BadUsageExitsTwoWithTheUsageOnStderr)
{
    // Each case must exit 2 with the usage on stderr and print nothing on stdout.
    const CliRun result = run(GetParam().args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("usage: zandrel-cli scramble"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, CliUsage,
                         testing::Values(UsageCase{"Nothing", {}}, UsageCase{"UnknownCommand", {"hide", "a", "b"}},
                                         UsageCase{"OneOperand", {"scramble", "a.bmp"}},
                                         UsageCase{"ThreeOperands", {"scramble", "a.bmp", "b.bmp", "c.bmp"}},
                                         UsageCase{"UnknownOption", {"scramble", "--frobnicate", "a.bmp", "b.bmp"}},
                                         UsageCase{"SeedWithoutValue", {"scramble", "a.bmp", "b.bmp", "--seed"}},
                                         UsageCase{"FolderWithoutName", {"scramble", "a.bmp", "-o"}},
                                         UsageCase{"FolderWithoutFiles", {"scramble", "-o", "out"}},
                                         UsageCase{"InPlaceWithoutFiles", {"scramble", "--in-place"}},
                                         UsageCase{"FolderAndInPlace", {"scramble", "-o", "out", "--in-place", "a.bmp"}},
                                         UsageCase{"JobsNotANumber", {"scramble", "-j", "two", "-o", "out", "a.bmp"}},
                                         UsageCase{"TooManyJobs", {"scramble", "--jobs=100000", "-o", "out", "a.bmp"}},
                                         UsageCase{"InPlaceWithValue", {"scramble", "--in-place=yes", "a.bmp"}},
                                         UsageCase{"UnknownShortOption", {"scramble", "-qx", "a.bmp", "b.bmp"}},
                                         UsageCase{"StandardInputInABatch", {"scramble", "-o", "out", "a.bmp", "-"}},
                                         UsageCase{"StandardOutputAsAFolder", {"scramble", "-o", "-", "a.bmp"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, HelpGoesToStdoutAndExitsZero)
{
    // --help and -h, with or without the command, and also -h combined with -q as -qh.
    for (const auto& args : {std::vector<std::string>{"--help"}, {"-h"}, {"scramble", "--help"}, {"scramble", "-qh"}}) {
        SCOPED_TRACE(args.back());
        const CliRun result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find("zandrel-cli scramble"), std::string::npos);
        EXPECT_NE(result.out.find("--in-place"), std::string::npos);
        EXPECT_NE(result.out.find("examples:"), std::string::npos);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(Cli, HelpAndVersionThatCannotBeWrittenOnAFullDiskFail)
{
    for (const char* option : {"--help", "--version"}) {
        RunOptions options;
        // Writes to /dev/full fail with no space left, so help and version must notice the failed
        // write and exit 1.
        options.standardOutput = "/dev/full";
        const CliRun result = run({option}, options);
        EXPECT_EQ(result.status, 1) << option;
        EXPECT_EQ(result.err, "zandrel-cli: -: ストリームへの書き込みエラー: " + reasonText(std::errc::no_space_on_device) + "\n");
    }
}

TEST_F(Cli, VersionGoesToStdoutAndExitsZero)
{
    for (const auto& args : {std::vector<std::string>{"--version"}, {"scramble", "--version"}}) {
        const CliRun result = run(args);
        EXPECT_EQ(result.status, 0);
        // The version text is compared exactly, including the licence lines.
        EXPECT_EQ(result.out, "zandrel-cli 1.0.0\n"
                              "Copyright (c) The Zandrel developers\n"
                              "Licence MIT: free to use, copy, change and share; there is no warranty.\n");
        EXPECT_EQ(result.err, "");
    }
}

} // namespace
