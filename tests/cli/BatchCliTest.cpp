// zandrel-cli on many files, as a script runs it: where each result lands, what a failing
// or refused file prints, and that every file is replaced whole or not at all.

#include "CliHarness.h"
#include "support/BmpBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;
using namespace clitest;

// Splits on newlines with getline, so a trailing newline adds no empty last line: "a\nb\n" gives
// {"a", "b"}.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each test starts with four pictures, one of them in sub and one whose name begins with a dash,
// and an empty out folder; m_scrambled holds what the library makes of each original, taken before
// any run can change them.
class Batch : public CliFolder {
protected:
    void SetUp() override
    {
        CliFolder::SetUp();
        fs::create_directories(m_folder / "sub");
        fs::create_directories(m_folder / "out");
        writeFile(m_folder / "a.bmp", pictureBmp(5, 3, 1));
        writeFile(m_folder / "b.bmp", pictureBmp(4, 4, 2));
        writeFile(m_folder / "sub" / "c.bmp", pictureBmp(3, 2, 3));
        writeFile(m_folder / "-d.bmp", pictureBmp(2, 2, 4));
        // The same relative names serve as paths under m_folder and as keys of m_scrambled.
        for (const char* name : {"a.bmp", "b.bmp", "sub/c.bmp", "-d.bmp"})
            m_scrambled[name] = asString(scrambledByTheLibrary(m_folder / name));
    }
    std::map<std::string, std::string> m_scrambled; // input name -> what the library makes of it
};

// One command line and the files it must produce; seed defaults to scrambler::KeySeed, so a case
// without --seed checks that the CLI scrambles with that key.
struct FormCase {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> outputs; // output -> the input it holds, scrambled
    std::uint32_t seed = scrambler::KeySeed;
};

// Lets gtest print a case by its name alone instead of dumping its fields.
void PrintTo(const FormCase& c, std::ostream* out)
{
    *out << c.name;
}

class BatchForms : public Batch, public testing::WithParamInterface<FormCase> {};

// Checks that each listed output holds the library's scramble of its input, that out holds nothing
// else, that unlisted inputs keep their bytes, and that the top folder gains no entry.
TEST_P(BatchForms, PutEveryResultWhereTheFormSaysAndNothingElse)
{
    const FormCase& c = GetParam();
    // Taken before the run because the in-place cases overwrite these very files.
    std::map<std::string, std::string> before;
    for (const char* name : {"a.bmp", "b.bmp", "sub/c.bmp", "-d.bmp"})
        before[name] = contentsOf(m_folder / name);

    // Computed before the run for the same reason: in-place cases replace the input that the
    // expectation is built from.
    std::map<std::string, std::string> expected;
    for (const auto& [output, input] : c.outputs)
        expected[output] = asString(scrambledByTheLibrary(m_folder / input, c.seed));

    const CliRun result = run(c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");

    std::vector<std::string> expectedInOut;
    for (const auto& [output, input] : c.outputs) {
        SCOPED_TRACE(output);
        EXPECT_TRUE(contentsOf(m_folder / output) == expected[output]) << "not the scrambled " << input;
        // Outputs under out/ are reduced to their names there: "out/c.bmp" gives "c.bmp"; in-place
        // cases collect none, so out must stay empty.
        if (output.starts_with("out/"))
            expectedInOut.push_back(output.substr(4));
    }
    std::sort(expectedInOut.begin(), expectedInOut.end());
    EXPECT_EQ(namesIn(m_folder / "out"), expectedInOut);
    for (const auto& [name, bytes] : before) {
        // An in-place output is its own input and is checked above, so only the files no case
        // writes must keep their bytes.
        if (!c.outputs.contains(name)) {
            EXPECT_TRUE(contentsOf(m_folder / name) == bytes) << name << " changed";
        }
    }
    EXPECT_EQ(namesIn(m_folder), (std::vector<std::string>{"-d.bmp", "a.bmp", "b.bmp", "out", "sub"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchForms,
    testing::Values(
        FormCase{"IntoAFolder",
                 {"scramble", "-o", "out", "a.bmp", "b.bmp", "sub/c.bmp"},
                 {{"out/a.bmp", "a.bmp"}, {"out/b.bmp", "b.bmp"}, {"out/c.bmp", "sub/c.bmp"}}},
        FormCase{"FolderNamedAfterTheFiles", {"scramble", "a.bmp", "sub/c.bmp", "--output-dir=out/"},
                 {{"out/a.bmp", "a.bmp"}, {"out/c.bmp", "sub/c.bmp"}}},
        FormCase{"OneAtATimeQuietly", {"scramble", "-qj1", "-oout", "b.bmp", "a.bmp"},
                 {{"out/a.bmp", "a.bmp"}, {"out/b.bmp", "b.bmp"}}},
        FormCase{"MoreJobsThanFiles", {"scramble", "--jobs", "64", "-o", "out", "sub/c.bmp"},
                 {{"out/c.bmp", "sub/c.bmp"}}},
        FormCase{"ANameThatLooksLikeAnOption", {"scramble", "-o", "out", "--", "-d.bmp"}, {{"out/-d.bmp", "-d.bmp"}}},
        FormCase{"InPlace", {"scramble", "--in-place", "a.bmp", "sub/c.bmp"},
                 {{"a.bmp", "a.bmp"}, {"sub/c.bmp", "sub/c.bmp"}}},
        FormCase{"InPlaceWithASeed", {"scramble", "-i", "--seed", "0x77", "b.bmp"}, {{"b.bmp", "b.bmp"}}, 0x77}),
    [](const auto& info) { return std::string(info.param.name); });

// With -j1 the errors come in argument order; bad.bmp fails to read and missing.bmp fails to open,
// yet a.bmp and b.bmp are still written and the failure count covers all four.
TEST_F(Batch, AFailingFileIsReportedByNameAndTheRestAreDone)
{
    writeFile(m_folder / "bad.bmp", std::vector<unsigned char>{'X', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    writeFile(m_folder / "out" / "bad.bmp", std::vector<unsigned char>{'o', 'l', 'd'});
    const CliRun result = run({"scramble", "-j1", "-o", "out", "a.bmp", "bad.bmp", "missing.bmp", "b.bmp"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "zandrel-cli: bad.bmp: ビットマップイメージが不正です\n"
                          "zandrel-cli: missing.bmp: ファイル missing.bmp は開けません: "
                              + reasonText(std::errc::no_such_file_or_directory) + "\n"
                          "zandrel-cli: 2 of 4 files failed\n");
    EXPECT_TRUE(contentsOf(m_folder / "out" / "a.bmp") == m_scrambled["a.bmp"]);
    EXPECT_TRUE(contentsOf(m_folder / "out" / "b.bmp") == m_scrambled["b.bmp"]);
    // A failed input leaves an existing output of the same name untouched.
    EXPECT_EQ(contentsOf(m_folder / "out" / "bad.bmp"), "old");
    EXPECT_EQ(namesIn(m_folder / "out"), (std::vector<std::string>{"a.bmp", "b.bmp", "bad.bmp"}));
}

// Without -j1 the failures may print in any order, hence the sort; --quiet drops the count line
// but not the failures.
TEST_F(Batch, QuietKeepsTheFailuresButNotTheCount)
{
    writeFile(m_folder / "bad.bmp", std::vector<unsigned char>{'B', 'M', 1});
    const CliRun result = run({"scramble", "--quiet", "-o", "out", "bad.bmp", "a.bmp", "nothing.tif"});
    EXPECT_EQ(result.status, 1);
    std::vector<std::string> lines = linesOf(result.err);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"zandrel-cli: bad.bmp: ストリームからの読み込みエラー",
                                               "zandrel-cli: nothing.tif: 拡張子 .tif の画像形式は処理できません"}));
    EXPECT_TRUE(contentsOf(m_folder / "out" / "a.bmp") == m_scrambled["a.bmp"]);
}

// A single file still gets its name in front of the error and the count line "1 of 1".
TEST_F(Batch, ABatchOfOneFileStillNamesIt)
{
    const CliRun result = run({"scramble", "-o", "out", "missing.bmp"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zandrel-cli: missing.bmp: ファイル missing.bmp は開けません: "
                              + reasonText(std::errc::no_such_file_or_directory) + "\nzandrel-cli: 1 of 1 files failed\n");
}

// A missing name and a regular file are both refused as output folders before any input is
// touched: no count line, no new names, out stays empty.
TEST_F(Batch, AnOutputFolderThatIsNotOneStopsBeforeAnyFile)
{
    for (const char* folder : {"nowhere", "a.bmp"}) {
        SCOPED_TRACE(folder);
        const CliRun result = run({"scramble", "-o", folder, "b.bmp"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "zandrel-cli: " + std::string(folder) + " is not a folder\n");
    }
    EXPECT_EQ(namesIn(m_folder), (std::vector<std::string>{"-d.bmp", "a.bmp", "b.bmp", "out", "sub"}));
    EXPECT_TRUE(namesIn(m_folder / "out").empty());
}

// a.bmp and sub/a.bmp would both land at out/a.bmp, so both are refused, each naming the other,
// while b.bmp is still written.
TEST_F(Batch, InputsThatWouldShareAnOutputAreRefusedAndTheRestAreDone)
{
    writeFile(m_folder / "sub" / "a.bmp", pictureBmp(6, 1, 9));
    const CliRun result = run({"scramble", "-o", "out", "a.bmp", "b.bmp", "sub/a.bmp"});
    EXPECT_EQ(result.status, 1);
    const std::string output = inFolder("out", "a.bmp");
    EXPECT_EQ(result.err, "zandrel-cli: a.bmp: its output " + output + " would also be the output of sub/a.bmp\n"
                          "zandrel-cli: sub/a.bmp: its output " + output + " would also be the output of a.bmp\n"
                          "zandrel-cli: 2 of 3 files failed\n");
    EXPECT_EQ(namesIn(m_folder / "out"), std::vector<std::string>{"b.bmp"});
}

// Through the symlink and the sub/.. detour all three spellings reach a.bmp; each is refused,
// citing another spelling of it, so a.bmp is never scrambled twice and the link stays a link.
TEST_F(Batch, OneFileUnderSeveralSpellingsIsNotScrambledTwiceInPlace)
{
    fs::create_symlink("a.bmp", m_folder / "link.bmp");
    const std::string original = contentsOf(m_folder / "a.bmp");
    const CliRun result = run({"scramble", "--in-place", "a.bmp", "b.bmp", "./a.bmp", "sub/../link.bmp"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zandrel-cli: a.bmp: it is given more than once, also as ./a.bmp\n"
                          "zandrel-cli: ./a.bmp: it is given more than once, also as a.bmp\n"
                          "zandrel-cli: sub/../link.bmp: it is given more than once, also as a.bmp\n"
                          "zandrel-cli: 3 of 4 files failed\n");
    EXPECT_TRUE(contentsOf(m_folder / "a.bmp") == original);
    EXPECT_TRUE(contentsOf(m_folder / "b.bmp") == m_scrambled["b.bmp"]);
    EXPECT_TRUE(fs::is_symlink(m_folder / "link.bmp"));
}

// Without --in-place, an output that is the input itself is refused, whether it is the same name,
// a hard link to the same file, or the input's own folder given to -o.
TEST_F(Batch, NoOutputIsWrittenOverItsInputWithoutInPlace)
{
    const std::string original = contentsOf(m_folder / "a.bmp");
    fs::create_hard_link(m_folder / "a.bmp", m_folder / "out" / "hard.bmp");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"scramble", "a.bmp", "./a.bmp"},
         "zandrel-cli: a.bmp: the output ./a.bmp is the input itself; --in-place replaces a file by its result\n"},
        {{"scramble", "out/hard.bmp", "a.bmp"},
         "zandrel-cli: out/hard.bmp: the output a.bmp is the input itself; --in-place replaces a file by its "
         "result\n"},
        {{"scramble", "-o", ".", "a.bmp"},
         "zandrel-cli: a.bmp: its output " + inFolder(".", "a.bmp") + " is the file itself; --in-place replaces a file by its "
         "result\n"
         "zandrel-cli: 1 of 1 files failed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const CliRun result = run(c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        // Checked after every case, so no form overwrote the input.
        EXPECT_TRUE(contentsOf(m_folder / "a.bmp") == original);
    }
}

// An unusual mode and a hard link show how in-place works: the scrambled file takes the name as a
// new file with the same mode, while the other link still holds the original.
TEST_F(Batch, InPlaceReplacesEachFileWholeAndTwiceGivesThePicturesBack)
{
    const std::string original = contentsOf(m_folder / "a.bmp");
    // Octal 0604: the owner reads and writes, others only read.
    fs::permissions(m_folder / "a.bmp", fs::perms(0604));
    const fs::perms mode = fs::status(m_folder / "a.bmp").permissions();
    fs::create_hard_link(m_folder / "a.bmp", m_folder / "sub" / "kept.bmp");
    ASSERT_EQ(run({"scramble", "-i", "a.bmp"}).status, 0);
    EXPECT_TRUE(contentsOf(m_folder / "a.bmp") == m_scrambled["a.bmp"]);
    // A new file took the name; the old one is untouched under its other name.
    EXPECT_TRUE(contentsOf(m_folder / "sub" / "kept.bmp") == original);
    EXPECT_EQ(fs::status(m_folder / "a.bmp").permissions(), mode);

    // Scrambling a second time gives back the original picture, compared as the library writes it
    // at 32 bits rather than as the original bytes.
    ASSERT_EQ(run({"scramble", "-i", "a.bmp"}).status, 0);
    picture::TBitmap back;
    back.LoadFromFile(m_folder / "sub" / "kept.bmp");
    back.SetDepth32();
    EXPECT_TRUE(contentsOf(m_folder / "a.bmp") == asString(back.WriteBmp()));
}

// The small file is done, the big one fails for lack of space, keeps its old bytes, and no
// temporary is left on the disk.
TEST_F(Batch, InPlaceOnAFullDiskKeepsTheOldFileAndLeavesNoTemporary)
{
    const fs::path disk = m_folder / "disk";
    if (!mountSmallDisk(disk, "size=256k"))
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    // 120 KB in; 160 KB out does not fit beside it.
    writeFile(disk / "big.bmp", pictureBmp(200, 200, 5));
    writeFile(disk / "small.bmp", pictureBmp(2, 2, 6));
    const std::string big = contentsOf(disk / "big.bmp");
    const std::string smallScrambled = asString(scrambledByTheLibrary(disk / "small.bmp"));

    // With -j1 the small file is done first, while there is still room for it.
    const CliRun result = run({"scramble", "-j1", "--in-place", "disk/small.bmp", "disk/big.bmp"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zandrel-cli: disk/big.bmp: ストリームへの書き込みエラー: "
                              + reasonText(std::errc::no_space_on_device) + "\nzandrel-cli: 1 of 2 files failed\n");
    EXPECT_TRUE(contentsOf(disk / "big.bmp") == big);
    EXPECT_TRUE(contentsOf(disk / "small.bmp") == smallScrambled);
    EXPECT_EQ(namesIn(disk), (std::vector<std::string>{"big.bmp", "small.bmp"}));
}

TEST_F(Batch, EveryKindOfFileComesOutAsTheLibraryWritesIt)
{
    // Some of these the streaming job takes, the rest go the library's way; the bytes
    // must not tell which.
    std::map<std::string, std::vector<std::byte>> files;
    testsupport::BmpFile file;
    file.width = 3;
    file.height = -2;
    file.bitCount = 32;
    // Three pixels at four bytes each fill a row with no padding: 24 bytes for two rows, stored
    // top first since the height is negative.
    file.pixels = testsupport::toBytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                        23, 24});
    files["top-down-32.bmp"] = file.build();
    // Resets every field to its default so that nothing of the previous picture carries into the
    // next.
    file = {};
    file.width = 4;
    file.height = 2;
    file.bitCount = 8;
    file.compression = 1;
    file.table = {0x112233, 0x445566, 0x778899};
    file.coloursUsed = 3;
    file.pixels = testsupport::toBytes({4, 1, 0, 0, 2, 2, 2, 0, 0, 1});
    files["run-length.bmp"] = file.build();
    file = {};
    file.headerSize = 12;
    file.width = 2;
    file.height = 2;
    file.bitCount = 4;
    // A core header declares no count: the table has all 16 entries.
    file.table = {0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Two 4-bit pixels fill one byte, and each row is padded to four bytes: eight bytes for two
    // rows.
    file.pixels = testsupport::toBytes({0x01, 0, 0, 0, 0x23, 0, 0, 0});
    files["core-4.bmp"] = file.build();

    std::vector<std::string> args = {"scramble", "-o", "out"};
    for (const auto& [name, bytes] : files) {
        writeFile(m_folder / name, bytes);
        args.push_back(name);
    }
    // An empty picture, which the window would not save either, among them.
    writeFile(m_folder / "empty.bmp", std::vector<std::byte>{});
    args.push_back("empty.bmp");
    // Three good files and one empty one in one batch, so the count reads "1 of 4".
    const CliRun result = run(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zandrel-cli: empty.bmp: 保存する画像がありません。\nzandrel-cli: 1 of 4 files failed\n");
    // Each output must match the library's own scramble of that file, whichever path produced it.
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(contentsOf(m_folder / "out" / name) == asString(scrambledByTheLibrary(m_folder / name)));
    }
    // The empty picture fails without leaving an output of its name.
    EXPECT_FALSE(fs::exists(m_folder / "out" / "empty.bmp"));
}

} // namespace
