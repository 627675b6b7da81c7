// Saving a real picture (a scrambled bitmap, an icon, a metafile) through the picture
// holder into real faults: a disk that fills up mid-write, a file-size limit, a read-only
// folder, a folder where the file should be, a missing folder. Every time the old file stays
// byte for byte, no temporary is left, the error is the system's, and the picture is still
// whole: it saves correctly to a good place right after.

#include "picture/Errors.h"
#include "picture/TBitmap.h"
#include "picture/TPicture.h"
#include "scrambler/ScramblePicture.h"
#include "support/BmpBuilder.h"
#include "support/ChildRun.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::Bytes;
using testsupport::writeFile;

const std::string OldContents = "the old picture, which must survive";

using testsupport::bytesOf;

using testsupport::namesIn;

// Each picture is bigger than the small disk below, so that the disk fills mid-write.
enum class Kind { ScrambledBitmap, Icon, Metafile };

std::vector<std::byte> sourceFile(Kind kind)
{
    switch (kind) {
    case Kind::ScrambledBitmap: {
        testsupport::BmpFile file; // 200 x 200 at 24 bits; 160 000 bytes of pixels at 32
        file.width = 200;
        file.height = 200;
        for (std::size_t i = 0; i < std::size_t(600) * 200; ++i)
            file.pixels.push_back(std::byte(i * 7 & 0xFF));
        return file.build();
    }
    case Kind::Icon: {
        Bytes icon; // one 256 x 256 32-bit image with its mask
        icon.u16(0).u16(1).u16(1);
        const std::uint32_t imageSize = 40 + 256 * 256 * 4 + 256 * 32;
        icon.u8(0).u8(0).u8(0).u8(0).u16(1).u16(32).u32(imageSize).u32(22);
        icon.u32(40).i32(256).i32(512).u16(1).u16(32).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0);
        for (std::uint32_t i = 0; i < 256 * 256; ++i)
            icon.u32(0xFF000000u | i);
        icon.zeros(256 * 32);
        return icon.bytes();
    }
    case Kind::Metafile: {
        Bytes wmf; // placeable header, then a metafile holding one comment of 100 000 bytes
        wmf.u32(0x9AC6CDD7).u16(0).u16(0).u16(0).u16(100).u16(100).u16(96).u32(0);
        std::uint16_t checksum = 0;
        for (std::size_t at = 0; at < 20; at += 2)
            checksum ^= testsupport::loadU16(wmf.bytes(), at);
        wmf.u16(checksum);
        wmf.u16(1).u16(9).u16(0x0300).u32(9 + 50000 + 3).u16(0).u32(50000).u16(0);
        wmf.u32(50000).u16(0x0626).u16(15).u16(100000 - 10).zeros(100000 - 10); // escape: comment
        wmf.u32(3).u16(0);
        return wmf.bytes();
    }
    }
    return {};
}

const char* sourceName(Kind kind)
{
    switch (kind) {
    case Kind::ScrambledBitmap:
        return "source.bmp";
    case Kind::Icon:
        return "source.ico";
    case Kind::Metafile:
        return "source.wmf";
    }
    return "";
}

// A fault: how to set it up around the folder the old file lies in, and the error a save
// into it must raise.
enum class Fault { DiskFillsUp, FileSizeLimit, ReadOnlyFolder, FolderInTheWay, MissingFolder };

const char* faultName(Fault fault)
{
    switch (fault) {
    case Fault::DiskFillsUp:
        return "DiskFillsUp";
    case Fault::FileSizeLimit:
        return "FileSizeLimit";
    case Fault::ReadOnlyFolder:
        return "ReadOnlyFolder";
    case Fault::FolderInTheWay:
        return "FolderInTheWay";
    case Fault::MissingFolder:
        return "MissingFolder";
    }
    return "";
}

class HostileSave : public testing::TestWithParam<std::tuple<Fault, Kind>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.made());
        m_root = m_scratch.path();
        m_folder = m_root / "target";
        m_elsewhere = m_root / "elsewhere";
        fs::create_directory(m_folder);
        fs::create_directory(m_elsewhere);
    }
    // The scratch folder goes after this, once nothing in it is mounted or write-protected.
    void TearDown() override
    {
        if (m_mounted)
            umount2(m_folder.c_str(), MNT_DETACH);
        chmod(m_folder.c_str(), 0755);
    }

    // A tiny file system of its own, so that a full or read-only disk is a real one.
    bool mountSmallDisk()
    {
        if (geteuid() != 0 || mount("tmpfs", m_folder.c_str(), "tmpfs", 0, "size=64k") != 0)
            return false;
        m_mounted = true;
        return true;
    }

    testsupport::ScratchFolder m_scratch{"zandrel-hostile-save"};
    fs::path m_root;
    fs::path m_folder;    // where the old file lies
    fs::path m_elsewhere; // a good place to save to afterwards
    bool m_mounted = false;
};

// In a child, so that a file-size limit and the signal it raises stay there: loads the
// picture, takes a bitmap down the Encrypt/Decrypt road, saves into the fault, then into the
// good place. Returns "<error kind> <text>", then whether the picture kept its bytes.
std::string saveInChild(const fs::path& source, Kind kind, const fs::path& target, const fs::path& good,
                        bool limitFileSize)
{
    return testsupport::runInChild(
        [&] {
            std::string line;
            try {
                picture::TPicture picture;
                picture.LoadFromPath(source);
                if (kind == Kind::ScrambledBitmap) {
                    picture::TBitmap& bitmap = picture.AsBitmap();
                    bitmap.SetDepth32();
                    scrambler::ScramblePicture(bitmap.Pixels());
                }
                const std::vector<std::byte> before = picture.Graphic()->WriteData();
                if (limitFileSize) {
                    rlimit limit{4096, RLIM_INFINITY};
                    setrlimit(RLIMIT_FSIZE, &limit);
                }
                try {
                    picture.SaveToPath(target);
                    line = "saved";
                } catch (const picture::WriteError& error) {
                    line = std::string("WriteError ") + error.what();
                } catch (const picture::FileCreateError& error) {
                    line = std::string("FileCreateError ") + error.what();
                } catch (const std::exception& error) {
                    line = std::string("other ") + error.what();
                }
                rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
                setrlimit(RLIMIT_FSIZE, &unlimited);
                line += picture.Graphic()->WriteData() == before ? "; picture kept" : "; picture changed";
                picture.SaveToPath(good);
                line += "; saved elsewhere";
            } catch (const std::exception& error) {
                line += std::string("; failed: ") + error.what();
            }
            return line;
        },
        testsupport::ChildLimits::None);
}

TEST_P(HostileSave, LosesNothingAndLeavesThePictureWhole)
{
    const auto [fault, kind] = GetParam();
    const fs::path source = m_root / sourceName(kind);
    writeFile(source, sourceFile(kind));

    fs::path target = m_folder / "picture.bmp";
    std::string expectedError;
    const std::string cannotCreate = "FileCreateError ファイル " + target.string() + " を作成できません";
    switch (fault) {
    case Fault::DiskFillsUp:
        if (!mountSmallDisk())
            GTEST_SKIP() << "needs root to mount a small tmpfs";
        expectedError = "WriteError ストリームへの書き込みエラー";
        break;
    case Fault::FileSizeLimit:
        expectedError = "WriteError ストリームへの書き込みエラー";
        break;
    case Fault::ReadOnlyFolder:
        expectedError = cannotCreate;
        break;
    case Fault::FolderInTheWay:
        fs::create_directory(target);
        expectedError = cannotCreate;
        break;
    case Fault::MissingFolder:
        target = m_folder / "missing" / "picture.bmp";
        expectedError = "FileCreateError ファイル " + target.string() + " を作成できません";
        break;
    }
    if (fault != Fault::FolderInTheWay && fault != Fault::MissingFolder)
        writeFile(target, bytesOf(OldContents));
    if (fault == Fault::ReadOnlyFolder) {
        // Root writes into a folder without write permission; a read-only file system stops it.
        if (geteuid() == 0) {
            if (!mountSmallDisk())
                GTEST_SKIP() << "needs a tmpfs to make a folder read-only for root";
            writeFile(target, bytesOf(OldContents));
            ASSERT_EQ(mount("tmpfs", m_folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
        } else {
            // A file that may be written is written in place even here; this one may not.
            ASSERT_EQ(chmod(target.c_str(), 0444), 0);
            ASSERT_EQ(chmod(m_folder.c_str(), 0555), 0);
        }
    }
    const std::vector<std::string> namesBefore = namesIn(m_folder);

    const fs::path good = m_elsewhere / "picture.bmp";
    const std::string line = saveInChild(source, kind, target, good, fault == Fault::FileSizeLimit);

    EXPECT_EQ(line, expectedError + "; picture kept; saved elsewhere");
    EXPECT_EQ(namesIn(m_folder), namesBefore) << "a temporary file was left, or the folder changed";
    if (fault == Fault::FolderInTheWay) {
        EXPECT_TRUE(fs::is_directory(target));
    } else if (fault != Fault::MissingFolder) {
        EXPECT_EQ(testsupport::bytesIn(target), bytesOf(OldContents));
    }

    // The picture saved after the failure is the whole picture: it loads back the same.
    EXPECT_EQ(namesIn(m_elsewhere), std::vector<std::string>{"picture.bmp"});
    if (kind == Kind::ScrambledBitmap) {
        picture::TBitmap saved;
        saved.ReadBmp(testsupport::bytesIn(good));
        EXPECT_EQ(saved.Width(), 200);
        EXPECT_EQ(saved.Height(), 200);
        EXPECT_TRUE(saved.Is32BitPlain());
        EXPECT_EQ(testsupport::bytesIn(good).size(), 54u + 200u * 200u * 4u);
    } else {
        EXPECT_EQ(testsupport::bytesIn(good), sourceFile(kind)) << "an icon or metafile saves its own bytes";
    }
}

std::string saveCaseName(const testing::TestParamInfo<std::tuple<Fault, Kind>>& info)
{
    const char* kinds[] = {"ScrambledBitmap", "Icon", "Metafile"};
    return std::string(faultName(std::get<0>(info.param))) + "_" + kinds[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Faults, HostileSave,
                         testing::Combine(testing::Values(Fault::DiskFillsUp, Fault::FileSizeLimit,
                                                          Fault::ReadOnlyFolder, Fault::FolderInTheWay,
                                                          Fault::MissingFolder),
                                          testing::Values(Kind::ScrambledBitmap, Kind::Icon, Kind::Metafile)),
                         saveCaseName);

// A save that succeeds replaces the old file whole, through the holder, and leaves only it.
TEST(HostileSaveSuccess, ReplacesTheOldFileWithExactlyThePictureAndNothingElse)
{
    const testsupport::ScratchFolder scratch("zandrel-hostile-save");
    ASSERT_TRUE(scratch.made());
    const fs::path& folder = scratch.path();
    writeFile(folder / "source.bmp", sourceFile(Kind::ScrambledBitmap));
    writeFile(folder / "picture.bmp", bytesOf(OldContents));

    picture::TPicture picture;
    picture.LoadFromPath(folder / "source.bmp");
    picture::TBitmap& bitmap = picture.AsBitmap();
    bitmap.SetDepth32();
    scrambler::ScramblePicture(bitmap.Pixels());
    picture.SaveToPath(folder / "picture.bmp");

    EXPECT_EQ(testsupport::bytesIn(folder / "picture.bmp"), bitmap.WriteBmp());
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"picture.bmp", "source.bmp"}));
}

} // namespace
