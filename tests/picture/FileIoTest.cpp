/*
 * Tests for writing and reading picture files and for LargeBuffer. ReplaceFile must leave either
 * the new bytes or the untouched old file, with no stray temporary, and its failures must be
 * FileCreateError or WriteError. The fixture gives each test its own scratch folder. As root, it
 * can mount a small tmpfs over that folder so that a full disk or a read-only file system is real;
 * TearDown detaches that mount. ReadWholeFile and ReadFileImage are checked for open errors, for
 * whole contents and for layout.
 */
#include "picture/Errors.h"
#include "picture/FileIo.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using testsupport::bytesOf;

using testsupport::contentsOf;
using testsupport::namesIn;
using testsupport::writeFile;

// Declaration order matters: m_folder is initialised from m_scratch, so m_scratch must come first.
class FileIo : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.made());
    }
    void TearDown() override
    {
        // MNT_DETACH lets the unmount succeed even while the mount is still busy. It runs before
        // the fixture's members are destroyed.
        if (m_mounted)
            umount2(m_folder.c_str(), MNT_DETACH);
    }

    // A tiny file system of its own, so that a full disk is a real one. Needs root.
    bool mountSmallDisk(const char* options)
    {
        // For a non-root user, mount is never attempted. The false return lets the caller skip the
        // test.
        if (geteuid() != 0 || mount("tmpfs", m_folder.c_str(), "tmpfs", 0, options) != 0)
            return false;
        m_mounted = true;
        return true;
    }

    testsupport::ScratchFolder m_scratch{"zandrel-fileio"};
    const fs::path m_folder = m_scratch.path();
    bool m_mounted = false;
};

TEST_F(FileIo, ReplaceWritesExactlyTheBytesAndLeavesNoTemporary)
{
    const fs::path target = m_folder / "picture.bmp";
    // The old contents are longer than the new ones, so any leftover tail would show up in the
    // comparison below.
    writeFile(target, "old contents that are longer");
    picture::ReplaceFile(target, bytesOf("new"));
    EXPECT_EQ(contentsOf(target), "new");
    // Only the target remains, so whatever temporary the write used has been removed or renamed
    // into place.
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string>{"picture.bmp"});
}

TEST_F(FileIo, ReplaceKeepsThePermissionsOfTheReplacedFile)
{
    const fs::path target = m_folder / "picture.bmp";
    writeFile(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    picture::ReplaceFile(target, bytesOf("new"));
    struct stat info {};
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    // Masking with 07777 drops the file-type bits, leaving the permission, setuid, setgid and
    // sticky bits to compare.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FileIo, ReplaceThroughALinkReplacesTheFileItPointsTo)
{
    const fs::path real = m_folder / "real.bmp";
    const fs::path link = m_folder / "link.bmp";
    writeFile(real, "old");
    fs::create_symlink(real, link);
    picture::ReplaceFile(link, bytesOf("new"));
    // The link itself must survive as a link, with the new bytes landing in the file it points to.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contentsOf(real), "new");
}

TEST_F(FileIo, EmptyBytesMakeAnEmptyFile)
{
    const fs::path target = m_folder / "empty.bmp";
    picture::ReplaceFile(target, {});
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST_F(FileIo, AMissingFolderOrAFolderInTheWayCannotBeCreated)
{
    fs::create_directory(m_folder / "folder.bmp");
    // There are two ways creation fails: the parent folder does not exist, or a directory sits at
    // the target's name.
    for (const fs::path& target : {m_folder / "missing" / "x.bmp", m_folder / "folder.bmp"}) {
        SCOPED_TRACE(target.string());
        try {
            picture::ReplaceFile(target, bytesOf("new"));
            ADD_FAILURE() << "no error";
        } catch (const picture::FileCreateError& error) {
            EXPECT_EQ(error.what(), "ファイル " + target.string() + " を作成できません");
        }
    }
    // A failed replace must neither remove nor replace the directory that stood in the way.
    EXPECT_TRUE(fs::is_directory(m_folder / "folder.bmp"));
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string>{"folder.bmp"});
}

TEST_F(FileIo, AFullDiskLeavesTheOldFileAndNoTemporary)
{
    if (!mountSmallDisk("size=64k"))
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    const fs::path target = m_folder / "picture.bmp";
    writeFile(target, "the old picture");
    // 256 KiB cannot fit into the 64 KiB tmpfs, so the write fails partway through.
    const std::vector<std::byte> big(256 * 1024, std::byte{0x5A});
    EXPECT_THROW(picture::ReplaceFile(target, big), picture::WriteError);
    EXPECT_EQ(contentsOf(target), "the old picture");
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string>{"picture.bmp"});
}

TEST_F(FileIo, AReadOnlyFileSystemLeavesTheOldFile)
{
    if (!mountSmallDisk("size=64k"))
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    const fs::path target = m_folder / "picture.bmp";
    writeFile(target, "the old picture");
    // Remounting read-only keeps the existing file readable. Creating anything now fails, so the
    // expected error is FileCreateError, not WriteError.
    ASSERT_EQ(mount("tmpfs", m_folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    EXPECT_THROW(picture::ReplaceFile(target, bytesOf("new")), picture::FileCreateError);
    EXPECT_EQ(contentsOf(target), "the old picture");
}

TEST_F(FileIo, AReadOnlyFolderAndFileLeaveTheOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the read-only file system case covers it";
    const fs::path target = m_folder / "picture.bmp";
    writeFile(target, "the old picture");
    // A file that may be written is written in place even here; this one may not.
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    // With the folder read-only as well, no new file or temporary can be made beside the target.
    ASSERT_EQ(chmod(m_folder.c_str(), 0555), 0);
    EXPECT_THROW(picture::ReplaceFile(target, bytesOf("new")), picture::FileCreateError);
    // Write permission is given back before the checks; without it, the files in the folder could
    // not be removed afterwards.
    chmod(m_folder.c_str(), 0755);
    EXPECT_EQ(contentsOf(target), "the old picture");
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string>{"picture.bmp"});
}

TEST_F(FileIo, AFileSizeLimitIsAWriteErrorNotADeadProcess)
{
    // In a child, so that the limit and the signal disposition stay there.
    const fs::path target = m_folder / "picture.bmp";
    writeFile(target, "the old picture");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The soft and hard limits are 4096 bytes. Writing past them raises SIGXFSZ, whose default
        // action kills the process, so ReplaceFile must turn this into a WriteError.
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::vector<std::byte> big(64 * 1024, std::byte{1});
        try {
            picture::ReplaceFile(target, big);
        } catch (const picture::WriteError&) {
            // _exit skips the destructors and exit handlers copied from the parent. Code 42 means
            // WriteError, 43 means any other error, and 44 means no error at all.
            _exit(42);
        } catch (...) {
            _exit(43);
        }
        _exit(44);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Any signal death, such as SIGXFSZ, fails here, before the exit code is checked.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 42);
    // The limit applied only in the child, so the parent can still read the file and check that it
    // was untouched.
    EXPECT_EQ(contentsOf(target), "the old picture");
    EXPECT_EQ(namesIn(m_folder), std::vector<std::string>{"picture.bmp"});
}

TEST_F(FileIo, ReadingAMissingFileOrAFolderIsAnOpenError)
{
    for (const fs::path& path : {m_folder / "missing.bmp", m_folder}) {
        SCOPED_TRACE(path.string());
        try {
            picture::ReadWholeFile(path);
            ADD_FAILURE() << "no error";
        } catch (const picture::FileOpenError& error) {
            EXPECT_EQ(error.what(), "ファイル " + path.string() + " は開けません");
        }
        try {
            // Given a missing file or a folder, ReadFileImage must report the same open error as
            // ReadWholeFile.
            picture::ReadFileImage(path, 2);
            ADD_FAILURE() << "no error from ReadFileImage";
        } catch (const picture::FileOpenError& error) {
            EXPECT_EQ(error.what(), "ファイル " + path.string() + " は開けません");
        }
    }
}

TEST_F(FileIo, ReadingGivesTheWholeFile)
{
    std::string text(200000, 'x');
    // A single marker deep in the file checks that the bytes arrive in order, not just that the
    // count is right.
    text[123457] = 'y';
    writeFile(m_folder / "a.bmp", text);
    const auto bytes = picture::ReadWholeFile(m_folder / "a.bmp");
    ASSERT_EQ(bytes.size(), text.size());
    EXPECT_EQ(bytes[123457], std::byte{'y'});
}

// Small files and those large enough for a buffer mapped on its own, at any start.
TEST_F(FileIo, AFileImageHoldsTheWholeFileFromItsStart)
{
    // The sizes are 0, 5 and 3 MiB (3145728 bytes). Markers every 4099 bytes, not a multiple of
    // 4096, fall at shifting offsets inside each page.
    for (std::size_t size : {std::size_t(0), std::size_t(5), std::size_t(3) << 20}) {
        std::string text(size, 'x');
        for (std::size_t i = 0; i < size; i += 4099)
            text[i] = char('a' + i % 26);
        writeFile(m_folder / "a.bmp", text);
        // Starts of 2 and 3 are unaligned, yet the buffer's data must stay 16-byte aligned, and
        // bytes() must begin at the given start.
        for (std::size_t start : {0, 2, 3}) {
            SCOPED_TRACE("size " + std::to_string(size) + ", start " + std::to_string(start));
            const picture::FileImage image = picture::ReadFileImage(m_folder / "a.bmp", start);
            EXPECT_EQ(image.start, start);
            ASSERT_EQ(image.size, size);
            ASSERT_GE(image.buffer.size(), start + size);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.buffer.data()) % 16, 0u);
            EXPECT_TRUE(std::equal(text.begin(), text.end(), reinterpret_cast<const char*>(image.bytes().data())));
        }
    }
}

TEST(LargeBuffer, IsZeroFilledAndKeepsItsBytesWhenResized)
{
    for (std::size_t size : {std::size_t(2), std::size_t(4096), std::size_t(5) << 20}) {
        SCOPED_TRACE("size " + std::to_string(size));
        picture::LargeBuffer buffer(size);
        ASSERT_EQ(buffer.size(), size);
        EXPECT_TRUE(std::all_of(buffer.data(), buffer.data() + size, [](std::byte b) { return b == std::byte{0}; }));
        buffer.data()[0] = std::byte{7};
        buffer.data()[size - 1] = std::byte{9};
        // The copy is taken before any resize. Its later checks show that it owns separate storage
        // that keeps the 9.
        picture::LargeBuffer copy = buffer;
        // Shrunk and grown again, the bytes past the shrunk end read as zero; grown past
        // what it holds, the kept bytes move along.
        buffer.resize(1);
        buffer.resize(size);
        EXPECT_EQ(buffer.data()[0], std::byte{7});
        // After a shrink to 1 byte, regrowing keeps byte 0 but does not bring back the old last
        // byte.
        EXPECT_EQ(buffer.data()[size - 1], std::byte{0});
        // Growing by 100000 bytes past the original size may move the storage. The kept byte must
        // follow, and every new byte must be zero.
        buffer.resize(size + 100000);
        EXPECT_EQ(buffer.data()[0], std::byte{7});
        EXPECT_TRUE(std::all_of(buffer.data() + size, buffer.data() + buffer.size(),
                                [](std::byte b) { return b == std::byte{0}; }));
        EXPECT_EQ(copy.data()[size - 1], std::byte{9});
        EXPECT_NE(copy.data(), buffer.data());
    }
}

} // namespace
