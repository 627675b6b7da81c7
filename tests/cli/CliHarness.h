#pragma once

// Running zandrel-cli as a script would, in a folder of its own, and the files it leaves.

#include "picture/PathText.h"
#include "picture/TBitmap.h"
#include "scrambler/ScramblePicture.h"
#include "support/Files.h"
#include "support/TestSystem.h"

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

namespace clitest {

namespace fs = std::filesystem;

using CliRun = testsupport::ProgramRun;

using testsupport::contentsOf;
using testsupport::namesIn;
using testsupport::writeFile;

using testsupport::missingFolderText;
using testsupport::reasonText;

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

// How the program spells a file it puts into a folder: with the system's separator.
inline std::string inFolder(const std::string& folder, const std::string& name)
{
    return picture::Utf8Path(picture::PathFromUtf8(folder) / picture::PathFromUtf8(name));
}

class CliFolder : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_scratch.made());
        testsupport::unsetEnvironment("ZANDREL_KEY_SEED");
        // The system's reasons in the words reasonText expects.
        testsupport::setEnvironment("LC_ALL", "C");
    }
    void TearDown() override
    {
        for (const fs::path& disk : m_disks)
            testsupport::unmountSmallDisk(disk);
        testsupport::unsetEnvironment("ZANDREL_KEY_SEED");
    }

    // A tiny file system of its own at `at` (made if missing), so that a full disk is a
    // real one. Needs root; false when it cannot be had.
    bool mountSmallDisk(const fs::path& at, const char* options)
    {
        if (!testsupport::mountSmallDisk(at, options))
            return false;
        m_disks.push_back(at);
        return true;
    }

    struct RunOptions {
        std::vector<std::string> wrapper; // a program to run it through (setpriv ...)
        fs::path standardInput;           // else an empty stream
        fs::path standardOutput;          // else captured into CliRun::out
    };

    // Runs the program with the test's folder as its working folder.
    CliRun run(std::vector<std::string> args, const RunOptions& options = {}) const
    {
        fs::path program = ZANDREL_CLI_PROGRAM;
        if (!options.wrapper.empty()) {
            args.insert(args.begin(), picture::Utf8Path(program));
            args.insert(args.begin(), options.wrapper.begin() + 1, options.wrapper.end());
            program = options.wrapper.front();
        }
        return testsupport::runProgram(program, args, m_folder, {options.standardInput, options.standardOutput});
    }

    std::string path(const std::string& name) const { return picture::Utf8Path(m_folder / name); }

    testsupport::ScratchFolder m_scratch{"zandrel-cli"};
    const fs::path m_folder = m_scratch.path();
    std::vector<fs::path> m_disks;
};

} // namespace clitest
