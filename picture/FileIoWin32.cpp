// The file layer's system calls on Windows: the same rules as on POSIX, in the system's own
// calls; what every system shares is in FileIo.cpp.

#include "FileIo.h"

#include "Errors.h"
#include "FileIoSystem.h"
#include "PathText.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include <windows.h>
// The system's own ReplaceFile is a macro that would rename ours.
#undef ReplaceFile

namespace picture {

namespace {

// The system's error numbers with the system's own texts, in the user's language, as UTF-8
// (std::system_category would give them in the narrow code page).
class WindowsErrorCategory : public std::error_category {
public:
    const char* name() const noexcept override { return "windows"; }

    std::string message(int code) const override
    {
        wchar_t* text = nullptr;
        const DWORD length = ::FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
            DWORD(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        std::wstring wide(text != nullptr ? text : L"", length);
        ::LocalFree(text);
        while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' || wide.back() == L'.'))
            wide.pop_back();
        if (wide.empty())
            return "error " + std::to_string(code);
        return Utf8Path(std::filesystem::path(wide));
    }

    std::error_condition default_error_condition(int code) const noexcept override
    {
        switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return std::errc::no_such_file_or_directory;
        case ERROR_ACCESS_DENIED:
        case ERROR_WRITE_PROTECT:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return std::errc::permission_denied;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return std::errc::file_exists;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::errc::no_space_on_device;
        case ERROR_DIRECTORY:
            return std::errc::is_a_directory;
        case ERROR_FILENAME_EXCED_RANGE:
            return std::errc::filename_too_long;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return std::errc::not_enough_memory;
        case ERROR_OPERATION_ABORTED:
            return std::errc::interrupted;
        default:
            return {code, *this};
        }
    }
};

const std::error_category& windowsCategory()
{
    static const WindowsErrorCategory category;
    return category;
}

std::error_code errorOf(DWORD code)
{
    return {int(code), windowsCategory()};
}

std::error_code lastError()
{
    return errorOf(::GetLastError());
}

HANDLE handleOf(const FileHandle& file)
{
    return reinterpret_cast<HANDLE>(file.native());
}

std::intptr_t nativeOf(HANDLE handle)
{
    return reinterpret_cast<std::intptr_t>(handle);
}

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile count in 32 bits; pieces of 64 MiB keep each call well inside.
constexpr std::size_t Piece = std::size_t(64) << 20;

// The form of `path` the W calls take. Past MAX_PATH characters a path must be given as
// "\\?\" + its absolute form, which the system takes literally: separators are backslashes
// and "." and ".." are resolved here. Shorter paths stay as they are, so that a device name
// such as NUL keeps naming the device.
std::wstring systemPath(const std::filesystem::path& path)
{
    // A temporary's name adds 18 characters to its folder.
    constexpr std::size_t PlainPathLimit = MAX_PATH - 20;
    const std::wstring& given = path.native();
    if (given.starts_with(L"\\\\?\\") || given.starts_with(L"\\\\.\\"))
        return given;
    std::error_code ec;
    std::wstring full = std::filesystem::absolute(path, ec).lexically_normal().native();
    if (ec || full.size() < PlainPathLimit)
        return given;
    std::replace(full.begin(), full.end(), L'/', L'\\');
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

bool isDisk(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info {};
    return ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileInformationByHandle(file, &info)
        && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// --- Interrupts ------------------------------------------------------------------------
//
// Ctrl-C, Ctrl-Break and closing the console must not leave temporaries behind, nor end
// the process in the middle of writing a file in place. The console runs its handler on a
// thread of its own: it waits for in-place writes to finish, deletes every live temporary
// and lets the system's handler end the process. A temporary is open with
// FILE_SHARE_DELETE, so deleting it takes its name away at once and the file with the
// process's last handle.

class Interrupts {
public:
    static Interrupts& instance()
    {
        static Interrupts* interrupts = new Interrupts; // the handler may run during exit
        return *interrupts;
    }

    void addTemporary(const std::wstring& path)
    {
        std::call_once(m_installed, [] { ::SetConsoleCtrlHandler(&Interrupts::onConsoleEvent, TRUE); });
        std::lock_guard lock(m_mutex);
        m_temporaries.insert(path);
    }
    void removeTemporary(const std::wstring& path)
    {
        std::lock_guard lock(m_mutex);
        m_temporaries.erase(path);
    }

    // Steps the handler waits for before it deletes anything: writing over a file in place.
    void beginStep() { m_uncuttableSteps.fetch_add(1); }
    void endStep() { m_uncuttableSteps.fetch_sub(1); }
    bool ending() const { return m_ending.load(); }

private:
    static BOOL WINAPI onConsoleEvent(DWORD)
    {
        Interrupts& interrupts = instance();
        interrupts.m_ending.store(true);
        while (interrupts.m_uncuttableSteps.load() != 0)
            ::Sleep(1);
        std::lock_guard lock(interrupts.m_mutex);
        for (const std::wstring& path : interrupts.m_temporaries)
            ::DeleteFileW(path.c_str());
        interrupts.m_temporaries.clear();
        return FALSE; // the next handler, the system's, ends the process
    }

    std::once_flag m_installed;
    std::mutex m_mutex;
    std::set<std::wstring> m_temporaries;
    std::atomic<int> m_uncuttableSteps{0};
    std::atomic<bool> m_ending{false};
};

// A step an interrupt must not cut: the handler waits until it is done, and once the
// process is ending no new one begins.
class UncuttableStep {
public:
    UncuttableStep() { Interrupts::instance().beginStep(); }
    ~UncuttableStep() { Interrupts::instance().endStep(); }
    UncuttableStep(const UncuttableStep&) = delete;
    UncuttableStep& operator=(const UncuttableStep&) = delete;

    // The process is being ended: the step must not begin.
    static bool processEnding() { return Interrupts::instance().ending(); }
};

} // namespace

// --- FileHandle ------------------------------------------------------------------------

FileHandle FileHandle::OpenForReading(const std::filesystem::path& path, std::error_code& reason)
{
    const HANDLE file = ::CreateFileW(systemPath(path).c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = lastError();
        return {};
    }
    reason.clear();
    return Adopt(nativeOf(file));
}

FileHandle FileHandle::StandardInput()
{
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    return FileHandle(input == nullptr ? -1 : nativeOf(input), false);
}

FileHandle FileHandle::StandardOutput()
{
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    return FileHandle(output == nullptr ? -1 : nativeOf(output), false);
}

bool FileHandle::isOpen() const
{
    return m_native != -1 && m_native != 0;
}

std::optional<std::uint64_t> FileHandle::regularFileSize() const
{
    LARGE_INTEGER size {};
    if (!isOpen() || !isDisk(handleOf(*this)) || !::GetFileSizeEx(handleOf(*this), &size) || size.QuadPart < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
}

bool FileHandle::readAt(std::span<std::byte> bytes, std::uint64_t offset) const
{
    while (!bytes.empty()) {
        OVERLAPPED at {};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD got = 0;
        if (!::ReadFile(handleOf(*this), bytes.data(), DWORD(std::min(bytes.size(), Piece)), &got, &at) || got == 0)
            return false;
        bytes = bytes.subspan(got);
        offset += got;
    }
    return true;
}

std::size_t FileHandle::readSome(std::span<std::byte> bytes) const
{
    DWORD got = 0;
    if (::ReadFile(handleOf(*this), bytes.data(), DWORD(std::min(bytes.size(), Piece)), &got, nullptr))
        return got;
    const DWORD why = ::GetLastError();
    // A pipe whose writer has gone has ended.
    if (why == ERROR_BROKEN_PIPE || why == ERROR_HANDLE_EOF)
        return 0;
    throw ReadError(errorOf(why));
}

std::error_code FileHandle::writeAll(std::span<const std::byte> bytes) const
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handleOf(*this), bytes.data(), DWORD(std::min(bytes.size(), Piece)), &written, nullptr))
            return lastError();
        if (written == 0)
            return errorOf(ERROR_DISK_FULL);
        bytes = bytes.subspan(written);
    }
    return {};
}

std::error_code FileHandle::close()
{
    std::error_code reason;
    if (m_owned && isOpen() && !::CloseHandle(handleOf(*this)))
        reason = lastError();
    m_native = -1;
    m_owned = false;
    return reason;
}

// --- Reading ---------------------------------------------------------------------------

FileProbe ProbeFile(const std::filesystem::path& path)
{
    // No access asked: only the file's identity is read, so any file may be probed.
    const HANDLE file = ::CreateFileW(systemPath(path).c_str(), 0, ShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    const FileHandle holder = FileHandle::Adopt(nativeOf(file));
    BY_HANDLE_FILE_INFORMATION info {};
    if (!::GetFileInformationByHandle(file, &info))
        return {};
    const FileIdentity identity{info.dwVolumeSerialNumber, std::uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return {identity, ::GetFileType(file) == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0,
            info.nNumberOfLinks};
}

// Only the pages of the first `used` bytes are made.
ReservedBytes::ReservedBytes(std::size_t size, std::size_t used) : m_size(size)
{
    void* at = ::VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (at == nullptr)
        return;
    if (used != 0 && ::VirtualAlloc(at, used, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
        ::VirtualFree(at, 0, MEM_RELEASE);
        return;
    }
    m_bytes = static_cast<std::byte*>(at);
}

ReservedBytes::~ReservedBytes()
{
    if (m_bytes != nullptr)
        ::VirtualFree(m_bytes, 0, MEM_RELEASE);
}

std::error_code system::RegularSize(const FileHandle& file, std::uint64_t& size)
{
    const std::optional<std::uint64_t> regular = file.regularFileSize();
    if (!regular)
        return errorOf(ERROR_NOT_SUPPORTED);
    size = *regular;
    return {};
}

// --- Saving ----------------------------------------------------------------------------

struct AtomicFileWriter::State::Place {
    std::filesystem::path target; // where links lead
    bool exists = false;
    DWORD keptAttributes = 0;     // of the replaced file, carried over to the new one
    std::wstring temporary;       // Replace: the temporary's name, while it is live
};

AtomicFileWriter::State::State() : place(std::make_unique<Place>()) {}

AtomicFileWriter::State::~State() = default;

void AtomicFileWriter::State::dropTemporary()
{
    std::wstring& temporary = place->temporary;
    if (!temporary.empty()) {
        ::DeleteFileW(temporary.c_str());
        Interrupts::instance().removeTemporary(temporary);
        temporary.clear();
    }
}

// Nothing to do while writing: the system starts writing out by itself.
void AtomicFileWriter::State::wrote() {}

// The temporary gets a short name of fixed length, so that a target whose name is as long
// as the system allows can still be saved.
bool AtomicFileWriter::State::openBeside(std::error_code& reason)
{
    std::filesystem::path folder = place->target.parent_path();
    if (folder.empty())
        folder = ".";
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        wchar_t name[24];
        std::swprintf(name, std::size(name), L".zandrel-%08x", static_cast<unsigned>(entropy()));
        const std::wstring path = systemPath(folder / name);
        // Listed before it exists, so that an interrupt between the two cannot miss it.
        Interrupts::instance().addTemporary(path);
        const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_DELETE,
                                          nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            place->temporary = path;
            out = FileHandle::Adopt(nativeOf(file));
            return true;
        }
        const DWORD why = ::GetLastError();
        Interrupts::instance().removeTemporary(path);
        reason = errorOf(why);
        if (why != ERROR_FILE_EXISTS)
            return false;
    }
    return false;
}

// In the system's folder for temporary files, gone with its last handle whatever happens.
void AtomicFileWriter::State::openElsewhere()
{
    road = Road::InPlace;
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (::GetTempPathW(DWORD(std::size(folder)), folder) == 0 || ::GetTempFileNameW(folder, L"zdl", 0, name) == 0)
        failCreate(lastError());
    const HANDLE file = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const std::error_code reason = lastError();
        ::DeleteFileW(name);
        failCreate(reason);
    }
    out = FileHandle::Adopt(nativeOf(file));
}

// The old file is written over only once the new content is whole: the space is reserved
// first, so that a full disk stops the save before any old byte changes, and an interrupt
// waits until the last byte is down.
void AtomicFileWriter::State::writeInPlace(const FileHandle& from)
{
    UncuttableStep step;
    if (UncuttableStep::processEnding())
        failWrite(errorOf(ERROR_OPERATION_ABORTED));

    const HANDLE file = ::CreateFileW(systemPath(place->target).c_str(), GENERIC_WRITE, ShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        failCreate(lastError());
    FileHandle to = FileHandle::Adopt(nativeOf(file));
    LARGE_INTEGER end {};
    end.QuadPart = LONGLONG(written);
    LARGE_INTEGER oldSize {};
    if (::GetFileSizeEx(file, &oldSize) && oldSize.QuadPart < end.QuadPart
        && (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)))
        failWrite(lastError());
    std::vector<std::byte> block(std::size_t(1) << 20);
    LARGE_INTEGER start {};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        failWrite(lastError());
    for (std::uint64_t at = 0; at < written;) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(block.size(), written - at));
        OVERLAPPED offset {};
        offset.Offset = DWORD(at);
        offset.OffsetHigh = DWORD(at >> 32);
        DWORD got = 0;
        if (!::ReadFile(handleOf(from), block.data(), DWORD(want), &got, &offset) || got == 0)
            failWrite(got == 0 ? errorOf(ERROR_HANDLE_EOF) : lastError());
        if (std::error_code reason = to.writeAll({block.data(), got}))
            failWrite(reason);
        at += got;
    }
    if (!::SetFilePointerEx(file, end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file) || !::FlushFileBuffers(file))
        failWrite(lastError());
    if (std::error_code reason = to.close())
        failWrite(reason);
}

namespace {

enum class ReplaceOutcome { Replaced, Untouched, OldFileMoved };

// The system's replace keeps what Windows keeps with the old file and the rename does not:
// its security descriptor, creation time, attributes, short name and named streams. The
// old file goes to a backup name first: without one, a failed replace may leave no file
// at the target. Untouched: both files are where they were, and a rename may still try.
// The replace has no write-through of its own; the new content is on disk before it.
ReplaceOutcome replaceKeepingMetadata(const std::wstring& temporary, const std::wstring& target)
{
    const std::wstring backup = temporary + L"~";
    // What cannot be merged (an access list the process may not set, streams the other
    // volume has no room for) is given up, as the rename would give it up anyway.
    if (::ReplaceFileW(target.c_str(), temporary.c_str(), backup.c_str(),
                       REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr)) {
        ::DeleteFileW(backup.c_str());
        return ReplaceOutcome::Replaced;
    }
    const DWORD why = ::GetLastError();
    if (why != ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
        return ReplaceOutcome::Untouched;
    // The old file was moved aside but the new one could not take its name: it goes back.
    if (::MoveFileExW(backup.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH))
        return ReplaceOutcome::Untouched;
    return ReplaceOutcome::OldFileMoved;
}

} // namespace

void AtomicFileWriter::State::commitReplace()
{
    const HANDLE file = handleOf(out);
    if (place->keptAttributes != 0) {
        FILE_BASIC_INFO basic {};
        basic.FileAttributes = place->keptAttributes;
        ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic);
    }
    if (!::FlushFileBuffers(file))
        failWrite(lastError());
    // The rename needs the temporary closed; its name stays listed until it is the target.
    if (std::error_code reason = out.close())
        failWrite(reason);
    std::wstring& temporary = place->temporary;
    const std::wstring target = systemPath(place->target);
    if (place->exists) {
        const ReplaceOutcome replaced = replaceKeepingMetadata(temporary, target);
        if (replaced == ReplaceOutcome::Replaced) {
            Interrupts::instance().removeTemporary(temporary);
            temporary.clear();
            return;
        }
        if (replaced == ReplaceOutcome::OldFileMoved)
            failCreate(errorOf(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2));
    }
    // Write-through: the rename is on disk when the call returns.
    if (::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Interrupts::instance().removeTemporary(temporary);
        temporary.clear();
        return;
    }
    const DWORD why = ::GetLastError();
    // A folder that lets no file be replaced, with a target that may be written: the
    // temporary, now whole, is copied over it.
    if (place->exists && why == ERROR_ACCESS_DENIED) {
        const HANDLE whole = ::CreateFileW(temporary.c_str(), GENERIC_READ, ShareAll, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (whole != INVALID_HANDLE_VALUE) {
            const FileHandle holder = FileHandle::Adopt(nativeOf(whole));
            road = Road::InPlace;
            writeInPlace(holder);
            discard();
            return;
        }
    }
    failCreate(errorOf(why));
}

void AtomicFileWriter::State::openTarget(const std::filesystem::path& path)
{
    display = Utf8Path(path);
    place->target = path;
    if (path.empty())
        failCreate(errorOf(ERROR_PATH_NOT_FOUND));

    // What stands at the name, links followed. Asking for write access refuses what the
    // process may not write (the read-only attribute, the file's access list, a file
    // another program holds shut) and a folder, and changes nothing.
    const HANDLE existing = ::CreateFileW(systemPath(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, ShareAll,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        const DWORD why = ::GetLastError();
        if (why != ERROR_FILE_NOT_FOUND)
            failCreate(errorOf(why));
    } else {
        FileHandle holder = FileHandle::Adopt(nativeOf(existing));
        if (::GetFileType(existing) != FILE_TYPE_DISK) {
            // A device or a pipe cannot be replaced: it is written straight into.
            road = Road::Straight;
            out = std::move(holder);
            return;
        }
        BY_HANDLE_FILE_INFORMATION info {};
        if (!::GetFileInformationByHandle(existing, &info))
            failCreate(lastError());
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            failCreate(errorOf(ERROR_DIRECTORY));
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)
            failCreate(errorOf(ERROR_ACCESS_DENIED));
        place->exists = true;
        place->keptAttributes = info.dwFileAttributes
            & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
        // Write beside the file a link points to, so that the rename replaces the file and
        // not the link.
        std::wstring resolved(32768, L'\0');
        const DWORD length = ::GetFinalPathNameByHandleW(existing, resolved.data(), DWORD(resolved.size()), 0);
        if (length > 0 && length < resolved.size()) {
            resolved.resize(length);
            place->target = std::filesystem::path(resolved);
        }
    }

    std::error_code reason;
    if (openBeside(reason))
        return;
    // No temporary can be made beside a file that may be written: it is written in place.
    if (place->exists && reason == std::errc::permission_denied) {
        openElsewhere();
        return;
    }
    failCreate(reason);
}

} // namespace picture
