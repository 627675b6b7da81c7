#pragma once

// What can stand where a program saves, made in a scratch folder for the programs' tables
// (the window's Save, zandrel-cli's single file, batch and in-place roads): each kind
// with what the save must leave there.

#include "support/Files.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace testsupport {

namespace destinations {

namespace fs = std::filesystem;

inline constexpr uid_t Nobody = 65534;
inline const std::string OldBytes = "the old file, which must survive";

enum class Kind {
    Nothing,
    RegularFile,
    ReadOnlyFile,   // the user's own, mode 0444
    OthersFile,     // root's, mode 0644, in a folder the user may write
    LinkToAFile,
    DanglingLink,
    FifoWithAReader,
    NullDevice,     // made with mknod when root, else /dev/null itself
    Folder,
    LongestName,    // 255 bytes
    HardLinkedFile,
};

inline const char* nameOf(Kind kind)
{
    const char* names[] = {"Nothing",         "RegularFile", "ReadOnlyFile", "OthersFile",  "LinkToAFile",
                           "DanglingLink",    "FifoWithAReader", "NullDevice", "Folder",    "LongestName",
                           "HardLinkedFile"};
    return names[int(kind)];
}

inline bool isRoot()
{
    return geteuid() == 0;
}

using testsupport::contentsOf;

inline std::string kindOf(const fs::path& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return "nothing";
    switch (info.st_mode & S_IFMT) {
    case S_IFREG: return "file";
    case S_IFLNK: return "link";
    case S_IFDIR: return "folder";
    case S_IFIFO: return "fifo";
    case S_IFCHR: return "character device";
    case S_IFBLK: return "block device";
    case S_IFSOCK: return "socket";
    }
    return "other";
}

inline bool holdsATemporary(const fs::path& folder)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().starts_with(".zandrel"))
            return true;
    return false;
}

// What a FIFO's reader got before the writer was done; gives up after a while, so that a
// FIFO wrongly replaced by a file fails instead of hanging.
inline std::string readFifo(const fs::path& fifo, std::size_t expected)
{
    const int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return "reader could not open";
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char block[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = read(fd, block, sizeof block);
        if (n > 0)
            got.append(block, std::size_t(n));
        else if (n == 0 && got.size() >= expected)
            break;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    close(fd);
    return got;
}

// A destination as made, and what a save must leave there.
struct Made {
    bool possible = true;     // false: this run cannot make it (needs root)
    fs::path at;              // the name the save is given
    fs::path holds;           // where the saved bytes land, or the old ones stay (none: nowhere to look)
    std::errc refusedWith{};  // std::errc{}: saved
    std::string kindAfter;    // what stands at `at` afterwards
    bool asUser = false;      // the refusal holds for an unprivileged user only
    bool otherNameKeepsOld = false;
    fs::path otherName;
    bool fifo = false;
};

// Makes `kind` at folder/name (the folder exists). `own` gives a path to the user the
// save runs as.
inline Made make(Kind kind, const fs::path& folder, const std::string& name,
                 const std::function<void(const fs::path&)>& own)
{
    const fs::path at = folder / name;
    const auto oldFile = [&](const fs::path& path, mode_t mode) {
        std::ofstream(path, std::ios::binary) << OldBytes;
        chmod(path.c_str(), mode);
    };
    Made made;
    made.at = at;
    made.holds = at;
    made.kindAfter = "file";
    switch (kind) {
    case Kind::Nothing:
        break;
    case Kind::RegularFile:
        oldFile(at, 0644);
        own(at);
        break;
    case Kind::ReadOnlyFile:
        oldFile(at, 0444);
        own(at);
        made.refusedWith = std::errc::permission_denied;
        made.asUser = true;
        break;
    case Kind::OthersFile:
        made.possible = isRoot();
        oldFile(at, 0644);
        made.refusedWith = std::errc::permission_denied;
        made.asUser = true;
        break;
    case Kind::LinkToAFile:
        fs::create_directory(folder / "real");
        own(folder / "real");
        oldFile(folder / "real" / name, 0644);
        own(folder / "real" / name);
        fs::create_symlink(fs::path("real") / name, at);
        made.holds = folder / "real" / name;
        made.kindAfter = "link";
        break;
    case Kind::DanglingLink:
        fs::create_symlink("made-by-the-save.bmp", at);
        made.holds = folder / "made-by-the-save.bmp";
        made.kindAfter = "link";
        break;
    case Kind::FifoWithAReader:
        mkfifo(at.c_str(), 0666);
        own(at);
        made.holds.clear();
        made.kindAfter = "fifo";
        made.fifo = true;
        break;
    case Kind::NullDevice:
        made.at = "/dev/null";
        if (isRoot()) {
            made.at = at;
            mknod(at.c_str(), S_IFCHR | 0666, makedev(1, 3));
        }
        made.holds.clear();
        made.kindAfter = "character device";
        break;
    case Kind::Folder:
        fs::create_directory(at);
        oldFile(at / "inside", 0644);
        made.holds = at / "inside";
        made.refusedWith = std::errc::is_a_directory;
        made.kindAfter = "folder";
        break;
    case Kind::LongestName:
        made.at = made.holds = folder / (std::string(255 - 4, 'n') + ".bmp");
        oldFile(made.at, 0644);
        own(made.at);
        break;
    case Kind::HardLinkedFile:
        oldFile(at, 0644);
        own(at);
        made.otherName = folder / ("other-name-of-" + name);
        fs::create_hard_link(at, made.otherName);
        made.otherNameKeepsOld = true;
        break;
    }
    return made;
}

} // namespace destinations

} // namespace testsupport
