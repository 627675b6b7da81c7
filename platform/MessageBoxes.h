#pragma once

// Inside platform/: the one place a modal message box is shown, for ShowMessage and the
// error display alike, so both are titled, placed and scripted the same way.

#include "platform/ScriptedUser.h"

#include <string_view>

namespace platform::detail {

void showMessageBox(std::string_view text, MessageKind kind);

} // namespace platform::detail
