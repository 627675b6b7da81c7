// zandrel-cli against everything that can stand at an output, on each of its roads: one
// file, a batch into a folder, in place. Each row states what the destination holds
// afterwards, byte for byte, and the exit status and message. Rows about who may write
// run as nobody when the tests run as root.

#include "CliHarness.h"
#include "support/Destinations.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace clitest;
namespace dest = testsupport::destinations;
using dest::Kind;

enum class Road { SingleFile, IntoFolder, InPlace };

// Indexes the names by the enumerator's value, so the array must keep the order of Road's
// enumerators; the string becomes part of each test's name.
const char* roadName(Road road)
{
    const char* names[] = {"SingleFile", "IntoFolder", "InPlace"};
    return names[int(road)];
}

// Gives each test its own folder through CliFolder's m_folder, and one (Kind, Road) row through
// GetParam.
class CliDestination : public CliFolder, public testing::WithParamInterface<std::tuple<Kind, Road>> {};

TEST_P(CliDestination, HoldsWhatTheSaveRuleSaysAndTheMessageSaysWhy)
{
    const auto [kind, road] = GetParam();
    // Only these two kinds test who may write, and root could write to either, so under root the
    // command must run as another user for the refusal to show.
    const bool asUser = (kind == Kind::ReadOnlyFile || kind == Kind::OthersFile);
    const bool playUser = asUser && dest::isRoot();
    if (playUser && !fs::exists("/usr/bin/setpriv"))
        GTEST_SKIP() << "needs setpriv to run as nobody";
    if (road == Road::IntoFolder && kind == Kind::NullDevice && !dest::isRoot())
        GTEST_SKIP() << "needs root to make a device under a picture's name";

    // Lets the user the command runs as reach the folder and the out folder inside it.
    chmod(m_folder.c_str(), 0755);
    const fs::path folder = m_folder / "out";
    fs::create_directory(folder);
    // Hands each made path to nobody when the test plays that user, and does nothing otherwise;
    // lchown changes a link itself, not what it points at.
    const auto own = [&](const fs::path& path) {
        if (playUser)
            lchown(path.c_str(), dest::Nobody, dest::Nobody);
    };
    own(folder);
    // made tells the path given to the command, the file whose bytes are checked, the refusal
    // expected and the kind of thing left there afterwards.
    dest::Made made = dest::make(kind, folder, "picture.bmp", own);
    if (!made.possible)
        GTEST_SKIP() << "needs root to make this destination";

    const std::vector<unsigned char> picture = pictureBmp(40, 30, 7);
    fs::path input = m_folder / "src" / made.at.filename();
    // In place the destination is the input, so the picture goes into the file made there; its
    // mode is opened for the write and put back, so a read-only file stays read-only for the
    // command.
    if (road == Road::InPlace) {
        input = made.at;
        struct stat info {};
        stat(made.holds.c_str(), &info);
        chmod(made.holds.c_str(), 0644);
        writeFile(made.holds, picture);
        chmod(made.holds.c_str(), info.st_mode & 07777);
    } else {
        fs::create_directories(input.parent_path());
        writeFile(input, picture);
    }
    // Elsewhere the made file holds dest::OldBytes; in place the old bytes are the picture just
    // written.
    const std::string old = road == Road::InPlace ? contentsOf(made.holds) : dest::OldBytes;
    const std::string expected = asString(scrambledByTheLibrary(road == Road::InPlace ? made.holds : input));

    std::vector<std::string> args;
    switch (road) {
    case Road::SingleFile: args = {"scramble", input.string(), made.at.string()}; break;
    case Road::IntoFolder: args = {"scramble", "-o", made.at.parent_path().string(), input.string()}; break;
    case Road::InPlace: args = {"scramble", "--in-place", input.string()}; break;
    }
    std::future<std::string> reader;
    // A FIFO's writer blocks on open until a reader opens it, so the reader waits on its own
    // thread before the command starts, reading exactly the expected number of bytes.
    if (made.fifo)
        reader = std::async(std::launch::async, [&] { return dest::readFifo(made.at, expected.size()); });
    RunOptions options;
    if (playUser)
        options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    const CliRun result = run(args, options);

    // A default errc in refusedWith means the save is expected to succeed.
    const bool saved = made.refusedWith == std::errc{};
    std::string expectedErr;
    if (!saved) {
        // The message names the destination twice and ends with the text of the expected reason.
        expectedErr = "zandrel-cli: " + made.at.string() + ": ファイル " + made.at.string() + " を作成できません: "
            + reasonText(made.refusedWith) + "\n";
    } else if (made.otherNameKeepsOld) {
        expectedErr = "zandrel-cli: " + made.at.string()
            + ": note: saved as a new file; its 1 other name (hard link) keeps the old picture\n";
    }
    // The batch roads, into a folder and in place, add a summary line after a failure; one file
    // does not.
    if (road != Road::SingleFile && !saved)
        expectedErr += "zandrel-cli: 1 of 1 files failed\n";
    EXPECT_EQ(result.status, saved ? 0 : 1);
    EXPECT_EQ(result.err, expectedErr);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(dest::kindOf(made.at), made.kindAfter);
    if (made.fifo) {
        EXPECT_TRUE(reader.get() == expected) << "the reader did not get the picture";
    } else if (!made.holds.empty()) {
        EXPECT_TRUE(contentsOf(made.holds) == (saved ? expected : old)) << made.holds;
    }
    if (made.otherNameKeepsOld) {
        EXPECT_TRUE(contentsOf(made.otherName) == old);
    }
    // Neither a save nor a refusal may leave a temporary file behind in the out folder.
    EXPECT_FALSE(dest::holdsATemporary(folder));
    if (kind == Kind::ReadOnlyFile) {
        EXPECT_EQ(fs::status(made.at).permissions() & fs::perms::all, fs::perms(0444));
    }
}

// Eleven kinds on two roads make 22 rows, and the six kinds that can hold a picture add an
// in-place row each, 28 in all.
std::vector<std::tuple<Kind, Road>> rows()
{
    std::vector<std::tuple<Kind, Road>> rows;
    for (Kind kind : {Kind::Nothing, Kind::RegularFile, Kind::ReadOnlyFile, Kind::OthersFile, Kind::LinkToAFile,
                      Kind::DanglingLink, Kind::FifoWithAReader, Kind::NullDevice, Kind::Folder, Kind::LongestName,
                      Kind::HardLinkedFile}) {
        rows.emplace_back(kind, Road::SingleFile);
        rows.emplace_back(kind, Road::IntoFolder);
        // In place, the destination is the input: only what holds a picture can be one.
        if (kind != Kind::Nothing && kind != Kind::DanglingLink && kind != Kind::FifoWithAReader
            && kind != Kind::NullDevice && kind != Kind::Folder)
            rows.emplace_back(kind, Road::InPlace);
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliDestination, testing::ValuesIn(rows()),
    [](const auto& info) {
        // Joins the kind's name and the road's name with an underscore, so each row gets its own
        // test name.
        return std::string(dest::nameOf(std::get<0>(info.param))) + "_" + roadName(std::get<1>(info.param));
    });

} // namespace
