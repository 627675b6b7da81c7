#pragma once

// Running a hostile case where it cannot hurt the test program: in a forked child, under an
// address-space and CPU-time limit where asked, reporting one line back through a pipe; and
// the small fixture pieces such cases share: a scratch folder and a file written from bytes.

#include <cstddef>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZANDREL_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZANDREL_UNDER_ASAN 1
#endif
#endif

namespace testsupport {

// What a hostile file may cost: well under what a desktop has, far above any honest picture
// the tests use. AddressSanitizer reserves terabytes of address space, so it runs unlimited.
// The CPU-time limit only turns a spin into a failure instead of a hung test.
constexpr rlim_t ChildAddressSpaceLimit = rlim_t(2) << 30;
constexpr rlim_t ChildCpuSecondsLimit = 60;

enum class ChildLimits { None, MemoryAndCpu };

// Runs `work` in a child and returns the line it gave, or how the child died and what it had
// written by then. `work` reports its own errors in its line; an exception that still escapes
// it is caught here, because it must not unwind into the test runner's copy in the child.
inline std::string runInChild(const std::function<std::string()>& work, ChildLimits limits)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return "no pipe";
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0)
        return "no fork";
    if (child == 0) {
        close(pipeEnds[0]);
        if (limits == ChildLimits::MemoryAndCpu) {
#ifndef ZANDREL_UNDER_ASAN
            rlimit memory{ChildAddressSpaceLimit, ChildAddressSpaceLimit};
            setrlimit(RLIMIT_AS, &memory);
#endif
            rlimit cpu{ChildCpuSecondsLimit, ChildCpuSecondsLimit};
            setrlimit(RLIMIT_CPU, &cpu);
        }
        std::string line;
        try {
            line = work();
        } catch (const std::exception& error) {
            line = std::string("escaped: ") + error.what();
        } catch (...) {
            line = "escaped: not a std::exception";
        }
        const char* at = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            ssize_t written = write(pipeEnds[1], at, left);
            if (written <= 0)
                _exit(2);
            at += written;
            left -= std::size_t(written);
        }
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string line;
    char buffer[512];
    ssize_t got = 0;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        line.append(buffer, std::size_t(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return "killed by signal " + std::to_string(WTERMSIG(status)) + " after: " + line;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "exited " + std::to_string(WEXITSTATUS(status)) + " after: " + line;
    return line;
}

} // namespace testsupport
