#pragma once

// What the tests need from the operating system, in one form for every system: the
// environment, scratch folders, running a program with its output caught, and running a
// hostile case apart from the test runner. TestSystem.cpp is the POSIX form,
// TestSystemWin32.cpp the Windows one.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

void setEnvironment(const char* name, const char* value);
void unsetEnvironment(const char* name);

// The system's words for `reason` as the file layer passes them on: on POSIX strerror's in
// the locale the test gives the program, on Windows FormatMessageW's for the matching error.
std::string reasonText(std::errc reason);
// The same for a path whose folder is missing, which Windows tells from a missing file.
std::string missingFolderText();

// A new, empty folder in the system's place for temporary files; empty when none could be
// made.
std::filesystem::path makeScratchFolder(const std::string& prefix);

struct ProgramRun {
    int status = -1; // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// Where a program's standard streams lead besides the defaults.
struct ProgramStreams {
    std::filesystem::path input;  // else an empty stream
    std::filesystem::path output; // else caught into ProgramRun::out
};

// Runs `program` with `args` (UTF-8) in `workingFolder` and returns how it ended and what it
// wrote to its standard output (unless sent elsewhere) and error.
ProgramRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& workingFolder, const ProgramStreams& streams = {});

// A terminal that a child's standard stream can be sent to by its path, open as long as the
// holder lives; path() is empty where none can be had (Windows hands a console to a child
// only as the console itself).
class TerminalDevice {
public:
    TerminalDevice();
    ~TerminalDevice();
    TerminalDevice(const TerminalDevice&) = delete;
    TerminalDevice& operator=(const TerminalDevice&) = delete;

    const std::filesystem::path& path() const { return m_path; }

private:
    int m_handle = -1;
    std::filesystem::path m_path;
};

// A tiny file system of its own mounted at `at` (made if missing), so that a full or
// read-only disk is a real one; false when it cannot be had (it needs root on Linux, and
// Windows has no such thing). unmountSmallDisk lets it go.
bool mountSmallDisk(const std::filesystem::path& at, const char* options);
void unmountSmallDisk(const std::filesystem::path& at);

// True when the process writes whatever the file's permissions say (root on POSIX), so
// that a read-only file cannot be shown to be refused.
bool ignoresFilePermissions();

// True when `tool`, a program of the Debian machine the tests are built on (pngcheck, the
// reference decoder), is there for this test program to start. A Windows test program runs
// under wine and starts no Linux program.
bool hostToolRuns(const std::filesystem::path& tool);

enum class ChildLimits { None, MemoryAndCpu };

// Runs `work` apart from the test runner and returns the line it gave, or how it died and
// what it had written by then. On POSIX that is a forked child, under an address-space and
// CPU-time limit where asked. Windows has no fork: `work` runs in the test's own process,
// unlimited, and a crash fails the whole test program; cases that rely on the limits are
// left out of the Windows run. `work` reports its own errors in its line; an exception
// that still escapes it is caught and reported.
std::string runInChild(const std::function<std::string()>& work, ChildLimits limits);

} // namespace testsupport
