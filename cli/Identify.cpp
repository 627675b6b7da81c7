#include "Identify.h"

#include "picture/BmpFormat.h"
#include "picture/Errors.h"
#include "picture/FileIo.h"
#include "picture/PngFormat.h"
#include "picture/TBitmap.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace cli {

namespace fs = std::filesystem;

namespace {

// As the streaming job: headers and colour table lie in the first 64 KiB.
constexpr std::size_t HeadBytes = 64 * 1024;
// A PNG's rows come one after another out of one compressed stream, so the sample is taken
// from its first rows: as many as hold 2^24 pixels (64 MiB to inflate, a fraction of a
// second), at least two.
constexpr std::uint64_t PngReachPixels = std::uint64_t(1) << 24;

// The file, or bytes already read.
class Source {
public:
    explicit Source(const StreamInput& input)
    {
        if (const auto* bytes = std::get_if<std::span<const std::byte>>(&input)) {
            m_bytes = *bytes;
            m_size = bytes->size();
            return;
        }
        std::error_code ignored; // the library's road reports it
        m_file = picture::FileHandle::OpenForReading(std::get<fs::path>(input), ignored);
        if (const auto size = m_file.regularFileSize())
            m_size = *size;
    }
    std::uint64_t size() const { return m_size; }
    bool readAt(std::span<std::byte> into, std::uint64_t offset) const
    {
        if (m_file.isOpen())
            return m_file.readAt(into, offset);
        if (offset > m_bytes.size() || m_bytes.size() - offset < into.size())
            return false;
        std::memcpy(into.data(), m_bytes.data() + offset, into.size());
        return true;
    }

private:
    picture::FileHandle m_file;
    std::span<const std::byte> m_bytes;
    std::uint64_t m_size = 0;
};

// The rows of a BMP file with uncompressed rows, read where they lie; nullopt when the file
// is not one of those (the library's road then reads it, and reports what is wrong).
std::optional<scrambler::ScrambleEvidence> identifyBmpRows(const StreamInput& input, std::uint32_t seed,
                                                          const AreasOf& areasOf)
{
    const Source source(input);
    if (source.size() < 2 || source.size() > SIZE_MAX)
        return std::nullopt;
    const std::size_t size = std::size_t(source.size());
    // The whole extent, only the head filled: ParseBmpLayout checks regions against the
    // length but reads no pixel.
    const std::size_t headSize = std::min(size, HeadBytes);
    picture::ReservedBytes room(size, headSize);
    if (room.data() == nullptr || !source.readAt({room.data(), headSize}, 0))
        return std::nullopt;
    const std::span<const std::byte> file(room.data(), size);
    picture::BmpLayout layout;
    try {
        layout = picture::ParseBmpLayout(file);
    } catch (const picture::PictureError&) {
        return std::nullopt;
    }
    const std::uint64_t tableEnd = layout.tableOffset + std::uint64_t(layout.tableEntries) * layout.tableEntrySize;
    const std::uint64_t pixelCount = std::uint64_t(layout.width) * std::uint64_t(layout.height);
    if (layout.Empty() || layout.RunLength() || tableEnd > headSize || pixelCount > picture::BmpMaxImageBytes / 4)
        return std::nullopt;

    const std::uint32_t width = std::uint32_t(layout.width);
    const std::uint32_t height = std::uint32_t(layout.height);
    const scrambler::AreaSet areas = areasOf(width, height);
    scrambler::ScrambleCheck check(areas, seed);
    const auto table = picture::ReadColourTable(file, layout);
    const picture::BmpRowDecoder decoder(layout.bitCount, layout.Encoding(), layout.masks, table);
    const scrambler::ColumnSpan columns = check.columns();
    std::vector<std::byte> stored(layout.stride);
    std::vector<std::uint32_t> row(columns.end);
    for (const std::uint32_t y : check.rows()) {
        const std::uint64_t storedRow = layout.order == picture::RowOrder::TopDown ? y : height - 1 - y;
        if (!source.readAt(stored, layout.pixelOffset + storedRow * layout.stride))
            throw picture::ReadError();
        decoder.Decode(stored, columns.begin, columns.end - columns.begin, row.data() + columns.begin);
        check.AddRow(y, row.data());
    }
    return check.Result();
}

// A PNG, read from its start only as far as the last row the check asks for.
scrambler::ScrambleEvidence identifyPngRows(const Source& source, std::uint32_t seed, const AreasOf& areasOf)
{
    std::uint64_t at = 0;
    picture::PngReader reader([&](std::span<std::byte> into) {
        const std::size_t count =
            at >= source.size() ? 0 : std::size_t(std::min<std::uint64_t>(into.size(), source.size() - at));
        if (!source.readAt(into.first(count), at))
            throw picture::ReadError();
        at += count;
        return count;
    });
    const std::uint32_t width = reader.info().width;
    const std::uint32_t height = reader.info().height;
    const scrambler::AreaSet areas = areasOf(width, height);
    const std::uint32_t reach = std::uint32_t(std::max<std::uint64_t>(2, PngReachPixels / std::max(width, 1u)));
    scrambler::ScrambleCheck check(areas, seed, std::min(reach, height));
    std::vector<std::uint32_t> row(width);
    std::uint32_t next = 0;
    for (const std::uint32_t y : check.rows()) {
        while (next <= y) {
            reader.readRows(row.data(), 1);
            ++next;
        }
        check.AddRow(y, row.data());
    }
    return check.Result();
}

bool startsAsPng(const Source& source)
{
    std::array<std::byte, picture::PngSignatureSize> head{};
    return source.size() >= head.size() && source.readAt(head, 0) && picture::IsPng(head);
}

} // namespace

scrambler::ScrambleEvidence identifyPicture(const StreamInput& input, std::uint32_t seed, const AreasOf& areasOf)
{
    {
        const Source source(input);
        if (startsAsPng(source))
            return identifyPngRows(source, seed, areasOf);
    }
    if (auto evidence = identifyBmpRows(input, seed, areasOf))
        return *evidence;
    picture::TBitmap bitmap;
    if (const auto* bytes = std::get_if<std::span<const std::byte>>(&input))
        bitmap.ReadBmp(*bytes);
    else
        bitmap.LoadFromFile(std::get<fs::path>(input));
    bitmap.SetDepth32();
    const scrambler::PicturePixels pixels = bitmap.Pixels();
    return scrambler::CheckScramble(pixels, areasOf(pixels.Width(), pixels.Height()), seed);
}

} // namespace cli
