#include "Halt.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace platform {

namespace {

ExitFunction& replacement()
{
    static ExitFunction exit;
    return exit;
}

} // namespace

void Halt(int status)
{
    if (replacement()) {
        replacement()(status);
        return;
    }
    std::cout.flush();
    std::fflush(nullptr);
    // No destructors and no exit handlers: the window goes with the process.
    std::_Exit(status);
}

ExitFunction setExitFunction(ExitFunction exit)
{
    ExitFunction previous = std::move(replacement());
    replacement() = std::move(exit);
    return previous;
}

} // namespace platform
