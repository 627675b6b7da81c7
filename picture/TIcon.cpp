#include "TIcon.h"

#include "BmpBytes.h"
#include "Errors.h"

#include <cstdlib>
#include <string>

namespace picture {

namespace {

// An icon file: a 6-byte header (reserved, kind, image count), a directory of 16-byte
// entries (width, height, colours, reserved, planes, bit count, bytes, offset), then the
// images, each either a DIB (a BMP without its file header, height doubled to cover the
// colour rows and the mask rows) or a whole PNG file.
constexpr std::size_t HeaderSize = 6;
constexpr std::size_t DirectoryEntrySize = 16;
constexpr std::size_t DibInfoHeaderSize = 40;
constexpr std::uint32_t DibPlain = 0;
constexpr unsigned char PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t PngIhdrEnd = 8 + 8 + 13; // signature, chunk length and type, IHDR data

std::uint32_t u32BigEndian(std::span<const std::byte> bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | std::to_integer<std::uint32_t>(bytes[at + i]);
    return value;
}

bool isPng(std::span<const std::byte> image)
{
    if (image.size() < sizeof PngSignature)
        return false;
    for (std::size_t i = 0; i < sizeof PngSignature; ++i)
        if (std::to_integer<unsigned char>(image[i]) != PngSignature[i])
            return false;
    return true;
}

bool sizeIsShowable(std::int64_t width, std::int64_t height)
{
    return width > 0 && height > 0 && width <= TIcon::MaxImagePixels && height <= TIcon::MaxImagePixels &&
           width * height <= TIcon::MaxImagePixels;
}

bool readPngEntry(std::span<const std::byte> image, IconEntry& entry)
{
    if (image.size() < PngIhdrEnd)
        return false;
    if (u32BigEndian(image, 8) != 13 || u32BigEndian(image, 12) != 0x49484452) // "IHDR"
        return false;
    const std::int64_t width = u32BigEndian(image, 16);
    const std::int64_t height = u32BigEndian(image, 20);
    if (!sizeIsShowable(width, height))
        return false;
    entry.format = IconImageFormat::Png;
    entry.width = static_cast<std::int32_t>(width);
    entry.height = static_cast<std::int32_t>(height);
    entry.bitCount = 32;
    return true;
}

// Only plain DIBs with an info header are shown: they are what icon editors write. The
// colour rows must all be there; a missing mask shows the image opaque.
bool readDibEntry(std::span<const std::byte> image, IconEntry& entry)
{
    if (image.size() < DibInfoHeaderSize)
        return false;
    const std::uint32_t headerSize = loadU32(image, 0);
    const std::int64_t width = static_cast<std::int32_t>(loadU32(image, 4));
    const std::int64_t doubledHeight = static_cast<std::int32_t>(loadU32(image, 8));
    const std::uint16_t bitCount = loadU16(image, 14);
    const std::uint32_t compression = loadU32(image, 16);
    const std::uint32_t coloursUsed = loadU32(image, 32);
    if (headerSize < DibInfoHeaderSize || headerSize > image.size() || compression != DibPlain)
        return false;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    const std::int64_t height = doubledHeight / 2;
    if (!sizeIsShowable(width, height))
        return false;

    const std::uint64_t tableEntries = coloursUsed != 0 ? coloursUsed : bitCount <= 8 ? 1u << bitCount : 0;
    // Width and height are at most MaxImagePixels, so none of these products overflow.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    const std::uint64_t needed = headerSize + tableEntries * 4 + stride * static_cast<std::uint64_t>(height);
    if (needed > image.size())
        return false;

    entry.format = IconImageFormat::Dib;
    entry.width = static_cast<std::int32_t>(width);
    entry.height = static_cast<std::int32_t>(height);
    entry.bitCount = bitCount;
    entry.headerSize = headerSize;
    entry.tableEntries = static_cast<std::uint32_t>(tableEntries);
    return true;
}

// Closest to the desktop's icon size first; among equally close ones the larger (shrinking
// looks better than growing), then the deeper, then the earlier in the directory.
bool showsBetter(const IconEntry& a, const IconEntry& b)
{
    auto distance = [](const IconEntry& e) {
        return std::abs(std::int64_t{e.width} - TIcon::DesktopIconSize) +
               std::abs(std::int64_t{e.height} - TIcon::DesktopIconSize);
    };
    if (distance(a) != distance(b))
        return distance(a) < distance(b);
    const std::int64_t areaA = std::int64_t{a.width} * a.height;
    const std::int64_t areaB = std::int64_t{b.width} * b.height;
    if (areaA != areaB)
        return areaA > areaB;
    return a.bitCount > b.bitCount;
}

} // namespace

std::int32_t TIcon::Width() const
{
    const IconEntry* entry = ShownEntry();
    return entry ? entry->width : 0;
}

std::int32_t TIcon::Height() const
{
    const IconEntry* entry = ShownEntry();
    return entry ? entry->height : 0;
}

const IconEntry* TIcon::ShownEntry() const
{
    return m_entries.empty() ? nullptr : &m_entries[m_shown];
}

void TIcon::ReadData(std::span<const std::byte> bytes)
{
    if (bytes.size() < HeaderSize)
        throw ReadError();
    const std::uint16_t kind = loadU16(bytes, 2);
    if (kind != 0 && kind != 1)
        throw InvalidGraphic(std::string(texts::InvalidIcon));

    // A directory cut short by the end of the file keeps the entries before the cut; an
    // entry whose image does not lie inside the file, or cannot be shown, is passed over.
    std::vector<IconEntry> entries;
    const std::size_t count = loadU16(bytes, 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = HeaderSize + i * DirectoryEntrySize;
        if (bytes.size() - at < DirectoryEntrySize) // at <= bytes.size(): the previous round checked it
            break;
        IconEntry entry;
        entry.index = i;
        entry.size = loadU32(bytes, at + 8);
        entry.offset = loadU32(bytes, at + 12);
        if (entry.offset > bytes.size() || bytes.size() - entry.offset < entry.size)
            continue;
        const auto image = bytes.subspan(entry.offset, entry.size);
        if (isPng(image) ? readPngEntry(image, entry) : readDibEntry(image, entry))
            entries.push_back(entry);
    }
    if (entries.empty())
        throw InvalidGraphic(std::string(texts::InvalidIcon));

    std::size_t shown = 0;
    for (std::size_t i = 1; i < entries.size(); ++i)
        if (showsBetter(entries[i], entries[shown]))
            shown = i;

    std::vector<std::byte> copy(bytes.begin(), bytes.end());
    m_bytes = std::move(copy);
    m_entries = std::move(entries);
    m_shown = shown;
    Changed();
}

std::vector<std::byte> TIcon::WriteData() const
{
    return m_bytes;
}

} // namespace picture
