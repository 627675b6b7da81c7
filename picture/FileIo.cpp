// The file layer, what every system shares: the handle's life, reading whole files and the
// writer's flow. The system calls and the system's own rules are in FileIoPosix.cpp and
// FileIoWin32.cpp, behind FileIoSystem.h.

#include "FileIo.h"

#include "Errors.h"
#include "FileIoSystem.h"
#include "PathText.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace picture {

// --- FileHandle ------------------------------------------------------------------------

FileHandle::~FileHandle()
{
    release();
}

FileHandle::FileHandle(FileHandle&& other) noexcept : m_native(other.m_native), m_owned(other.m_owned)
{
    other.m_native = -1;
    other.m_owned = false;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        release();
        m_native = other.m_native;
        m_owned = other.m_owned;
        other.m_native = -1;
        other.m_owned = false;
    }
    return *this;
}

// A failure to close is only of interest to close()'s own callers.
void FileHandle::release() noexcept
{
    (void)close();
}

FileHandle FileHandle::Adopt(std::intptr_t native)
{
    return FileHandle(native, true);
}

// --- Reading ---------------------------------------------------------------------------

namespace {

// A regular file opened for reading, with its size when opened.
FileHandle openRegularFile(const std::filesystem::path& path, std::uint64_t& size)
{
    std::error_code reason;
    FileHandle file = FileHandle::OpenForReading(path, reason);
    if (!file.isOpen())
        throw FileOpenError(Utf8Path(path), reason);
    if (std::error_code refused = system::RegularSize(file, size))
        throw FileOpenError(Utf8Path(path), refused);
    return file;
}

// Reads on from `filled` to the end of the file, growing the buffer past the size it had
// when opened, since the file may have grown; returns where the bytes end.
template <typename Buffer>
std::size_t readToEnd(const FileHandle& file, Buffer& buffer, std::size_t filled)
{
    while (true) {
        if (filled == buffer.size())
            buffer.resize(buffer.size() + 65536);
        const std::size_t got = file.readSome({buffer.data() + filled, buffer.size() - filled});
        if (got == 0)
            return filled;
        filled += got;
    }
}

} // namespace

std::vector<std::byte> ReadWholeFile(const std::filesystem::path& path)
{
    std::uint64_t size = 0;
    const FileHandle file = openRegularFile(path, size);
    if (size > SIZE_MAX)
        throw OutOfMemoryError();
    std::vector<std::byte> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError();
    }
    bytes.resize(readToEnd(file, bytes, 0));
    return bytes;
}

FileImage ReadFileImage(const std::filesystem::path& path, std::size_t start)
{
    std::uint64_t size = 0;
    const FileHandle file = openRegularFile(path, size);
    if (size > SIZE_MAX - start)
        throw OutOfMemoryError();
    FileImage image;
    image.start = start;
    image.buffer = LargeBuffer(start + static_cast<std::size_t>(size));
    const std::size_t end = readToEnd(file, image.buffer, start);
    image.buffer.resize(end);
    image.size = end - start;
    return image;
}

std::vector<std::byte> ReadStandardInput()
{
    // No BMP file is longer than its 32-bit size fields count; past that the input is not
    // one, and reading on would only fill the memory.
    constexpr std::uint64_t MostBytes = std::uint64_t(0xFFFFFFFFu) + 1;
    const FileHandle input = FileHandle::StandardInput();
    std::vector<std::byte> bytes;
    std::size_t filled = 0;
    try {
        // A process started without standard input reads it as empty.
        while (input.isOpen()) {
            if (filled == bytes.size()) {
                // Counted in 64 bits: doubling a 32-bit size past 2 GiB would wrap to nothing.
                const std::uint64_t grown = std::max<std::uint64_t>(std::uint64_t(bytes.size()) * 2, 1 << 16);
                if (std::uint64_t(bytes.size()) >= MostBytes || grown > bytes.max_size())
                    throw OutOfMemoryError();
                bytes.resize(std::size_t(std::min(grown, MostBytes)));
            }
            const std::size_t got = input.readSome({bytes.data() + filled, bytes.size() - filled});
            if (got == 0)
                break;
            filled += got;
        }
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError();
    }
    bytes.resize(filled);
    return bytes;
}

// --- Saving ----------------------------------------------------------------------------

void AtomicFileWriter::State::failCreate(std::error_code reason)
{
    discard();
    throw FileCreateError(display, reason);
}

void AtomicFileWriter::State::failWrite(std::error_code reason)
{
    discard();
    throw WriteError(display, reason);
}

void AtomicFileWriter::State::discard()
{
    spent = true;
    out.close();
    dropTemporary();
}

AtomicFileWriter::AtomicFileWriter(const SaveTarget& target) : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    if (std::holds_alternative<StandardOutputStream>(target)) {
        state.display.assign(1, '-');
        state.road = State::Road::Straight;
        state.out = FileHandle::StandardOutput();
        return;
    }
    state.openTarget(std::get<std::filesystem::path>(target));
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (!m_state->spent)
        m_state->discard();
}

void AtomicFileWriter::write(std::span<const std::byte> bytes)
{
    State& state = *m_state;
    if (state.spent)
        throw WriteError(state.display);
    if (std::error_code reason = state.out.writeAll(bytes))
        state.failWrite(reason);
    state.written += bytes.size();
    state.wrote();
}

void AtomicFileWriter::commit()
{
    State& state = *m_state;
    if (state.spent)
        throw WriteError(state.display);
    switch (state.road) {
    case State::Road::Replace:
        state.commitReplace();
        break;
    case State::Road::InPlace:
        state.writeInPlace(state.out);
        state.out.close();
        break;
    case State::Road::Straight:
        if (std::error_code reason = state.out.close())
            state.failWrite(reason);
        break;
    }
    state.spent = true;
}

void ReplaceFile(const SaveTarget& target, std::span<const std::byte> bytes)
{
    AtomicFileWriter writer(target);
    writer.write(bytes);
    writer.commit();
}

} // namespace picture
