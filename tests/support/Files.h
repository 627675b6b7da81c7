#pragma once

// Scratch folders and whole-file helpers for every test program: a test reads and writes
// files only through these, so each fixture's folder is made and removed the same way.

#include "TestSystem.h"
#include "picture/PathText.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace testsupport {

// A fresh folder in the system's place for temporary files, removed with all it holds when the holder goes. A fixture holds
// one as a member, so the folder outlives TearDown (which may first have to unmount or
// unprotect something inside it).
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix) : m_path(makeScratchFolder(prefix)) {}
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool made() const { return !m_path.empty(); }
    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// The whole file as text (empty when it cannot be read).
inline std::string contentsOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Text as the bytes of a file.
inline std::vector<std::byte> bytesOf(std::string_view text)
{
    std::vector<std::byte> bytes(text.size());
    std::transform(text.begin(), text.end(), bytes.begin(), [](char c) { return std::byte(c); });
    return bytes;
}

// The whole file as bytes (empty when it cannot be read).
inline std::vector<std::byte> bytesIn(const std::filesystem::path& path)
{
    return bytesOf(contentsOf(path));
}

// Replaces the file's contents, creating it if need be.
inline void writeFile(const std::filesystem::path& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
}
inline void writeFile(const std::filesystem::path& path, std::span<const std::byte> bytes)
{
    writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
inline void writeFile(const std::filesystem::path& path, const std::vector<std::byte>& bytes)
{
    writeFile(path, std::span<const std::byte>(bytes));
}
inline void writeFile(const std::filesystem::path& path, const std::vector<unsigned char>& bytes)
{
    writeFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The regular files in a folder, sorted by path.
inline std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The names in a folder, sorted.
inline std::vector<std::string> namesIn(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(picture::Utf8Path(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace testsupport
