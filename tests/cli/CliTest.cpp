// zandrel-cli as scripts see it: exit statuses, what lands on stdout and stderr, and the
// files it writes or leaves alone.

#include "picture/FileIo.h"
#include "picture/TBitmap.h"
#include "scrambler/KeyStream.h"
#include "scrambler/ScramblePicture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Run {
    int status = -1;
    std::string out;
    std::string err;
};

std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const fs::path& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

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

class Cli : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zandrel-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        unsetenv("ZANDREL_KEY_SEED");
    }
    void TearDown() override
    {
        unsetenv("ZANDREL_KEY_SEED");
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    Run run(std::vector<std::string> args)
    {
        const fs::path outFile = m_folder / ".stdout";
        const fs::path errFile = m_folder / ".stderr";
        const std::string program = std::string(ZANDREL_BIN_DIR) + "/zandrel-cli";
        args.insert(args.begin(), program);
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Run result;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = contentsOf(outFile);
        result.err = contentsOf(errFile);
        fs::remove(outFile);
        fs::remove(errFile);
        return result;
    }

    std::string path(const std::string& name) const { return (m_folder / name).string(); }

    fs::path m_folder;
};

// What the window's road makes of a file: read, 32 bits, scramble, write.
std::vector<std::byte> scrambledByTheLibrary(const fs::path& input, std::uint32_t seed)
{
    picture::TBitmap bitmap;
    bitmap.LoadFromFile(input);
    bitmap.SetDepth32();
    scrambler::ScramblePicture(bitmap.Pixels(), seed);
    return bitmap.WriteBmp();
}

std::string asString(const std::vector<std::byte>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST_F(Cli, ScrambleWritesWhatTheLibraryWritesAndPrintsNothing)
{
    writeBytes(path("in.bmp"), smallBmp());
    const Run result = run({"scramble", path("in.bmp"), path("out.bmp")});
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
    const Run result = run({"scramble", path("in.bmp"), path("out.bmp")});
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
    const Run result = run({"scramble", path(failure.inputName), path("out.bmp")});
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
    const Run result = run({"scramble", path("in.bmp"), path("no/such/out.bmp")});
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
    const Run result = run(GetParam().args);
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
                                         UsageCase{"MalformedSeed", {"scramble", "--seed", "-1", "a.bmp", "b.bmp"}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Cli, HelpGoesToStdoutAndExitsZero)
{
    const Run result = run({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("zandrel-cli scramble"), std::string::npos);
    EXPECT_EQ(result.err, "");
}

} // namespace
