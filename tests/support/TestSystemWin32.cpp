#include "TestSystem.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <random>

#include <windows.h>

namespace testsupport {

namespace fs = std::filesystem;

namespace {

std::wstring wide(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end())).native();
}

std::string contentsOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One argument as CommandLineToArgvW and the C runtime split it again: quoted when it holds
// a space, a tab or a quote or is empty; inside quotes a run of backslashes is doubled when
// a quote (an escaped one or the closing one) follows it.
void appendQuoted(std::wstring& line, const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

HANDLE inheritable(const fs::path& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, TRUE};
    return ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &security,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// As the file layer trims it: no line break or full stop at the end.
std::string messageOf(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide(text != nullptr ? text : L"", length);
    ::LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.'))
        wide.pop_back();
    const std::u8string utf8 = fs::path(wide).u8string();
    return {utf8.begin(), utf8.end()};
}

} // namespace

std::string reasonText(std::errc reason)
{
    switch (reason) {
    case std::errc::no_such_file_or_directory:
        return messageOf(ERROR_FILE_NOT_FOUND);
    case std::errc::permission_denied:
        return messageOf(ERROR_ACCESS_DENIED);
    case std::errc::no_space_on_device:
        return messageOf(ERROR_DISK_FULL);
    default:
        return std::make_error_code(reason).message();
    }
}

std::string missingFolderText()
{
    return messageOf(ERROR_PATH_NOT_FOUND);
}

void setEnvironment(const char* name, const char* value)
{
    // Both the C runtime's copy, which getenv reads, and the system's, which children get.
    ::_putenv_s(name, value);
    ::SetEnvironmentVariableA(name, value);
}

void unsetEnvironment(const char* name)
{
    ::_putenv_s(name, "");
    ::SetEnvironmentVariableA(name, nullptr);
}

fs::path makeScratchFolder(const std::string& prefix)
{
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    if (ec)
        return {};
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "-%08x", static_cast<unsigned>(entropy()));
        const fs::path folder = base / (prefix + suffix);
        if (fs::create_directory(folder, ec))
            return folder;
    }
    return {};
}

ProgramRun runProgram(const fs::path& program, const std::vector<std::string>& args, const fs::path& workingFolder,
                      const ProgramStreams& streams)
{
    const fs::path outFile = workingFolder.parent_path() / (workingFolder.filename().native() + L".stdout");
    const fs::path errFile = workingFolder.parent_path() / (workingFolder.filename().native() + L".stderr");
    std::wstring line;
    appendQuoted(line, program.native());
    for (const std::string& arg : args) {
        line += L' ';
        appendQuoted(line, wide(arg));
    }

    ProgramRun result;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritable(streams.input.empty() ? fs::path(L"NUL") : streams.input, GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = inheritable(streams.output.empty() ? outFile : streams.output, GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = inheritable(errFile, GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    // Under wine on a loaded machine a process start now and then fails for no reason of
    // the program's; a few more tries keep that from failing a test.
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0)
            ::Sleep(200);
        std::wstring commandLine = line; // the call may write into it
        started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   workingFolder.c_str(), &startup, &process);
    }
    if (started) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code))
            result.status = int(code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
        if (handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
    result.out = contentsOf(outFile);
    result.err = contentsOf(errFile);
    std::error_code ignored;
    fs::remove(outFile, ignored);
    fs::remove(errFile, ignored);
    return result;
}

TerminalDevice::TerminalDevice() = default;
TerminalDevice::~TerminalDevice() = default;

bool mountSmallDisk(const fs::path& at, const char*)
{
    fs::create_directories(at);
    return false;
}

void unmountSmallDisk(const fs::path&) {}

bool ignoresFilePermissions()
{
    // The read-only attribute binds every account.
    return false;
}

bool hostToolRuns(const fs::path&)
{
    return false;
}

std::string runInChild(const std::function<std::string()>& work, ChildLimits)
{
    try {
        return work();
    } catch (const std::exception& error) {
        return std::string("escaped: ") + error.what();
    } catch (...) {
        return "escaped: not a std::exception";
    }
}

} // namespace testsupport
