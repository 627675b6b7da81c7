// Saving from the window onto every kind of thing that can stand at the destination: the
// file layer's save rule, seen through the window's messages. POSIX only (FIFOs, devices,
// owners, links).

#include "WindowFixture.h"

#include "support/Destinations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <string>
#include <vector>

namespace {

using namespace windowtest;


namespace dest = testsupport::destinations;

class SaveDestination : public Window, public testing::WithParamInterface<dest::Kind> {};

// Each destination under the dialog's name + ".bmp"; the view holds a 24-bit picture, which
// the window saves as it is. Root may write every file and keeps its owner; a user may not
// write a read-only one.
TEST_P(SaveDestination, HoldsWhatTheSaveRuleSaysAndTheMessageSaysWhy)
{
    const dest::Kind kind = GetParam();
    if (kind == dest::Kind::OthersFile && !dest::isRoot())
        GTEST_SKIP() << "needs root to make another user's file";
    if (kind == dest::Kind::NullDevice && !dest::isRoot())
        GTEST_SKIP() << "needs root to make a device under a name ending in .bmp";
    open(picturePath("cat.bmp", 7, 5));
    const std::vector<std::byte> saved = shown().Graphic()->WriteData();
    const std::string expected(reinterpret_cast<const char*>(saved.data()), saved.size());
    const auto own = [](const fs::path& path) {
        if (dest::isRoot())
            lchown(path.c_str(), dest::Nobody, dest::Nobody);
    };
    const fs::path folder = m_folder / "out";
    fs::create_directory(folder);
    dest::Made made = dest::make(kind, folder, "picture.bmp", own);
    if (kind == dest::Kind::OthersFile)
        lchown(made.at.c_str(), dest::Nobody, dest::Nobody);
    std::string dialogName = made.at.string();
    ASSERT_TRUE(dialogName.ends_with(".bmp"));
    dialogName.resize(dialogName.size() - 4);
    const bool refused = made.refusedWith != std::errc{} && !(made.asUser && dest::isRoot());
    struct stat before {};
    lstat(made.holds.c_str(), &before);

    std::future<std::string> reader;
    if (made.fifo)
        reader = std::async(std::launch::async, [&] { return dest::readFifo(made.at, expected.size()); });
    save(dialogName);

    const auto message = onlyMessage();
    if (refused) {
        EXPECT_EQ(message.text, "ファイル " + made.at.string() + " を作成できません.");
        EXPECT_EQ(message.kind, MessageKind::Error);
    } else {
        EXPECT_EQ(message.text, dialogName + ".bmpで保存されました。");
        EXPECT_EQ(message.kind, MessageKind::Custom);
    }
    EXPECT_EQ(dest::kindOf(made.at), made.kindAfter);
    if (made.fifo) {
        EXPECT_TRUE(reader.get() == expected) << "the reader did not get the picture";
    } else if (!made.holds.empty()) {
        EXPECT_TRUE(dest::contentsOf(made.holds) == (refused ? dest::OldBytes : expected)) << made.holds;
    }
    if (made.otherNameKeepsOld) {
        EXPECT_EQ(dest::contentsOf(made.otherName), dest::OldBytes);
    }
    if (!refused && before.st_ino != 0 && S_ISREG(before.st_mode)) {
        struct stat after {};
        lstat(made.holds.c_str(), &after);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
    }
    EXPECT_FALSE(dest::holdsATemporary(folder));
}

INSTANTIATE_TEST_SUITE_P(Table, SaveDestination,
                         testing::Values(dest::Kind::Nothing, dest::Kind::RegularFile, dest::Kind::ReadOnlyFile,
                                         dest::Kind::OthersFile, dest::Kind::LinkToAFile, dest::Kind::DanglingLink,
                                         dest::Kind::FifoWithAReader, dest::Kind::NullDevice, dest::Kind::Folder,
                                         dest::Kind::LongestName, dest::Kind::HardLinkedFile),
                         [](const auto& info) { return std::string(dest::nameOf(info.param)); });

} // namespace
