#include "Identify.h"

#include "InputFile.h"

#include "picture/BmpFormat.h"
#include "picture/Errors.h"
#include "picture/PngFormat.h"
#include "picture/TBitmap.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace cli {

namespace fs = std::filesystem;

namespace {

// A PNG's rows come one after another out of one compressed stream, so the sample is taken
// from its first rows: as many as hold 2^24 pixels (64 MiB to inflate, a fraction of a
// second), at least two.
constexpr std::uint64_t PngReachPixels = std::uint64_t(1) << 24;

// The rows of a BMP file with uncompressed rows, read where they lie; nullopt when the file
// is not one of those (the library's road then reads it, and reports what is wrong).
std::optional<scrambler::ScrambleEvidence> identifyBmpRows(const StreamInput& input, std::uint32_t seed,
                                                          const AreasOf& areasOf)
{
    const InputFile source(input);
    const BmpHead head(source);
    const picture::BmpLayout& layout = head.layout();
    if (!head.readable() || layout.RunLength())
        return std::nullopt;

    const std::uint32_t width = std::uint32_t(layout.width);
    const std::uint32_t height = std::uint32_t(layout.height);
    const scrambler::AreaSet areas = areasOf(width, height);
    scrambler::ScrambleCheck check(areas, seed);
    const auto table = picture::ReadColourTable(head.file(), layout);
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
scrambler::ScrambleEvidence identifyPngRows(const InputFile& source, std::uint32_t seed, const AreasOf& areasOf)
{
    std::uint64_t at = 0;
    picture::PngReader reader([&](std::span<std::byte> into) {
        const std::size_t count = source.readSome(into, at);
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

bool startsAsPng(const InputFile& source)
{
    std::array<std::byte, picture::PngSignatureSize> head{};
    return source.size() >= head.size() && source.readAt(head, 0) && picture::IsPng(head);
}

} // namespace

scrambler::ScrambleEvidence identifyPicture(const StreamInput& input, std::uint32_t seed, const AreasOf& areasOf)
{
    {
        const InputFile source(input);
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
