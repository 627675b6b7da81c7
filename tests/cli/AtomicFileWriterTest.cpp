// A file written piece by piece reaches its name whole or not at all.

#include "picture/Errors.h"
#include "picture/FileIo.h"

#include "CliHarness.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>


namespace {

namespace fs = std::filesystem;
using clitest::contentsOf;
using clitest::namesIn;

using testsupport::bytesOf;

using AtomicFileWriter = clitest::CliFolder;

// Writes land somewhere other than the target until commit: after more than 9 MiB the target still
// reads "old", and after commit it holds all three pieces in order, with no other file left in the
// folder.
TEST_F(AtomicFileWriter, PiecesBecomeTheFileOnlyAtCommit)
{
    const fs::path target = m_folder / "picture.bmp";
    clitest::writeFile(target, bytesOf("old"));
    picture::AtomicFileWriter writer(target);
    writer.write(bytesOf("one "));
    // Enough to pass the point where writing out starts early.
    const std::vector<std::byte> big(9 << 20, std::byte{'x'});
    writer.write(big);
    writer.write(bytesOf(" two"));
    EXPECT_EQ(contentsOf(target), "old");
    writer.commit();
    EXPECT_EQ(contentsOf(target), "one " + std::string(big.size(), 'x') + " two");
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string>{"picture.bmp"});
}

// Dropping a writer without commit undoes it in both cases: an existing target keeps its old
// bytes, and a target that did not exist is never created, so only picture.bmp remains.
TEST_F(AtomicFileWriter, AWriterDroppedWithoutCommitLeavesNoTrace)
{
    const fs::path target = m_folder / "picture.bmp";
    clitest::writeFile(target, bytesOf("old"));
    {
        picture::AtomicFileWriter writer(target);
        writer.write(bytesOf("half a picture"));
    }
    EXPECT_EQ(contentsOf(target), "old");
    {
        picture::AtomicFileWriter writer(m_folder / "new.bmp");
        writer.write(bytesOf("half a picture"));
    }
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string>{"picture.bmp"});
}

// Sixteen 16 KiB pieces make 256 KiB, four times the 64k disk, so some write must throw; the
// writer then refuses to commit, the target keeps its old bytes and no partial file is left beside
// it.
TEST_F(AtomicFileWriter, AFullDiskFailsTheWriteAndKeepsTheOldFile)
{
    if (!mountSmallDisk(m_folder, "size=64k"))
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    const fs::path target = m_folder / "picture.bmp";
    clitest::writeFile(target, bytesOf("the old picture"));
    picture::AtomicFileWriter writer(target);
    const std::vector<std::byte> piece(16 * 1024, std::byte{1});
    EXPECT_THROW(
        {
            for (int i = 0; i < 16; ++i)
                writer.write(piece);
        },
        picture::WriteError);
    EXPECT_THROW(writer.commit(), picture::WriteError) << "a spent writer must not commit";
    EXPECT_EQ(contentsOf(target), "the old picture");
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string>{"picture.bmp"});
}

} // namespace
