#pragma once

// Texts are UTF-8 inside the program and UTF-16 at the Win32 API.

#include <string>
#include <string_view>

namespace platform::win32 {

std::wstring toWide(std::string_view text);
std::string toUtf8(std::wstring_view text);

} // namespace platform::win32
