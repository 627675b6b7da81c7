#pragma once

// The file layer: reading whole files and the one save rule both programs follow. What
// differs per operating system lives in one source file per system behind this header.

#include "LargeBuffer.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <variant>
#include <vector>

namespace picture {

// An open file of the operating system, closed when its holder goes. Move-only.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // An existing file, for reading; not open, with the system's reason in `reason`, when
    // it cannot be opened. Never waits for a FIFO's writer.
    static FileHandle OpenForReading(const std::filesystem::path& path, std::error_code& reason);
    // The process's standard input or output, borrowed: the holder never closes it.
    static FileHandle StandardInput();
    static FileHandle StandardOutput();
    // Takes over a handle of the system's.
    static FileHandle Adopt(std::intptr_t native);

    bool isOpen() const;
    // The size of a regular file; nothing for anything else (a pipe, a terminal, a device).
    std::optional<std::uint64_t> regularFileSize() const;
    // Fills `bytes` from `offset` without moving the file position; false when the file
    // ends first or cannot be read.
    bool readAt(std::span<std::byte> bytes, std::uint64_t offset) const;
    // Reads what comes next, up to `bytes.size()`; 0 at the end. Throws ReadError with the
    // system's reason when reading fails.
    std::size_t readSome(std::span<std::byte> bytes) const;
    // Writes all of `bytes` at the file position; the system's reason when it cannot.
    std::error_code writeAll(std::span<const std::byte> bytes) const;
    // Closes now: closing can report a delayed write error. A borrowed handle is let go.
    std::error_code close();

    // The system's own handle, for the platform's file code; the value when not open
    // is the system's own "none".
    std::intptr_t native() const { return m_native; }

private:
    FileHandle(std::intptr_t native, bool owned) : m_native(native), m_owned(owned) {}
    void release() noexcept;

    std::intptr_t m_native = -1;
    bool m_owned = false;
};

// Which file a path names, whatever the spelling (links, "." and "..", hard links, and on
// Windows case and short names): the volume and the file's number on it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

struct FileProbe {
    std::optional<FileIdentity> identity; // none: nothing is there, or it cannot be asked
    bool regular = false;
    std::uint64_t names = 0; // how many names (hard links) the file has
};

// What stands at `path`, links followed.
FileProbe ProbeFile(const std::filesystem::path& path);

// Room for `size` bytes that costs address space, not memory: for a file's whole extent of
// which only the first `used` bytes are ever filled. data() is null when it cannot be had.
class ReservedBytes {
public:
    ReservedBytes(std::size_t size, std::size_t used);
    ~ReservedBytes();
    ReservedBytes(const ReservedBytes&) = delete;
    ReservedBytes& operator=(const ReservedBytes&) = delete;

    std::byte* data() const { return m_bytes; }

private:
    std::byte* m_bytes = nullptr;
    std::size_t m_size = 0;
};

// The whole file, closed again before returning. Throws FileOpenError when it cannot be
// opened (missing, a folder, no permission), ReadError when reading fails part-way; both
// carry the system's reason.
std::vector<std::byte> ReadWholeFile(const std::filesystem::path& path);
// All that standard input holds, to its end.
std::vector<std::byte> ReadStandardInput();

// A whole file read into a LargeBuffer, its first byte `start` bytes in, so that a reader
// can keep the buffer and use regions of it in place.
struct FileImage {
    LargeBuffer buffer;
    std::size_t start = 0;
    std::size_t size = 0;
    std::span<const std::byte> bytes() const { return buffer.bytes().subspan(start, size); }
};

// ReadWholeFile into a FileImage whose first byte lies `start` bytes into its buffer.
FileImage ReadFileImage(const std::filesystem::path& path, std::size_t start);

// The destination of a save: a named file, or the process's standard output.
struct StandardOutputStream {};
using SaveTarget = std::variant<std::filesystem::path, StandardOutputStream>;

// The one save rule. What stands at the name decides how it is written:
// - nothing, or a regular file: replaced atomically. The bytes go to a new temporary file
//   with a short name in the same folder, are flushed to disk and only then renamed over
//   the target; the replaced file's mode, owner, group, ACL and extended attributes are
//   kept where the process may set them. A file with other names (hard links) is replaced
//   all the same: those names keep the old content.
//   Where the folder lets no temporary be made or no file be renamed over, but the file
//   itself may be written, the new content is first made whole in an unnamed temporary file
//   and then written over the old in place, with the space reserved first.
// - a symbolic link: followed; what it points to is written by these rules, the link kept.
//   A dangling link creates the file it names. A link of the system's that names no path
//   (/dev/stdout on a pipe) leads where the system says, and that is written straight into.
// - a FIFO, a character device or a socket: written straight into, as the bytes come.
// - anything else (a folder, a block device): refused.
// An existing target that the process may not write is refused and left as it was.
// Without a successful commit() a replaced target is never touched and no temporary is
// left, also when the process is ended by SIGINT, SIGTERM or SIGHUP mid-save.
// Throws FileCreateError when the file cannot be made or is refused, WriteError when the
// bytes cannot all be written (disk full, size limit); both carry the system's reason.
// After a throw the writer is spent.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const SaveTarget& target);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::span<const std::byte> bytes);
    void commit();

    class State;

private:
    std::unique_ptr<State> m_state;
};

// Saves exactly `bytes` to `target` by the rule above.
void ReplaceFile(const SaveTarget& target, std::span<const std::byte> bytes);

} // namespace picture
