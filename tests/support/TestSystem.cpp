/*
 * Carries out the test helpers that reach the operating system: environment variables, scratch
 * folders, spawning a program with its standard streams sent to files, a pseudo-terminal, a tmpfs
 * mount, and running work in a forked child under resource limits. Both runProgram and runInChild
 * block until their child ends; runProgram gathers output through files beside the working folder,
 * runInChild through a pipe.
 */
#include "TestSystem.h"

#include <cstdio>
#include <exception>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ and Clang answers through __has_feature; either way UnderAsan
// only decides whether the child's address-space limit is skipped.
constexpr bool UnderAsan = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UnderAsan = true;
#else
constexpr bool UnderAsan = false;
#endif
#else
constexpr bool UnderAsan = false;
#endif

// What a hostile file may cost: well under what a desktop has, far above any honest picture
// the tests use. AddressSanitizer reserves terabytes of address space, so it runs unlimited.
// The CPU-time limit only turns a spin into a failure instead of a hung test.
constexpr rlim_t ChildAddressSpaceLimit = rlim_t(2) << 30;
constexpr rlim_t ChildCpuSecondsLimit = 60;

// Reads the whole file in 4096-byte chunks; a file that cannot be opened gives an empty string, so
// missing output reads as no output.
std::string contentsOf(const fs::path& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, got);
        std::fclose(file);
    }
    return text;
}

} // namespace

// The 1 replaces any value already set.
void setEnvironment(const char* name, const char* value)
{
    ::setenv(name, value, 1);
}

void unsetEnvironment(const char* name)
{
    ::unsetenv(name);
}

std::string reasonText(std::errc reason)
{
    return std::make_error_code(reason).message();
}

std::string missingFolderText()
{
    return reasonText(std::errc::no_such_file_or_directory);
}

// mkdtemp fills in the six X's in place and creates the folder; on failure an empty path is
// returned, which callers must check.
fs::path makeScratchFolder(const std::string& prefix)
{
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

ProgramRun runProgram(const fs::path& program, const std::vector<std::string>& args, const fs::path& workingFolder,
                      const ProgramStreams& streams)
{
    // For a working folder /tmp/run-abc these are /tmp/run-abc.stdout and /tmp/run-abc.stderr,
    // kept outside the folder so the program's own files are not mixed with them.
    const fs::path outFile = workingFolder.parent_path() / (workingFolder.filename().string() + ".stdout");
    const fs::path errFile = workingFolder.parent_path() / (workingFolder.filename().string() + ".stderr");
    // argv points into words, which is not resized afterwards, so the pointers stay valid until
    // the spawn.
    std::vector<std::string> words = args;
    words.insert(words.begin(), program.string());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no input named the child reads /dev/null and sees end of file at once.
    const fs::path& in = streams.input.empty() ? fs::path("/dev/null") : streams.input;
    // When an output file is named, outFile is never written and result.out comes back empty.
    const fs::path& out = streams.output.empty() ? outFile : streams.output;
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    pid_t pid = 0;
    ProgramRun result;
    // If the spawn fails, no child is waited on and status keeps the value ProgramRun gives it.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Death by a signal is reported as a shell would: SIGKILL (9) gives 137.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    result.out = contentsOf(outFile);
    result.err = contentsOf(errFile);
    std::error_code ignored;
    fs::remove(outFile, ignored);
    fs::remove(errFile, ignored);
    return result;
}

TerminalDevice::TerminalDevice()
{
    // O_NOCTTY keeps the device from becoming the test's controlling terminal; m_path stays empty
    // if granting, unlocking or naming fails.
    m_handle = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_handle < 0)
        return;
    if (::grantpt(m_handle) == 0 && ::unlockpt(m_handle) == 0)
        if (const char* name = ::ptsname(m_handle))
            m_path = name;
}

TerminalDevice::~TerminalDevice()
{
    if (m_handle >= 0)
        ::close(m_handle);
}

bool mountSmallDisk(const fs::path& at, const char* options)
{
    fs::create_directories(at);
    // The mount point is created in any case, but the mount is tried only as root.
    return ::geteuid() == 0 && ::mount("tmpfs", at.c_str(), "tmpfs", 0, options) == 0;
}

// MNT_DETACH detaches at once even while files on the disk are still open.
void unmountSmallDisk(const fs::path& at)
{
    ::umount2(at.c_str(), MNT_DETACH);
}

bool hostToolRuns(const fs::path& tool)
{
    std::error_code ec;
    return fs::exists(tool, ec);
}

bool ignoresFilePermissions()
{
    return ::geteuid() == 0;
}

std::string runInChild(const std::function<std::string()>& work, ChildLimits limits)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return "no pipe";
    // Flushing first keeps buffered stdio output from being written twice, once by each process.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0)
        return "no fork";
    if (child == 0) {
        close(pipeEnds[0]);
        // Limits are set in the child only; reaching the CPU limit sends SIGXCPU, reported below
        // as a signal.
        if (limits == ChildLimits::MemoryAndCpu) {
            if (!UnderAsan) {
                rlimit memory{ChildAddressSpaceLimit, ChildAddressSpaceLimit};
                setrlimit(RLIMIT_AS, &memory);
            }
            rlimit cpu{ChildCpuSecondsLimit, ChildCpuSecondsLimit};
            setrlimit(RLIMIT_CPU, &cpu);
        }
        // The child must not unwind into the test runner's copy of itself.
        std::string line;
        try {
            line = work();
        } catch (const std::exception& error) {
            line = std::string("escaped: ") + error.what();
        } catch (...) {
            line = "escaped: not a std::exception";
        }
        // Loops over partial writes; a failed write exits 2, which the parent reports as "exited 2
        // after: ".
        const char* at = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            ssize_t written = write(pipeEnds[1], at, left);
            if (written <= 0)
                _exit(2);
            at += written;
            left -= std::size_t(written);
        }
        // _exit skips atexit handlers and static destructors, the test framework's among them.
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string line;
    char buffer[512];
    ssize_t got = 0;
    // End of file comes only once every write end is closed, which is why the parent closed its
    // own first.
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
