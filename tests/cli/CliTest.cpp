// zandrel-cli as scripts see it: exit statuses, what lands on stdout and stderr, and the
// files it writes or leaves alone.

#include "CliHarness.h"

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
    std::vector<unsigned char> bmp = {
        'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, // file header: size 78, pixels at 54
        40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,           // info header: 40 bytes, 3 x 2
        1, 0, 24, 0, 0, 0, 0, 0, 24, 0, 0, 0,          // planes 1, 24 bits, plain, 24 bytes
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // resolutions, colour counts
    };
    for (int i = 0; i < 2 * 12; ++i)
        bmp.push_back(static_cast<unsigned char>(i % 12 < 9 ? 17 * i + 3 : 0));
    return bmp;
}

using Cli = CliFolder;

TEST_F(Cli, ScrambleWritesWhatTheLibraryWritesAndPrintsNothing)
{
    writeBytes(path("in.bmp"), smallBmp());
    const CliRun result = run({"scramble", path("in.bmp"), path("out.bmp")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(contentsOf(path("out.bmp")), asString(scrambledByTheLibrary(path("in.bmp"), scrambler::KeySeed)));
    EXPECT_EQ(contentsOf(path("out.bmp")).size(), 54u + 4 * 3 * 2);
}

TEST_F(Cli, ScramblingTheOutputAgainGivesTheFirstPicturesPixels)
{
    writeBytes(path("in.BMP"), smallBmp());
    ASSERT_EQ(run({"scramble", path("in.BMP"), path("hidden.bmp")}).status, 0);
    ASSERT_EQ(run({"scramble", path("hidden.bmp"), path("back.bmp")}).status, 0);
    picture::TBitmap original;
    original.LoadFromFile(path("in.BMP"));
    original.SetDepth32();
    EXPECT_EQ(contentsOf(path("back.bmp")), asString(original.WriteBmp()));
}

TEST_F(Cli, TheSeedOptionBeatsTheEnvironmentWhichBeatsTheBuiltInSeed)
{
    writeBytes(path("in.bmp"), smallBmp());
    setenv("ZANDREL_KEY_SEED", "1234", 1);
    ASSERT_EQ(run({"scramble", path("in.bmp"), path("env.bmp")}).status, 0);
    ASSERT_EQ(run({"scramble", "--seed", "0x99", path("in.bmp"), path("option.bmp")}).status, 0);
    ASSERT_EQ(run({"scramble", "--seed=153", path("in.bmp"), path("option2.bmp")}).status, 0);
    EXPECT_EQ(contentsOf(path("env.bmp")), asString(scrambledByTheLibrary(path("in.bmp"), 1234)));
    EXPECT_EQ(contentsOf(path("option.bmp")), asString(scrambledByTheLibrary(path("in.bmp"), 0x99)));
    EXPECT_EQ(contentsOf(path("option2.bmp")), contentsOf(path("option.bmp")));
}

TEST_F(Cli, AMalformedSeedInTheEnvironmentFailsAndWritesNothing)
{
    writeBytes(path("in.bmp"), smallBmp());
    setenv("ZANDREL_KEY_SEED", "0xZZ", 1);
    const CliRun result = run({"scramble", path("in.bmp"), path("out.bmp")});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("ZANDREL_KEY_SEED"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(path("out.bmp")));
}

struct FailureCase {
    const char* name;
    std::vector<unsigned char> input;
    const char* inputName;
    std::string expectedError; // "%s" stands for the input path
};

class CliFailure : public Cli, public testing::WithParamInterface<FailureCase> {};

TEST_P(CliFailure, PrintsTheTextExitsOneAndLeavesTheOutputAlone)
{
    const FailureCase& failure = GetParam();
    if (!failure.input.empty())
        writeBytes(path(failure.inputName), failure.input);
    writeBytes(path("out.bmp"), {'o', 'l', 'd'});
    const CliRun result = run({"scramble", path(failure.inputName), path("out.bmp")});
    std::string expected = failure.expectedError;
    if (auto at = expected.find("%s"); at != std::string::npos)
        expected.replace(at, 2, path(failure.inputName));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, expected + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(contentsOf(path("out.bmp")), "old");
}

std::vector<unsigned char> withByte(std::vector<unsigned char> bytes, std::size_t at, unsigned char value)
{
    bytes[at] = value;
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailure,
    testing::Values(
        FailureCase{"UnknownExtension", smallBmp(), "in.png", "拡張子 .png の画像形式は処理できません."},
        FailureCase{"NoExtension", smallBmp(), "in", "拡張子 . の画像形式は処理できません."},
        FailureCase{"MissingFile", {}, "missing.bmp", "ファイル %s は開けません."},
        FailureCase{"NotBm", withByte(smallBmp(), 0, 'X'), "in.bmp", "ビットマップイメージが不正です."},
        FailureCase{"TwoPlanes", withByte(smallBmp(), 26, 2), "in.bmp", "ビットマップイメージが不正です."},
        FailureCase{"ShortHeader", {'B', 'M', 1, 2, 3}, "in.bmp", "ストリームからの読み込みエラー."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, AnOutputInAMissingFolderCannotBeCreated)
{
    writeBytes(path("in.bmp"), smallBmp());
    const CliRun result = run({"scramble", path("in.bmp"), path("no/such/out.bmp")});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "ファイル " + path("no/such/out.bmp") + " を作成できません.\n");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

class CliUsage : public Cli, public testing::WithParamInterface<UsageCase> {};

TEST_P(CliUsage, BadUsageExitsTwoWithTheUsageOnStderr)
{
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
                                         UsageCase{"MalformedSeed", {"scramble", "--seed", "-1", "a.bmp", "b.bmp"}},
                                         UsageCase{"FolderWithoutName", {"scramble", "a.bmp", "-o"}},
                                         UsageCase{"FolderWithoutFiles", {"scramble", "-o", "out"}},
                                         UsageCase{"InPlaceWithoutFiles", {"scramble", "--in-place"}},
                                         UsageCase{"FolderAndInPlace", {"scramble", "-o", "out", "--in-place", "a.bmp"}},
                                         UsageCase{"JobsNotANumber", {"scramble", "-j", "two", "-o", "out", "a.bmp"}},
                                         UsageCase{"TooManyJobs", {"scramble", "--jobs=100000", "-o", "out", "a.bmp"}},
                                         UsageCase{"InPlaceWithValue", {"scramble", "--in-place=yes", "a.bmp"}},
                                         UsageCase{"UnknownShortOption", {"scramble", "-qx", "a.bmp", "b.bmp"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, HelpGoesToStdoutAndExitsZero)
{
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

TEST_F(Cli, VersionGoesToStdoutAndExitsZero)
{
    for (const auto& args : {std::vector<std::string>{"--version"}, {"scramble", "--version"}}) {
        const CliRun result = run(args);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "zandrel-cli 1.0.0\n"
                              "Copyright (c) The Zandrel developers\n"
                              "Licence MIT: free to use, copy, change and share; there is no warranty.\n");
        EXPECT_EQ(result.err, "");
    }
}

} // namespace
