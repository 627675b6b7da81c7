// zandrel-cli with the names users give files: Japanese names in Japanese folders, long
// paths, and a target the user made read-only. The same on every system: a result is
// pinned by its SHA-256, so the Windows build is held to the bytes the Linux build writes.

#include "CliHarness.h"

#include "picture/PathText.h"
#include "support/Sha256.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace {

using namespace clitest;

using FileNames = CliFolder;

// What the Linux build writes for pictureBmp(13, 7, 5) with the built-in seed.
constexpr const char* ScrambledPictureSha256 = "61ce17198a339700073e7e803c487c3614593d5823457694b88ce446a985fec0";

std::string sha256Of(const std::string& bytes)
{
    return testsupport::Sha256Hex(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

fs::path utf8(const std::string& text)
{
    return picture::PathFromUtf8(text);
}

TEST_F(FileNames, AJapaneseNameIsScrambledOverAnExistingJapaneseNamedFileAndNothingIsLeft)
{
    const fs::path folder = m_folder / utf8("画像フォルダ");
    fs::create_directory(folder);
    writeFile(folder / utf8("猫の写真.bmp"), pictureBmp(13, 7, 5));
    writeFile(folder / utf8("結果.bmp"), std::vector<unsigned char>{'o', 'l', 'd'});

    const CliRun result = run({"scramble", "画像フォルダ/猫の写真.bmp", "画像フォルダ/結果.bmp"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string written = contentsOf(folder / utf8("結果.bmp"));
    EXPECT_EQ(sha256Of(written), ScrambledPictureSha256);
    EXPECT_TRUE(written == asString(scrambledByTheLibrary(folder / utf8("猫の写真.bmp"))));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"猫の写真.bmp", "結果.bmp"}));
}

TEST_F(FileNames, AJapaneseNameThatCannotBeReadIsNamedInTheMessage)
{
    const CliRun result = run({"scramble", "無い写真.bmp", "結果.bmp"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zandrel-cli: 無い写真.bmp: ファイル 無い写真.bmp は開けません: "
                              + reasonText(std::errc::no_such_file_or_directory) + "\n");
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string>{});
}

// Paths of `length` characters: 200, and past the 260 a plain Windows path may have.
class LongPaths : public CliFolder, public testing::WithParamInterface<std::size_t> {};

TEST_P(LongPaths, AreReadAndWrittenWhole)
{
    const std::size_t length = GetParam();
    // Folders of 100 characters while more than one and a file name are missing, then a
    // file name that makes up the rest.
    fs::path folder = m_folder;
    while (length - picture::Utf8Path(folder).size() > 1 + 100 + 1 + 20)
        folder /= std::string(100, 'd');
    const std::string name = std::string(length - picture::Utf8Path(folder).size() - 1 - 4, 'n') + ".bmp";
    const fs::path output = folder / name;
    ASSERT_EQ(picture::Utf8Path(output).size(), length);
    fs::create_directories(folder);
    const fs::path input = folder / "in.bmp";
    writeFile(input, pictureBmp(13, 7, 5));
    writeFile(output, std::vector<unsigned char>{'o', 'l', 'd'});

    const CliRun result = run({"scramble", picture::Utf8Path(input), picture::Utf8Path(output)});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(sha256Of(contentsOf(output)), ScrambledPictureSha256);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"in.bmp", name}));
}

INSTANTIATE_TEST_SUITE_P(Characters, LongPaths, testing::Values(std::size_t(200), std::size_t(300)));

TEST_F(FileNames, AReadOnlyTargetIsRefusedAndKept)
{
    if (testsupport::ignoresFilePermissions())
        GTEST_SKIP() << "this process writes read-only files (root)";
    writeFile(m_folder / "in.bmp", pictureBmp(13, 7, 5));
    writeFile(m_folder / "out.bmp", std::vector<unsigned char>{'o', 'l', 'd'});
    const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    fs::permissions(m_folder / "out.bmp", writable, fs::perm_options::remove);

    const CliRun result = run({"scramble", "in.bmp", "out.bmp"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zandrel-cli: out.bmp: ファイル out.bmp を作成できません: "
                              + reasonText(std::errc::permission_denied) + "\n");
    EXPECT_EQ(contentsOf(m_folder / "out.bmp"), "old");
    EXPECT_EQ(namesIn(m_folder), (std::vector<std::string>{"in.bmp", "out.bmp"}));
    // A read-only file cannot be removed on Windows, nor the folder around it.
    fs::permissions(m_folder / "out.bmp", fs::perms::owner_write, fs::perm_options::add);
}

} // namespace
