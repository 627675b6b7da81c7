#pragma once

// Running zandrel-cli as a script would, in a folder of its own, and the files it leaves.

#include "picture/TBitmap.h"
#include "scrambler/ScramblePicture.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace clitest {

namespace fs = std::filesystem;

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

using testsupport::contentsOf;
using testsupport::namesIn;
using testsupport::writeFile;

// The system's text for a reason, as zandrel-cli shows it in the C locale the tests give it.
inline std::string reasonText(std::errc reason)
{
    return std::make_error_code(reason).message();
}

inline std::string asString(const std::vector<std::byte>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A width × height 24-bit bottom-up picture whose pixels depend on `salt`, so that files
// made with different salts differ everywhere.
inline std::vector<unsigned char> pictureBmp(int width, int height, unsigned salt)
{
    const int stride = (width * 3 + 3) / 4 * 4;
    const std::uint32_t imageSize = std::uint32_t(stride * height);
    const std::uint32_t fileSize = 54 + imageSize;
    std::vector<unsigned char> bmp = {'B', 'M'};
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    auto u16 = [&](std::uint32_t v) {
        bmp.push_back(static_cast<unsigned char>(v));
        bmp.push_back(static_cast<unsigned char>(v >> 8));
    };
    u32(fileSize), u16(0), u16(0), u32(54);                             // file header
    u32(40), u32(std::uint32_t(width)), u32(std::uint32_t(height));     // info header
    u16(1), u16(24), u32(0), u32(imageSize), u32(0), u32(0), u32(0), u32(0);
    for (int y = 0; y < height; ++y)
        for (int b = 0; b < stride; ++b)
            bmp.push_back(b < width * 3 ? static_cast<unsigned char>((y * 131 + b * 7 + salt * 29) & 0xFF) : 0);
    return bmp;
}

// What the window's road makes of a file: read, 32 bits, scramble, write.
inline std::vector<std::byte> scrambledByTheLibrary(const fs::path& input, std::uint32_t seed = scrambler::KeySeed)
{
    picture::TBitmap bitmap;
    bitmap.LoadFromFile(input);
    bitmap.SetDepth32();
    scrambler::ScramblePicture(bitmap.Pixels(), seed);
    return bitmap.WriteBmp();
}

class CliFolder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.made());
        unsetenv("ZANDREL_KEY_SEED");
        // The system's reasons in the words reasonText expects.
        setenv("LC_ALL", "C", 1);
    }
    void TearDown() override
    {
        for (const fs::path& disk : m_disks)
            umount2(disk.c_str(), MNT_DETACH);
        unsetenv("ZANDREL_KEY_SEED");
    }

    // A tiny file system of its own at `at` (made if missing), so that a full disk is a
    // real one. Needs root; false when it cannot be had.
    bool mountSmallDisk(const fs::path& at, const char* options)
    {
        fs::create_directories(at);
        if (geteuid() != 0 || mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0)
            return false;
        m_disks.push_back(at);
        return true;
    }

    struct RunOptions {
        std::vector<std::string> wrapper; // a program to run it through (setpriv ...)
        fs::path standardInput;           // else the test's own
        fs::path standardOutput;          // else captured into CliRun::out
    };

    // Runs the program with the test's folder as its working folder.
    CliRun run(std::vector<std::string> args, const RunOptions& options = {}) const
    {
        const fs::path outFile = m_folder.parent_path() / (m_folder.filename().string() + ".stdout");
        const fs::path errFile = m_folder.parent_path() / (m_folder.filename().string() + ".stderr");
        std::string program = std::string(ZANDREL_BIN_DIR) + "/zandrel-cli";
        args.insert(args.begin(), program);
        if (!options.wrapper.empty()) {
            args.insert(args.begin(), options.wrapper.begin(), options.wrapper.end());
            program = options.wrapper.front();
        }
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!options.standardInput.empty())
            posix_spawn_file_actions_addopen(&actions, 0, options.standardInput.c_str(), O_RDONLY, 0);
        const fs::path& out = options.standardOutput.empty() ? outFile : options.standardOutput;
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&actions, m_folder.c_str());
        pid_t pid = 0;
        CliRun result;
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

    testsupport::ScratchFolder m_scratch{"zandrel-cli"};
    const fs::path m_folder = m_scratch.path();
    std::vector<fs::path> m_disks;
};

} // namespace clitest
