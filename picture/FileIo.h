#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace picture {

// The whole file, closed again before returning. Throws FileOpenError when it cannot be
// opened (missing, a folder, no permission), ReadError when reading fails part-way.
std::vector<std::byte> ReadWholeFile(const std::filesystem::path& path);

// Replaces `path` with exactly `bytes`, never leaving a partial file: the bytes go to a new
// temporary file beside the target, are flushed to disk, and only then renamed over it.
// On any failure the old file is as it was and the temporary is gone. Throws
// FileCreateError when the file cannot be made (missing folder, no permission, a folder
// in the way), WriteError when the bytes cannot all be written (disk full, size limit).
void ReplaceFile(const std::filesystem::path& path, std::span<const std::byte> bytes);

// ReplaceFile for content made piece by piece, so that a large file need not be held whole:
// the pieces go to the temporary file as they come, and commit() puts it in place. Without
// a successful commit() the target is never touched and the temporary is removed. Throws
// as ReplaceFile does: FileCreateError from the constructor or commit(), WriteError from
// write() or commit(); after a throw the writer is spent.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(const std::filesystem::path& path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void write(std::span<const std::byte> bytes);
    void commit();

private:
    void discard();

    std::filesystem::path m_path;      // as the caller spelt it, for messages
    std::filesystem::path m_target;    // the file a link points to, or m_path
    std::filesystem::path m_folder;
    std::filesystem::path m_temporary;
    int m_fd = -1;
    // Bytes written, and how far the kernel has been asked to start writing them out.
    std::uint64_t m_written = 0;
    std::uint64_t m_flushStarted = 0;
};

} // namespace picture
