#include "TBitmap.h"

#include "BmpBytes.h"
#include "BmpRle.h"
#include "Errors.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

namespace picture {

// The stored rows are the file's bytes and the 32-bit view reads them as words in place.
static_assert(std::endian::native == std::endian::little, "pixel storage assumes a little-endian machine");

namespace {

const std::array<Colour, BmpMaxTableEntries> NoTable{};

[[noreturn]] void rowIndexOutOfRange()
{
    throw InvalidGraphicOperation(std::string(texts::RowIndexOutOfRange));
}

// Storage is made only after the sizes have been checked against the file or the decoded
// picture limit; should the system still refuse, that is the out-of-memory error.
LargeBuffer makeStorage(std::uint64_t bytes)
{
    if (bytes > SIZE_MAX)
        throw OutOfMemoryError();
    return LargeBuffer(std::size_t(bytes));
}

} // namespace

TBitmap::State TBitmap::decode(std::span<const std::byte> file, FileImage* owned)
{
    State state;
    if (file.empty())
        return state;

    BmpLayout layout = ParseBmpLayout(file);
    auto table = ReadColourTable(file, layout);
    auto pixelBytes = file.subspan(layout.pixelOffset, layout.pixelSize);

    state.width = layout.width;
    state.height = layout.height;
    state.order = layout.order;
    state.xPelsPerMeter = layout.xPelsPerMeter;
    state.yPelsPerMeter = layout.yPelsPerMeter;
    state.coloursUsed = layout.coloursUsed;
    state.coloursImportant = layout.coloursImportant;
    state.coreFamily = layout.headerKind == BmpHeaderKind::Core;
    state.stride = layout.stride;

    try {
        if (layout.RunLength()) {
            // Decoded at the screen's depth, which we take as 32 bits: the decoded rows are
            // then already the view's words. The table travels on as the palette, and the
            // file itself is kept to be written back unchanged. (Moving the file's buffer
            // leaves its bytes where they are, so `pixelBytes` stays good.)
            state.bitCount = 32;
            state.screenDepth = true;
            state.palette.assign(table.begin(), table.begin() + layout.tableEntries);
            if (owned != nullptr) {
                state.sourceBytes.emplace(std::move(*owned));
            } else {
                FileImage copy{LargeBuffer(file.size()), 0, file.size()};
                std::memcpy(copy.buffer.data(), file.data(), file.size());
                state.sourceBytes.emplace(std::move(copy));
            }
            state.pixelSize = std::size_t(layout.width) * std::size_t(layout.height) * 4;
            state.storage = makeStorage(state.pixelSize);
            DecodeRle(pixelBytes, layout.compression, std::uint32_t(layout.width), std::uint32_t(layout.height),
                      table, std::span<std::uint32_t>(state.words(), state.pixelSize / 4));
            state.decoder = BmpRowDecoder(32, BitmapEncoding::Plain, {}, NoTable);
            return state;
        }

        state.bitCount = layout.bitCount;
        state.encoding = layout.Encoding();
        state.masks = layout.masks;
        if (layout.bitCount <= 8) {
            state.colourTable = table;
            state.tableEntries = layout.tableEntries;
        } else {
            state.palette.assign(table.begin(), table.begin() + layout.tableEntries);
        }
        // pixelSize is stride × height, a multiple of 4, and lies inside the file. The
        // file's own buffer serves as storage when the rows start on a word boundary and
        // it holds little besides them.
        state.pixelSize = layout.pixelSize;
        const bool inPlace = owned != nullptr && reinterpret_cast<std::uintptr_t>(pixelBytes.data()) % 4 == 0
            && layout.pixelSize >= file.size() / 2;
        if (inPlace) {
            state.pixelStart = owned->start + layout.pixelOffset;
            state.storage = std::move(owned->buffer);
        } else {
            state.storage = makeStorage(layout.pixelSize);
            if (!pixelBytes.empty())
                std::memcpy(state.storage.data(), pixelBytes.data(), pixelBytes.size());
        }
        state.decoder = BmpRowDecoder(state.bitCount, state.encoding, state.masks, state.colourTable);
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError();
    }
    return state;
}

void TBitmap::ReadBmp(std::span<const std::byte> file)
{
    State fresh = decode(file, nullptr);
    m_state = std::move(fresh);
    Changed();
}

void TBitmap::ReadFile(FileImage&& file)
{
    State fresh = decode(file.bytes(), &file);
    m_state = std::move(fresh);
    Changed();
}

BmpHeaderFields TBitmap::headerFields() const
{
    BmpHeaderFields fields;
    fields.headerKind = m_state.coreFamily ? BmpHeaderKind::Core : BmpHeaderKind::Info;
    fields.width = m_state.width;
    fields.height = m_state.height;
    fields.order = m_state.order;
    fields.bitCount = m_state.bitCount;
    fields.encoding = m_state.encoding;
    fields.masks = m_state.masks;
    fields.xPelsPerMeter = m_state.xPelsPerMeter;
    fields.yPelsPerMeter = m_state.yPelsPerMeter;
    fields.coloursUsed = m_state.coloursUsed;
    fields.coloursImportant = m_state.coloursImportant;

    // An indexed picture writes its table: the colours used when recorded, else all 2^bits.
    // A deeper one writes its palette as the table, in the info family only (a core header
    // has no colours-used field to say how long it would be).
    if (m_state.bitCount <= 8 && !m_state.screenDepth) {
        std::uint32_t entries = m_state.coloursUsed != 0 ? m_state.coloursUsed : 1u << m_state.bitCount;
        entries = std::min<std::uint32_t>(entries, BmpMaxTableEntries);
        fields.table = std::span<const Colour>(m_state.colourTable).first(entries);
    } else if (!m_state.coreFamily) {
        fields.table = std::span<const Colour>(m_state.palette).first(std::min(m_state.palette.size(), BmpMaxTableEntries));
    }
    if (!fields.table.empty())
        fields.coloursUsed = std::uint32_t(fields.table.size());
    return fields;
}

std::vector<std::byte> TBitmap::WriteBmp() const
{
    std::vector<std::byte> out;
    try {
        if (m_state.sourceBytes) {
            auto source = m_state.sourceBytes->bytes();
            return std::vector<std::byte>(source.begin(), source.end());
        }
        if (Empty())
            return {};
        BmpHeaderFields fields = headerFields();
        auto pixels = m_state.pixelBytes();
        out.reserve(BmpHeadersSize(fields) + pixels.size());
        AppendBmpHeaders(out, fields);
        out.insert(out.end(), pixels.begin(), pixels.end());
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError();
    } catch (const std::length_error&) {
        throw OutOfMemoryError();
    }
    return out;
}

void TBitmap::WriteTo(const ByteSink& sink) const
{
    if (m_state.sourceBytes) {
        sink(m_state.sourceBytes->bytes());
        return;
    }
    if (Empty())
        return;
    std::vector<std::byte> headers;
    try {
        AppendBmpHeaders(headers, headerFields());
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError();
    }
    sink(headers);
    sink(m_state.pixelBytes());
}

void TBitmap::SetDepth32()
{
    if (Is32BitPlain())
        return;

    State converted;
    if (!Empty()) {
        converted.width = m_state.width;
        converted.height = m_state.height;
    }
    auto words = checkedMul(std::uint64_t(converted.width), std::uint64_t(converted.height));
    if (!words || *words > BmpMaxImageBytes / 4)
        throw OutOfMemoryError();
    converted.bitCount = 32;
    converted.stride = std::size_t(converted.width) * 4;
    converted.coreFamily = m_state.coreFamily;
    converted.pixelSize = std::size_t(*words) * 4;
    const auto width = std::size_t(converted.width);
    const auto height = std::size_t(converted.height);
    // Bottom-up rows keep their places, so they can be widened inside the storage they
    // are in, from the last stored row down: stored row r goes to bytes [4wr, 4w(r + 1)),
    // which lie past every row below it as long as 4w - stride >= pixelStart. Each row
    // goes through a row of its own first, since it may overlap its new place. This makes
    // no second picture: what a 32-bit picture needs beyond the old storage is all that is
    // new, instead of all of it.
    const bool inPlace = m_state.order == RowOrder::BottomUp && converted.pixelSize != 0
        && 4 * width >= m_state.stride + m_state.pixelStart;
    std::vector<Colour> row;
    try {
        // An indexed picture's table becomes the palette that travels with it.
        if (m_state.bitCount <= 8 && !m_state.screenDepth)
            converted.palette.assign(m_state.colourTable.begin(), m_state.colourTable.begin() + m_state.tableEntries);
        else
            converted.palette = m_state.palette;
        if (inPlace) {
            row.resize(width);
            m_state.storage.resize(std::max(m_state.storage.size(), converted.pixelSize));
        } else {
            converted.storage = makeStorage(converted.pixelSize);
        }
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError();
    }

    if (inPlace) {
        // From here on nothing can fail: the storage is the new picture's.
        std::byte* base = m_state.storage.data();
        for (std::size_t r = height; r-- > 0;) {
            const std::span<const std::byte> stored(base + m_state.pixelStart + r * m_state.stride, m_state.stride);
            m_state.decoder.Decode(stored, 0, std::uint32_t(width), row.data());
            std::memcpy(base + r * width * 4, row.data(), width * 4);
        }
        converted.storage = std::move(m_state.storage);
        converted.storage.resize(converted.pixelSize);
    } else {
        // New rows are bottom-up: picture row y goes to stored row height - 1 - y.
        std::uint32_t* target = converted.words();
        for (std::int32_t y = 0; y < converted.height; ++y)
            ReadColours(y, 0, converted.width, target + std::size_t(converted.height - 1 - y) * width);
    }
    converted.decoder = BmpRowDecoder(32, BitmapEncoding::Plain, {}, NoTable);

    m_state = std::move(converted);
    Changed();
}

bool TBitmap::Is32BitPlain() const
{
    return m_state.bitCount == 32 && m_state.encoding == BitmapEncoding::Plain && !m_state.screenDepth;
}

// A run-length picture decoded at the screen's depth is stored as 32-bit plain words too, so
// its rows can be handed out before any conversion; Is32BitPlain() still says no, so that
// SetDepth32 turns it into a picture of its own (dropping the retained source).
bool TBitmap::has32BitStorage() const
{
    return m_state.bitCount == 32 && m_state.encoding == BitmapEncoding::Plain;
}

void TBitmap::markChanged()
{
    // Whatever is written through a row must reach the file: the retained run-length bytes
    // no longer describe the picture, nor do the counts of colours it used.
    m_state.sourceBytes.reset();
    m_state.coloursUsed = 0;
    m_state.coloursImportant = 0;
}

std::size_t TBitmap::storedRow(std::int32_t y) const
{
    // Callers keep 0 <= y < height.
    return m_state.order == RowOrder::BottomUp ? std::size_t(m_state.height - 1 - y) : std::size_t(y);
}

std::span<std::uint32_t> TBitmap::PixelRow(std::int32_t y)
{
    markChanged();
    if (y < 0 || y >= m_state.height)
        rowIndexOutOfRange();
    if (!has32BitStorage())
        throw InvalidGraphicOperation(std::string(texts::InvalidBitmap));
    auto width = std::size_t(m_state.width);
    return std::span<std::uint32_t>(m_state.words() + storedRow(y) * width, width);
}

scrambler::PicturePixels TBitmap::Pixels()
{
    markChanged();
    if (!has32BitStorage())
        throw InvalidGraphicOperation(std::string(texts::InvalidBitmap));
    auto width = std::uint32_t(m_state.width);
    auto height = std::uint32_t(m_state.height);
    if (m_state.pixelSize == 0)
        return scrambler::PicturePixels(nullptr, width, height, 0);
    auto step = std::ptrdiff_t(width);
    if (m_state.order == RowOrder::BottomUp)
        return scrambler::PicturePixels(m_state.words() + std::size_t(height - 1) * width, width, height, -step);
    return scrambler::PicturePixels(m_state.words(), width, height, step);
}

void TBitmap::ReadColours(std::int32_t y, std::int32_t x, std::int32_t count, Colour* out) const
{
    if (y < 0 || y >= m_state.height || x < 0 || count < 0 || x > m_state.width || count > m_state.width - x)
        rowIndexOutOfRange();
    if (count == 0)
        return;
    auto bytes = m_state.pixelBytes();
    m_state.decoder.Decode(bytes.subspan(storedRow(y) * m_state.stride, m_state.stride), std::uint32_t(x),
                           std::uint32_t(count), out);
}

std::optional<std::span<const std::byte>> TBitmap::SourceBytes() const
{
    if (!m_state.sourceBytes)
        return std::nullopt;
    return m_state.sourceBytes->bytes();
}

std::span<const Colour> TBitmap::ColourTable() const
{
    return std::span<const Colour>(m_state.colourTable).first(m_state.tableEntries);
}

} // namespace picture
