// The file layer's system calls and rules on POSIX systems (Linux first); what every
// system shares is in FileIo.cpp.

#include "FileIo.h"

#include "Errors.h"
#include "FileIoSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

namespace picture {

namespace {

std::error_code lastError()
{
    return {errno, std::system_category()};
}

std::error_code errorOf(std::errc code)
{
    return std::make_error_code(code);
}

int fdOf(const FileHandle& file)
{
    return static_cast<int>(file.native());
}

// A write past the process's file-size limit would otherwise kill the process with
// SIGXFSZ, and one into a pipe whose reader has gone with SIGPIPE; ignored, the write
// fails (EFBIG, EPIPE) and becomes an ordinary write error. A disposition the program set
// itself is left alone.
void ignoreWriteSignals()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int signal : {SIGXFSZ, SIGPIPE}) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL
                && !(current.sa_flags & SA_SIGINFO))
                std::signal(signal, SIG_IGN);
        }
    });
}

// --- Interrupts ------------------------------------------------------------------------
//
// SIGINT, SIGTERM and SIGHUP must not leave temporary files behind, nor end a process in
// the middle of writing a file in place. Every live temporary is listed in a fixed table
// that the handler can walk without locks or allocation; it removes each one and then
// ends the process by the same signal, so that the caller sees how it ended.
//
// Two steps of a save are not to be cut: from listing a temporary's name to creating it
// (else a file made after the handler looked would stay), and writing over a file in
// place. A thread blocks the three signals for such a step and counts itself in it; the
// handler, which therefore runs on another thread, waits for the count to drop to 0 before
// it looks, and once it has said the process is ending no new step starts.

constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t TemporarySlots = 4096; // zandrel-cli runs at most 1024 saves at once
constexpr std::size_t TemporaryNameBytes = 24;

enum SlotState : int { Free, Claimed, Live };

struct TemporarySlot {
    std::atomic<int> state{Free};
    int folder = -1; // set while Claimed, read by the handler only while Live
    char name[TemporaryNameBytes] = {};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

TemporarySlot g_temporaries[TemporarySlots];
std::atomic<int> g_uncuttableSteps{0};
std::atomic<bool> g_ending{false};

extern "C" void endOnInterrupt(int signal)
{
    const int savedErrno = errno;
    g_ending.store(true);
    while (g_uncuttableSteps.load() != 0) {
        timespec pause{0, 1'000'000};
        ::nanosleep(&pause, nullptr);
    }
    for (TemporarySlot& slot : g_temporaries)
        if (slot.state.load() == Live)
            ::unlinkat(slot.folder, slot.name, 0);
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Delivered as soon as the handler returns and unblocks it: the process ends by it.
    ::raise(signal);
    errno = savedErrno;
}

sigset_t interruptSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : InterruptSignals)
        sigaddset(&set, signal);
    return set;
}

// Only where the program left the default (a process started under nohup ignores SIGHUP,
// and must go on doing so).
void catchInterrupts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction handler {};
        handler.sa_handler = endOnInterrupt;
        handler.sa_mask = interruptSet();
        handler.sa_flags = SA_RESTART;
        for (int signal : InterruptSignals) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_DFL
                && !(current.sa_flags & SA_SIGINFO))
                ::sigaction(signal, &handler, nullptr);
        }
    });
}

class UncuttableStep {
public:
    UncuttableStep()
    {
        const sigset_t set = interruptSet();
        ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
        g_uncuttableSteps.fetch_add(1);
    }
    ~UncuttableStep()
    {
        g_uncuttableSteps.fetch_sub(1);
        ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    UncuttableStep(const UncuttableStep&) = delete;
    UncuttableStep& operator=(const UncuttableStep&) = delete;

    // The process is being ended: the step must not begin.
    static bool processEnding() { return g_ending.load(); }

private:
    sigset_t m_previous;
};

// A slot is claimed before the file exists and freed only after the file is gone or has
// become the target.
TemporarySlot* claimSlot(int folder, const char* name)
{
    for (TemporarySlot& slot : g_temporaries) {
        int expected = Free;
        if (slot.state.compare_exchange_strong(expected, Claimed)) {
            slot.folder = folder;
            std::snprintf(slot.name, sizeof slot.name, "%s", name);
            slot.state.store(Live);
            return &slot;
        }
    }
    return nullptr;
}

void freeSlot(TemporarySlot*& slot)
{
    if (slot)
        slot->state.store(Free);
    slot = nullptr;
}

// --- What stands at a name -------------------------------------------------------------

struct Destination {
    std::string path; // the name to write: the caller's, or where its links lead
    bool exists = false;
    // Reached only by the system's own following, through a link that names no path
    // (/dev/stdout on a pipe is /proc/self/fd/1, whose link reads "pipe:[...]").
    bool throughMagicLink = false;
    struct stat info {};
};

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Follows symbolic links one at a time, as the system would on opening, to the name that
// is to be written. A relative link is taken from the folder the link is in.
Destination follow(const std::string& display, const std::string& path)
{
    Destination at{path};
    for (int hops = 0; hops < 40; ++hops) {
        if (::lstat(at.path.c_str(), &at.info) != 0) {
            if (errno != ENOENT)
                throw FileCreateError(display, lastError());
            if (at.path != path && ::stat(path.c_str(), &at.info) == 0) {
                at.path = path;
                at.exists = at.throughMagicLink = true;
                return at;
            }
            at.exists = false;
            return at;
        }
        if (!S_ISLNK(at.info.st_mode)) {
            at.exists = true;
            return at;
        }
        std::string link(static_cast<std::size_t>(std::max<off_t>(at.info.st_size, 0)) + 1, '\0');
        const ssize_t got = ::readlink(at.path.c_str(), link.data(), link.size());
        if (got < 0)
            throw FileCreateError(display, lastError());
        if (static_cast<std::size_t>(got) >= link.size())
            continue; // changed meanwhile: look again
        link.resize(static_cast<std::size_t>(got));
        const auto slash = at.path.rfind('/');
        at.path = link.starts_with('/') || slash == std::string::npos ? link : at.path.substr(0, slash + 1) + link;
    }
    throw FileCreateError(display, errorOf(std::errc::too_many_symbolic_link_levels));
}

// The extended attributes of `from`, ACL included, onto `to`, as far as the process may
// set them. A file that had no ACL gets none, even where the folder's default ACL gave
// the new file one.
void copyExtendedAttributes(const std::string& from, int to)
{
    constexpr const char* AccessAcl = "system.posix_acl_access";
    bool hadAcl = false;
    const ssize_t listSize = ::llistxattr(from.c_str(), nullptr, 0);
    if (listSize > 0) {
        std::vector<char> names(static_cast<std::size_t>(listSize));
        const ssize_t got = ::llistxattr(from.c_str(), names.data(), names.size());
        for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
            const char* name = names.data() + at;
            at += std::strlen(name) + 1;
            hadAcl = hadAcl || std::strcmp(name, AccessAcl) == 0;
            const ssize_t valueSize = ::lgetxattr(from.c_str(), name, nullptr, 0);
            if (valueSize < 0)
                continue;
            std::vector<char> value(static_cast<std::size_t>(valueSize));
            const ssize_t valueGot = ::lgetxattr(from.c_str(), name, value.data(), value.size());
            if (valueGot >= 0)
                ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(valueGot), 0);
        }
    }
    if (!hadAcl)
        ::fremovexattr(to, AccessAcl);
}

bool mayWrite(const std::string& path, std::error_code& reason)
{
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0)
        return true;
    reason = lastError();
    return false;
}

// A Unix socket is written by connecting to it.
int connectToSocket(const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// An unnamed file for content that cannot be made beside its target: it has no name that
// could be left behind.
int unnamedTemporary()
{
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec)
        folder = "/tmp";
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
#endif
    std::string pattern = (folder / ".zandrel-XXXXXX").string();
    const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (named >= 0)
        ::unlink(pattern.c_str());
    return named;
}

std::error_code copyInto(int from, std::uint64_t size, int to)
{
    std::vector<std::byte> block(std::size_t(1) << 20);
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
        const ssize_t got = ::pread(from, block.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? lastError() : errorOf(std::errc::io_error);
        for (std::size_t done = 0; done < static_cast<std::size_t>(got);) {
            const ssize_t put = ::pwrite(to, block.data() + done, static_cast<std::size_t>(got) - done,
                                         static_cast<off_t>(at + done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return put < 0 ? lastError() : errorOf(std::errc::no_space_on_device);
            done += static_cast<std::size_t>(put);
        }
        at += static_cast<std::uint64_t>(got);
    }
    return {};
}

} // namespace

// --- FileHandle ------------------------------------------------------------------------

FileHandle FileHandle::OpenForReading(const std::filesystem::path& path, std::error_code& reason)
{
    // Not waiting for a FIFO's writer: what is read must be a regular file anyway.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        reason = lastError();
        return {};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    reason.clear();
    return Adopt(fd);
}

FileHandle FileHandle::StandardInput()
{
    return FileHandle(STDIN_FILENO, false);
}

FileHandle FileHandle::StandardOutput()
{
    return FileHandle(STDOUT_FILENO, false);
}

bool FileHandle::isOpen() const
{
    return m_native >= 0;
}

std::optional<std::uint64_t> FileHandle::regularFileSize() const
{
    struct stat info {};
    if (!isOpen() || ::fstat(fdOf(*this), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool FileHandle::readAt(std::span<std::byte> bytes, std::uint64_t offset) const
{
    while (!bytes.empty()) {
        const ssize_t got = ::pread(fdOf(*this), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

std::size_t FileHandle::readSome(std::span<std::byte> bytes) const
{
    while (true) {
        const ssize_t got = ::read(fdOf(*this), bytes.data(), bytes.size());
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw ReadError(lastError());
    }
}

std::error_code FileHandle::writeAll(std::span<const std::byte> bytes) const
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fdOf(*this), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return lastError();
        if (written == 0)
            return errorOf(std::errc::no_space_on_device);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

std::error_code FileHandle::close()
{
    std::error_code reason;
    if (m_owned && m_native >= 0 && ::close(static_cast<int>(m_native)) != 0)
        reason = lastError();
    m_native = -1;
    m_owned = false;
    return reason;
}

// --- Reading ---------------------------------------------------------------------------

FileProbe ProbeFile(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return {};
    return {FileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)}, S_ISREG(info.st_mode),
            std::uint64_t(info.st_nlink)};
}

// Pages never touched are never made.
ReservedBytes::ReservedBytes(std::size_t size, std::size_t) : m_size(size)
{
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    m_bytes = at == MAP_FAILED ? nullptr : static_cast<std::byte*>(at);
}

ReservedBytes::~ReservedBytes()
{
    if (m_bytes != nullptr)
        ::munmap(m_bytes, m_size);
}

std::error_code system::RegularSize(const FileHandle& file, std::uint64_t& size)
{
    struct stat info {};
    if (::fstat(fdOf(file), &info) != 0)
        return lastError();
    if (!S_ISREG(info.st_mode))
        return errorOf(S_ISDIR(info.st_mode) ? std::errc::is_a_directory : std::errc::operation_not_supported);
    size = static_cast<std::uint64_t>(info.st_size);
    return {};
}

// --- Saving ----------------------------------------------------------------------------

struct AtomicFileWriter::State::Place {
    Destination destination; // where links lead
    FileHandle folder;       // Replace: the target's folder, as a path handle
    std::string targetName;  // Replace: the target's name in that folder
    char temporaryName[TemporaryNameBytes] = {};
    TemporarySlot* slot = nullptr;
    // How far the kernel has been asked to start writing the bytes out.
    std::uint64_t flushStarted = 0;
};

AtomicFileWriter::State::State() : place(std::make_unique<Place>())
{
    ignoreWriteSignals();
}

AtomicFileWriter::State::~State() = default;

void AtomicFileWriter::State::dropTemporary()
{
    if (place->slot) {
        ::unlinkat(fdOf(place->folder), place->temporaryName, 0);
        freeSlot(place->slot);
    }
}

namespace {

void openStraight(AtomicFileWriter::State& state)
{
    state.road = AtomicFileWriter::State::Road::Straight;
    const Destination& at = state.place->destination;
    const bool socket = S_ISSOCK(at.info.st_mode);
    // A regular file reached through a magic link is an open file of this process (the
    // standard output sent to a file): written from its start, as the shell would.
    const int truncate = S_ISREG(at.info.st_mode) ? O_TRUNC : 0;
    const int fd = socket ? connectToSocket(at.path) : ::open(at.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | truncate);
    if (fd < 0)
        state.failCreate(lastError());
    state.out = FileHandle::Adopt(fd);
}

} // namespace

void AtomicFileWriter::State::openTarget(const std::filesystem::path& path)
{
    catchInterrupts();
    display = path.string();
    if (display.empty())
        failCreate(errorOf(std::errc::no_such_file_or_directory));
    place->destination = follow(display, path.string());

    const Destination& at = place->destination;
    if (at.exists) {
        const mode_t kind = at.info.st_mode & S_IFMT;
        if (kind == S_IFDIR)
            failCreate(errorOf(std::errc::is_a_directory));
        if (kind != S_IFREG && kind != S_IFIFO && kind != S_IFCHR && kind != S_IFSOCK)
            failCreate(errorOf(std::errc::operation_not_supported));
        std::error_code reason;
        if (!mayWrite(at.path, reason))
            failCreate(reason);
        if (kind != S_IFREG || at.throughMagicLink) {
            openStraight(*this);
            return;
        }
    }
    std::error_code reason;
    if (openBeside(reason))
        return;
    // No temporary can be made beside a file that may be written: it is written in place.
    if (at.exists && (reason == std::errc::permission_denied || reason == std::errc::operation_not_permitted)) {
        openElsewhere();
        return;
    }
    failCreate(reason);
}

// The temporary gets a short name of fixed length, so that a target whose name is as long
// as the file system allows can still be saved.
bool AtomicFileWriter::State::openBeside(std::error_code& reason)
{
    const std::string path = place->destination.path;
    const int folderFd = ::open(folderOf(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        reason = lastError();
        return false;
    }
    place->folder = FileHandle::Adopt(folderFd);
    place->targetName = nameOf(path);
    if (place->targetName.empty()) {
        reason = errorOf(std::errc::is_a_directory);
        return false;
    }
    // A replaced file's content is private until it gets the old file's permissions; a
    // new file takes what the umask or the folder's default ACL give.
    const mode_t mode = place->destination.exists ? 0600 : 0666;
    char* const name = place->temporaryName;
    std::random_device entropy;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::snprintf(name, TemporaryNameBytes, ".zandrel-%08x", static_cast<unsigned>(entropy()));
        UncuttableStep step;
        if (UncuttableStep::processEnding()) {
            reason = errorOf(std::errc::interrupted);
            return false;
        }
        place->slot = claimSlot(folderFd, name);
        if (!place->slot) {
            reason = errorOf(std::errc::too_many_files_open);
            return false;
        }
        const int fd = ::openat(folderFd, name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            out = FileHandle::Adopt(fd);
            return true;
        }
        reason = lastError();
        freeSlot(place->slot);
        if (reason != std::errc::file_exists)
            return false;
    }
    return false;
}

// Unnamed, in the temporary folder: it has no name that could be left behind.
void AtomicFileWriter::State::openElsewhere()
{
    road = Road::InPlace;
    const int fd = unnamedTemporary();
    if (fd < 0)
        failCreate(lastError());
    out = FileHandle::Adopt(fd);
}

// Start writing finished stretches out while the rest is still being made, so that the
// fsync in commit() waits for the tail only. Asks without waiting; a failure here shows up
// again in that fsync.
void AtomicFileWriter::State::wrote()
{
#if defined(__linux__)
    constexpr std::uint64_t FlushStep = std::uint64_t(8) << 20;
    if (road == Road::Replace && written - place->flushStarted >= FlushStep) {
        ::sync_file_range(fdOf(out), static_cast<off_t>(place->flushStarted),
                          static_cast<off_t>(written - place->flushStarted), SYNC_FILE_RANGE_WRITE);
        place->flushStarted = written;
    }
#endif
}

// The old file is written over only once the new content is whole: the space is reserved
// first, so that a full disk or a size limit stops the save before any old byte changes,
// and the interrupt signals wait until the last byte is down.
void AtomicFileWriter::State::writeInPlace(const FileHandle& from)
{
    UncuttableStep step;
    if (UncuttableStep::processEnding())
        failWrite(errorOf(std::errc::interrupted));
    const Destination& at = place->destination;
    const int fd = ::open(at.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        failCreate(lastError());
    FileHandle target = FileHandle::Adopt(fd);
    if (written > static_cast<std::uint64_t>(at.info.st_size)
        && ::fallocate(fd, 0, 0, static_cast<off_t>(written)) != 0 && errno != EOPNOTSUPP)
        failWrite(lastError());
    if (std::error_code reason = copyInto(fdOf(from), written, fd))
        failWrite(reason);
    if (::ftruncate(fd, static_cast<off_t>(written)) != 0 || ::fsync(fd) != 0)
        failWrite(lastError());
    if (std::error_code reason = target.close())
        failWrite(reason);
}

void AtomicFileWriter::State::commitReplace()
{
    const Destination& at = place->destination;
    if (at.exists) {
        const struct stat& old = at.info;
        // The owner first: changing it clears the set-ID bits, which the mode sets again.
        if (::fchown(fdOf(out), old.st_uid, old.st_gid) != 0)
            (void)::fchown(fdOf(out), static_cast<uid_t>(-1), old.st_gid);
        ::fchmod(fdOf(out), old.st_mode & 07777);
        copyExtendedAttributes(at.path, fdOf(out));
    }
    if (::fsync(fdOf(out)) != 0)
        failWrite(lastError());
    const int folder = fdOf(place->folder);
    if (::renameat(folder, place->temporaryName, folder, place->targetName.c_str()) != 0) {
        // A folder that lets no file be replaced (the sticky bit, a file mounted over),
        // with a target that may be written: the temporary, now whole, is copied over it.
        const int why = errno;
        if (at.exists && (why == EACCES || why == EPERM || why == EBUSY)) {
            road = Road::InPlace;
            writeInPlace(out);
            discard();
            return;
        }
        failCreate({why, std::system_category()});
    }
    freeSlot(place->slot);
    if (std::error_code reason = out.close())
        failWrite(reason);
    // Make the rename itself durable before the caller reports success. The folder
    // handle is a path handle, which cannot be flushed; this one may fail where the folder
    // cannot be read, and the rename stands all the same.
    const int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable >= 0) {
        ::fsync(readable);
        ::close(readable);
    }
}

} // namespace picture
