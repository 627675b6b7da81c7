#pragma once

// Inside platform/: the one place a modal message box is shown, for ShowMessage and the
// error display alike, so both are titled, placed and scripted the same way.

#include "platform/ScriptedUser.h"

#include <string>
#include <string_view>

namespace platform::detail {

void showMessageBox(std::string_view text, MessageKind kind);
// The backend's own box, when no scripted user answers it.
void showSystemMessageBox(std::string_view text, const std::string& title, MessageKind kind);

} // namespace platform::detail
