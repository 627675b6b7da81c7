#include "FileIo.h"

#include "Errors.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace picture {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // Closing can report a delayed write error, so a writer checks it.
    bool close()
    {
        int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// A write past the process's file-size limit would otherwise kill the process with
// SIGXFSZ; ignored, the write fails with EFBIG and becomes an ordinary write error.
void ignoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

bool writeAll(int fd, std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

mode_t newFileMode()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::vector<std::byte> ReadWholeFile(const std::filesystem::path& path)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        throw FileOpenError(path.string());

    std::vector<std::byte> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError();
    }
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() + 65536); // the file may have grown since fstat
        ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ReadError();
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
}

AtomicFileWriter::AtomicFileWriter(const std::filesystem::path& path) : m_path(path), m_target(path)
{
    ignoreFileSizeSignal();

    // Write beside the file a link points to, so that the rename replaces the file and
    // not the link.
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        auto resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec)
            m_target = resolved;
    }

    struct stat existing {};
    const bool exists = ::stat(m_target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        throw FileCreateError(path.string());

    m_folder = m_target.parent_path();
    if (m_folder.empty())
        m_folder = ".";
    std::random_device entropy;
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(entropy()));
        m_temporary = m_folder / ("." + m_target.filename().string() + suffix);
        m_fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd < 0 && errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        throw FileCreateError(path.string());

    // Keep the permissions of the file being replaced; a new file gets the usual ones.
    ::fchmod(m_fd, exists ? (existing.st_mode & 07777) : newFileMode());
}

AtomicFileWriter::~AtomicFileWriter()
{
    discard();
}

void AtomicFileWriter::discard()
{
    if (m_fd < 0)
        return;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_temporary.c_str());
}

void AtomicFileWriter::write(std::span<const std::byte> bytes)
{
    if (m_fd < 0 || !writeAll(m_fd, bytes)) {
        discard();
        throw WriteError();
    }
    m_written += bytes.size();
#if defined(__linux__)
    // Start writing finished stretches out while the rest is still being made, so that the
    // fsync in commit() waits for the tail only. Asks without waiting; a failure here shows
    // up again in that fsync.
    constexpr std::uint64_t FlushStep = std::uint64_t(8) << 20;
    if (m_written - m_flushStarted >= FlushStep) {
        ::sync_file_range(m_fd, static_cast<off_t>(m_flushStarted), static_cast<off_t>(m_written - m_flushStarted),
                          SYNC_FILE_RANGE_WRITE);
        m_flushStarted = m_written;
    }
#endif
}

void AtomicFileWriter::commit()
{
    if (m_fd < 0)
        throw WriteError();
    const bool flushed = ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0; // closing can report a delayed write error
    m_fd = -1;
    if (!flushed || !closed) {
        ::unlink(m_temporary.c_str());
        throw WriteError();
    }
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        ::unlink(m_temporary.c_str());
        throw FileCreateError(m_path.string());
    }
    // Make the rename itself durable before the caller reports success.
    FileDescriptor dir(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

void ReplaceFile(const std::filesystem::path& path, std::span<const std::byte> bytes)
{
    AtomicFileWriter writer(path);
    writer.write(bytes);
    writer.commit();
}

} // namespace picture
