/*
 * Reads what a streaming job takes, either bytes already in memory or a file opened for reading,
 * at any offset, and parses a BMP's headers from the first bytes alone. InputFile holds either the
 * byte span or the open file, plus a length. readAt fills a whole span or returns false, and
 * readSome clips the span to the length and throws on failure. BmpHead reserves the whole extent
 * but fills at most HeadBytes, then decides whether the pixels can be read where they lie.
 */
#include "InputFile.h"

#include "picture/Errors.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <variant>

namespace cli {

namespace {

// Headers, masks and colour table must lie in this much of the file's start; they take
// about 1.2 KiB unless a file pads them out.
constexpr std::size_t HeadBytes = 64 * 1024;

// A length beyond size_t becomes 0, which BmpHead treats as empty and so never readable.
std::size_t extentOf(const InputFile& file)
{
    return file.size() > SIZE_MAX ? 0 : static_cast<std::size_t>(file.size());
}

} // namespace

InputFile::InputFile(const StreamInput& input)
{
    if (const auto* bytes = std::get_if<std::span<const std::byte>>(&input)) {
        m_bytes = *bytes;
        m_size = bytes->size();
        return;
    }
    std::error_code ignored; // the library's road reports it
    m_file = picture::FileHandle::OpenForReading(std::get<std::filesystem::path>(input), ignored);
    if (const auto size = m_file.regularFileSize())
        m_size = *size;
}

std::size_t InputFile::readSome(std::span<std::byte> bytes, std::uint64_t offset) const
{
    // Clipped to what remains: for a length of 100, offset 90 and a 32-byte span, count is 10. At
    // or past the end count is 0, and an empty span is read.
    const std::size_t count = offset >= m_size ? 0 : std::size_t(std::min<std::uint64_t>(bytes.size(), m_size - offset));
    if (!readAt(bytes.first(count), offset))
        throw picture::ReadError();
    return count;
}

bool InputFile::readAt(std::span<std::byte> bytes, std::uint64_t offset) const
{
    if (m_file.isOpen())
        return m_file.readAt(bytes, offset);
    // Written as a subtraction so that offset plus size cannot overflow.
    if (offset > m_bytes.size() || m_bytes.size() - offset < bytes.size())
        return false;
    std::memcpy(bytes.data(), m_bytes.data() + offset, bytes.size());
    return true;
}

BmpHead::BmpHead(const InputFile& input)
    : m_size(extentOf(input)), m_room(std::max<std::size_t>(m_size, 1), std::min(m_size, HeadBytes))
{
    const std::size_t filled = std::min(m_size, HeadBytes);
    if (m_size == 0 || m_room.data() == nullptr || !input.readAt({m_room.data(), filled}, 0))
        return;
    try {
        m_layout = picture::ParseBmpLayout(file());
    } catch (const picture::PictureError&) {
        return;
    }
    // The colour table is read from the reserved room, so it must end inside the filled bytes.
    const std::uint64_t tableEnd = m_layout.tableOffset + std::uint64_t(m_layout.tableEntries) * m_layout.tableEntrySize;
    const std::uint64_t pixelCount = std::uint64_t(m_layout.width) * std::uint64_t(m_layout.height);
    // Capping width times height at a quarter of the byte limit keeps the image within the limit
    // at 4 bytes per pixel.
    m_readable = !m_layout.Empty() && tableEnd <= filled && pixelCount <= picture::BmpMaxImageBytes / 4;
}

} // namespace cli
