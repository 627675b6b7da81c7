#pragma once

#include <functional>

namespace platform {

// Ends the process at once with `status`: no window is closed, nothing is destroyed,
// nothing asks. Output is flushed first.
void Halt(int status);

// The one way Halt ends the process, replaceable so tests can see the status without
// dying. An empty function restores the real exit. Returns the previous one.
using ExitFunction = std::function<void(int status)>;
ExitFunction setExitFunction(ExitFunction exit);

} // namespace platform
