// What Windows keeps with a file and a rename would drop: a save over an old file keeps
// its attributes, creation time and named streams, and a save that cannot be made leaves
// the old file as it was.
//
// Wine's replace moves the new file into place but merges nothing into it (measured with
// Wine 8: the creation time is the new file's, and "name:stream" is a file of that name),
// so those two checks run on Windows only; the attributes are checked everywhere.

#include "picture/FileIo.h"
#include "picture/Errors.h"
#include "support/TestSystem.h"

#include <gtest/gtest.h>

#include <windows.h>
// The system's ReplaceFile is a macro that would rename the file layer's.
#undef ReplaceFile

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::wstring> namesIn(const fs::path& folder)
{
    std::vector<std::wstring> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
}

void save(const fs::path& target, const std::string& bytes)
{
    picture::ReplaceFile(target, std::as_bytes(std::span(bytes.data(), bytes.size())));
}

class SaveKeeps : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = testsupport::makeScratchFolder("save-keeps");
        ASSERT_FALSE(m_folder.empty());
    }
    void TearDown() override
    {
        for (const auto& entry : fs::directory_iterator(m_folder))
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    fs::path m_folder;
};

TEST_F(SaveKeeps, TheOldFilesAttributesCreationTimeAndStreams)
{
    const fs::path target = m_folder / L"古い.bmp";
    writeFile(target, "old");
    // 1 January 2001: far from any time this test could make a file at.
    const FILETIME created{0x4B6D0000u, 0x01C07385u};
    {
        const HANDLE file = CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(SetFileTime(file, &created, nullptr, nullptr));
        CloseHandle(file);
    }
    ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    const bool streams = !underWine();
    if (streams)
        writeFile(target.wstring() + L":note", "kept");

    save(target, "new");

    EXPECT_EQ(contentsOf(target), "new");
    WIN32_FILE_ATTRIBUTE_DATA after{};
    ASSERT_TRUE(GetFileAttributesExW(target.c_str(), GetFileExInfoStandard, &after));
    EXPECT_EQ(after.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY),
              DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    // Neither the temporary nor the old file under another name is left beside it.
    EXPECT_EQ(namesIn(m_folder), std::vector<std::wstring>{L"古い.bmp"});
    if (!streams)
        GTEST_SKIP() << "Wine's replace keeps no creation time and Wine has no named streams";
    EXPECT_EQ(after.ftCreationTime.dwHighDateTime, created.dwHighDateTime);
    EXPECT_EQ(after.ftCreationTime.dwLowDateTime, created.dwLowDateTime);
    EXPECT_EQ(contentsOf(target.wstring() + L":note"), "kept");
}

TEST_F(SaveKeeps, NothingWhenThereIsNoOldFile)
{
    const fs::path target = m_folder / "new.bmp";
    save(target, "new");
    EXPECT_EQ(contentsOf(target), "new");
    EXPECT_EQ(namesIn(m_folder), std::vector<std::wstring>{L"new.bmp"});
}

// Another program holds the old file open and lets it be written but not renamed or
// removed: neither the replace nor the rename can go through, and the new content, whole
// by then, is written over the old in place. Nothing is left beside it, not the temporary
// and not the old file under a backup name.
TEST_F(SaveKeeps, AnOldFileThatCannotBeRenamedIsWrittenInPlace)
{
    const fs::path target = m_folder / "held.bmp";
    writeFile(target, "old!");
    const HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    save(target, "new");
    // The holder's file is the one that now has the new content.
    char seen[8] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(held, seen, sizeof seen, &got, nullptr));
    CloseHandle(held);
    EXPECT_EQ(std::string(seen, got), "new");
    EXPECT_EQ(contentsOf(target), "new");
    EXPECT_EQ(namesIn(m_folder), std::vector<std::wstring>{L"held.bmp"});
}

} // namespace
