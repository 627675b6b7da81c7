#pragma once

// What the streaming jobs read: a file, or bytes already read (standard input), in pieces
// at any offset; and a BMP file's headers, read from its start alone, for the jobs that read
// its pixels where they lie.

#include "StreamScramble.h"

#include "picture/BmpFormat.h"
#include "picture/FileIo.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace cli {

class InputFile {
public:
    explicit InputFile(const StreamInput& input);

    // The length, 0 for anything but a regular file or bytes in memory.
    std::uint64_t size() const { return m_size; }
    // Let go before the output is put in place: Windows renames nothing over an open file,
    // and the output may be the input.
    void close() { m_file.close(); }

    // As much of `bytes` as there is from `offset`: fewer only at the end. Throws ReadError
    // when the file cannot be read there.
    std::size_t readSome(std::span<std::byte> bytes, std::uint64_t offset) const;
    // Fills `bytes` from `offset`; false when the file ends first or cannot be read.
    bool readAt(std::span<std::byte> bytes, std::uint64_t offset) const;

private:
    picture::FileHandle m_file;
    std::span<const std::byte> m_bytes;
    std::uint64_t m_size = 0;
};

// A BMP file's layout, from the headers, masks and colour table in its first bytes. The file's
// whole extent is reserved with only those bytes filled in: ParseBmpLayout checks the regions
// it finds against the file's length but reads no pixel byte, so this costs address space
// only.
class BmpHead {
public:
    explicit BmpHead(const InputFile& input);
    BmpHead(const BmpHead&) = delete;
    BmpHead& operator=(const BmpHead&) = delete;

    // False for anything whose pixels cannot be read where they lie: not a BMP, broken,
    // empty, past the BMP road's limits, or with headers past the first bytes. The library's
    // road reads those whole, and reports what is wrong.
    bool readable() const { return m_readable; }
    const picture::BmpLayout& layout() const { return m_layout; }
    // The file's extent, of which the headers alone are filled in.
    std::span<const std::byte> file() const { return {m_room.data(), m_size}; }

private:
    std::size_t m_size;
    picture::ReservedBytes m_room;
    picture::BmpLayout m_layout;
    bool m_readable = false;
};

} // namespace cli
