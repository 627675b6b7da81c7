#pragma once

// Paths and the UTF-8 text the program holds, converted in both directions without the
// system's narrow code page: on Windows a path holds UTF-16, and path::string() or a path
// made from a std::string would go through the ANSI code page, losing any character it
// lacks (a Japanese name on most systems). On POSIX both are plain byte copies.

#include <filesystem>
#include <string>
#include <string_view>

namespace picture {

inline std::string Utf8Path(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

inline std::filesystem::path PathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

} // namespace picture
