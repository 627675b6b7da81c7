#pragma once

// The files kept in tests/data/malformed (fuzz findings, files that once did harm), each
// tried as every kind of picture the program opens: a test drops a copy under each
// extension into its scratch folder and says what must become of it.

#include "support/Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

inline const char* const PictureExtensions[] = {".bmp", ".ico", ".emf", ".wmf"};

// Calls `visit` with a copy of each kept file under each extension in `scratch`, the file's
// name and the extension traced; fails the test when the folder is missing or empty, so the
// road cannot quietly go dry.
inline void forEachKeptCopy(const std::filesystem::path& scratch,
                            const std::function<void(const std::filesystem::path& copy)>& visit)
{
    const std::filesystem::path folder = std::filesystem::path(ZANDREL_TEST_DATA) / "malformed";
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder;
    const std::vector<std::filesystem::path> files = filesIn(folder);
    ASSERT_FALSE(files.empty()) << folder;
    for (const std::filesystem::path& file : files)
        for (const char* extension : PictureExtensions) {
            const std::filesystem::path copy = scratch / ("kept" + std::string(extension));
            std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
            SCOPED_TRACE(file.filename().string() + " as " + extension);
            visit(copy);
        }
}

} // namespace testsupport
