#include "BmpFormat.h"

#include "BmpBytes.h"
#include "Errors.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace picture {

namespace {

constexpr std::uint16_t BmpSignature = 0x4D42; // "BM", little-endian

// Offsets inside an info header (counted from its size field). Everything we use lies in
// the first 52 bytes (a V2 header's); the alpha mask at 52 and the V4/V5 colour space
// fields are ignored.
namespace info {
constexpr std::size_t Width = 4;
constexpr std::size_t Height = 8;
constexpr std::size_t Planes = 12;
constexpr std::size_t BitCount = 14;
constexpr std::size_t Compression = 16;
constexpr std::size_t XPelsPerMeter = 24;
constexpr std::size_t YPelsPerMeter = 28;
constexpr std::size_t ColoursUsed = 32;
constexpr std::size_t ColoursImportant = 36;
constexpr std::size_t Masks = 40;
constexpr std::size_t UsedBytes = BmpInfoV2HeaderSize;
} // namespace info

// Offsets inside a core header.
namespace core {
constexpr std::size_t Width = 4;
constexpr std::size_t Height = 6;
constexpr std::size_t Planes = 8;
constexpr std::size_t BitCount = 10;
} // namespace core

[[noreturn]] void invalidBitmap()
{
    throw InvalidGraphic(std::string(texts::InvalidBitmap));
}

bool validBitCount(std::uint16_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

void checkCompression(std::uint32_t compression, std::uint16_t bits)
{
    switch (compression) {
    case std::uint32_t(BmpCompression::Plain):
        return;
    case std::uint32_t(BmpCompression::BitFields):
        if (bits == 16 || bits == 32)
            return;
        break;
    case std::uint32_t(BmpCompression::Rle8):
        if (bits == 8)
            return;
        break;
    case std::uint32_t(BmpCompression::Rle4):
        if (bits == 4)
            return;
        break;
    default:
        break; // JPEG, PNG, alpha bit-fields and the OS/2 codings are not read
    }
    invalidBitmap();
}

ChannelMasks masksAt(const std::byte* p)
{
    return {loadU32(p), loadU32(p + 4), loadU32(p + 8)};
}

// Step: the header after the file header, in either family.
void readHeader(ByteReader& reader, BmpLayout& layout)
{
    layout.headerSize = reader.u32();
    // Range-check against what is left, never add to the untrusted size.
    if (layout.headerSize >= sizeof(std::uint32_t) && !reader.has(layout.headerSize - sizeof(std::uint32_t)))
        throw ReadError();

    if (layout.headerSize == BmpCoreHeaderSize) {
        reader.seek(BmpFileHeaderSize);
        auto header = reader.bytes(BmpCoreHeaderSize);
        layout.headerKind = BmpHeaderKind::Core;
        layout.width = loadU16(header.data() + core::Width);
        layout.height = loadU16(header.data() + core::Height);
        if (loadU16(header.data() + core::Planes) != 1)
            invalidBitmap();
        layout.bitCount = loadU16(header.data() + core::BitCount);
        if (!validBitCount(layout.bitCount))
            invalidBitmap();
        return;
    }

    // A shorter header simply lacks the later fields: they count as 0. One too short to
    // hold its planes (below 14 bytes) reads planes 0 and is refused below.
    std::array<std::byte, info::UsedBytes> header{};
    reader.seek(BmpFileHeaderSize);
    auto present = reader.bytes(std::min<std::size_t>(layout.headerSize, info::UsedBytes));
    std::copy(present.begin(), present.end(), header.begin());
    if (layout.headerSize > info::UsedBytes)
        reader.skip(layout.headerSize - info::UsedBytes);

    layout.headerKind = BmpHeaderKind::Info;
    if (loadU16(header.data() + info::Planes) != 1)
        invalidBitmap();
    layout.bitCount = loadU16(header.data() + info::BitCount);
    if (!validBitCount(layout.bitCount))
        invalidBitmap();
    std::uint32_t compression = loadU32(header.data() + info::Compression);
    checkCompression(compression, layout.bitCount);
    layout.compression = BmpCompression(compression);

    auto width = static_cast<std::int32_t>(loadU32(header.data() + info::Width));
    auto height = static_cast<std::int32_t>(loadU32(header.data() + info::Height));
    // The row count of INT32_MIN has no positive int32 form.
    if (width < 0 || height == std::numeric_limits<std::int32_t>::min())
        invalidBitmap();
    layout.width = width;
    layout.height = height < 0 ? -height : height;
    // Run-length files are bottom-up by the format's rule; a top-down one is decoded all
    // the same, its rows kept in the stored order.
    layout.order = height < 0 ? RowOrder::TopDown : RowOrder::BottomUp;
    layout.xPelsPerMeter = static_cast<std::int32_t>(loadU32(header.data() + info::XPelsPerMeter));
    layout.yPelsPerMeter = static_cast<std::int32_t>(loadU32(header.data() + info::YPelsPerMeter));
    layout.coloursUsed = loadU32(header.data() + info::ColoursUsed);
    layout.coloursImportant = loadU32(header.data() + info::ColoursImportant);

    // Headers from the V2 one (52 bytes) on carry the masks; a 40-byte one is followed by
    // them. Any other size reads them from its own (zero) fields.
    if (layout.compression == BmpCompression::BitFields) {
        if (layout.headerSize == BmpInfoHeaderSize)
            layout.masks = masksAt(reader.bytes(BmpMaskBytes).data());
        else
            layout.masks = masksAt(header.data() + info::Masks);
    }
}

// Step: the colour table's size and place. The count the header states, or for 8 bits and
// fewer 2^bits when it states none (a core header never does); the table keeps at most 256
// entries, since no index of 8 bits or fewer reaches past that, and the kept count is the
// colours used we record, so what we write back matches what we hold.
void readTableLayout(ByteReader& reader, BmpLayout& layout)
{
    std::uint64_t declared = layout.headerKind == BmpHeaderKind::Core ? 0 : layout.coloursUsed;
    if (declared == 0 && layout.bitCount <= 8)
        declared = std::uint64_t(1) << layout.bitCount;
    layout.tableEntries = static_cast<std::uint32_t>(std::min<std::uint64_t>(declared, BmpMaxTableEntries));
    layout.coloursUsed = layout.tableEntries;
    if (layout.headerKind == BmpHeaderKind::Core)
        layout.coloursImportant = 0;
    layout.tableEntrySize = layout.headerKind == BmpHeaderKind::Core ? 3 : 4;
    layout.tableOffset = reader.position();
    reader.skip(std::size_t(layout.tableEntries) * layout.tableEntrySize);
}

// Step: where the pixels start and how many bytes they take.
void readPixelLayout(ByteReader& reader, BmpLayout& layout, std::uint32_t fileOffset)
{
    // The file header's pixel offset is honoured when it points at or past the end of the
    // table and inside the file (files with a gap or a longer table than we keep need it);
    // pointing back into the headers or past the end, it cannot be right, and the pixels
    // are taken to follow the table.
    std::size_t tableEnd = reader.position();
    if (fileOffset >= tableEnd && fileOffset < reader.size())
        reader.seek(fileOffset);
    layout.pixelOffset = reader.position();

    if (layout.RunLength()) {
        auto decoded = checkedMul(std::uint64_t(layout.width) * 4, std::uint64_t(layout.height));
        if (!decoded || *decoded > BmpMaxDecodedBytes)
            invalidBitmap();
        layout.stride = std::size_t(layout.width) * 4;
        layout.pixelSize = reader.remaining();
        return;
    }

    std::uint64_t stride = BmpStride(std::uint32_t(layout.width), layout.bitCount);
    auto size = checkedMul(stride, std::uint64_t(layout.height));
    // A picture is never half read: the file must hold every row before storage is made.
    if (!size || *size > reader.remaining())
        throw ReadError();
    if (*size > BmpMaxImageBytes)
        invalidBitmap();
    layout.stride = std::size_t(stride);
    layout.pixelSize = std::size_t(*size);
}

std::uint8_t replicate(std::uint32_t value, unsigned bits)
{
    // Repeat the value's bits from the top down: 5-bit 10110 becomes 10110101.
    std::uint32_t result = 0;
    for (int shift = 8 - int(bits); shift > -int(bits); shift -= int(bits))
        result |= shift >= 0 ? value << shift : value >> -shift;
    return static_cast<std::uint8_t>(result);
}

// One channel of a 16- or 32-bit pixel widened to 8 bits: down to the mask's lowest bit and
// past any bits beyond 8, then through the bit-replication table.
struct ChannelWidening {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    std::array<std::uint8_t, 256> widen{};
    std::uint32_t extract(std::uint32_t pixel) const { return widen[((pixel & mask) >> shift) & 0xFF]; }
};

ChannelWidening widening(std::uint32_t mask)
{
    ChannelWidening channel;
    channel.mask = mask;
    if (mask == 0)
        return channel; // a missing channel is always 0
    unsigned low = unsigned(std::countr_zero(mask));
    unsigned bits = unsigned(std::bit_width(mask >> low));
    unsigned kept = std::min(bits, 8u);
    channel.shift = low + (bits - kept);
    for (std::uint32_t value = 0; value < (1u << kept); ++value)
        channel.widen[value] = replicate(value, kept);
    return channel;
}

void decodeIndexed8(const std::byte* in, std::uint32_t count, const Colour* table, Colour* out)
{
    std::uint32_t i = 0;
    for (; count - i >= 4; i += 4) {
        out[i] = table[std::to_integer<unsigned>(in[i])];
        out[i + 1] = table[std::to_integer<unsigned>(in[i + 1])];
        out[i + 2] = table[std::to_integer<unsigned>(in[i + 2])];
        out[i + 3] = table[std::to_integer<unsigned>(in[i + 3])];
    }
    for (; i < count; ++i)
        out[i] = table[std::to_integer<unsigned>(in[i])];
}

Colour bgrAt(const std::byte* p)
{
    return std::to_integer<Colour>(p[0]) | std::to_integer<Colour>(p[1]) << 8 | std::to_integer<Colour>(p[2]) << 16;
}

// The four bytes at each pixel with the fourth masked off are the word wanted. The last
// pixel is assembled from its three bytes: nothing need follow it.
void decodeBgr24Portable(const std::byte* in, std::uint32_t count, Colour* out)
{
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, in + std::size_t(i) * 3, sizeof word);
        out[i] = word & 0x00FFFFFFu;
    }
    out[count - 1] = bgrAt(in + std::size_t(count - 1) * 3);
}

#if defined(__x86_64__)
// Sixteen pixels per step: four 16-byte loads, each holding four pixels' 12 bytes, spread
// into words with a zero fourth byte by one shuffle each. A load reads 4 bytes past its
// pixels, so steps stop while at least 6 pixels remain; the plain loop does the rest.
__attribute__((target("ssse3"))) void decodeBgr24Ssse3(const std::byte* in, std::uint32_t count, Colour* out)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    std::uint32_t i = 0;
    for (; count - i >= 18; i += 16) {
        const std::byte* p = in + std::size_t(i) * 3;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 24));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 36));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_shuffle_epi8(a, spread));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 4), _mm_shuffle_epi8(b, spread));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_shuffle_epi8(c, spread));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 12), _mm_shuffle_epi8(d, spread));
    }
    if (i < count)
        decodeBgr24Portable(in + std::size_t(i) * 3, count - i, out + i);
}

bool haveSsse3()
{
    static const bool ssse3 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3") != 0;
    }();
    return ssse3;
}
#endif

void decodeBgr24(const std::byte* in, std::uint32_t count, Colour* out)
{
#if defined(__x86_64__)
    if (haveSsse3())
        return decodeBgr24Ssse3(in, count, out);
#endif
    decodeBgr24Portable(in, count, out);
}

Colour wideFieldsAt(const std::byte* p, const std::array<std::uint32_t, 3>& masks, const std::array<unsigned, 3>& shifts)
{
    std::uint32_t pixel;
    std::memcpy(&pixel, p, sizeof pixel);
    return ((pixel & masks[0]) >> shifts[0] & 0xFF) << 16 | ((pixel & masks[1]) >> shifts[1] & 0xFF) << 8
        | ((pixel & masks[2]) >> shifts[2] & 0xFF);
}

void decodeWideFields32(const std::byte* in, std::uint32_t count, const std::array<std::uint32_t, 3>& masks,
                        const std::array<unsigned, 3>& shifts, Colour* out)
{
    std::uint32_t i = 0;
#if defined(__x86_64__)
    // SSE2 is part of every x86-64 processor.
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i red = _mm_set1_epi32(int(masks[0]));
    const __m128i green = _mm_set1_epi32(int(masks[1]));
    const __m128i blue = _mm_set1_epi32(int(masks[2]));
    const __m128i redShift = _mm_cvtsi32_si128(int(shifts[0]));
    const __m128i greenShift = _mm_cvtsi32_si128(int(shifts[1]));
    const __m128i blueShift = _mm_cvtsi32_si128(int(shifts[2]));
    for (; count - i >= 4; i += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + std::size_t(i) * 4));
        const __m128i r = _mm_and_si128(_mm_srl_epi32(_mm_and_si128(pixels, red), redShift), low);
        const __m128i g = _mm_and_si128(_mm_srl_epi32(_mm_and_si128(pixels, green), greenShift), low);
        const __m128i b = _mm_and_si128(_mm_srl_epi32(_mm_and_si128(pixels, blue), blueShift), low);
        const __m128i colours = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(g, 8)), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), colours);
    }
#endif
    for (; i < count; ++i)
        out[i] = wideFieldsAt(in + std::size_t(i) * 4, masks, shifts);
}

void decodeBgrx32(const std::byte* in, std::uint32_t count, Colour* out)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t word;
        std::memcpy(&word, in + std::size_t(i) * 4, sizeof word);
        out[i] = word & 0x00FFFFFFu;
    }
}

void put16(std::vector<std::byte>& out, std::uint32_t value)
{
    out.push_back(std::byte(value & 0xFF));
    out.push_back(std::byte(value >> 8 & 0xFF));
}

void put32(std::vector<std::byte>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

BmpLayout ParseBmpLayout(std::span<const std::byte> file)
{
    BmpLayout layout;
    if (file.empty())
        return layout;

    ByteReader reader(file);
    if (!reader.has(BmpFileHeaderSize))
        throw ReadError();
    if (reader.u16() != BmpSignature)
        invalidBitmap();
    // The file-size field is not trusted: files in the wild get it wrong (0, the pixels'
    // size alone, or what the file held before it was cut or padded), so the bytes there
    // bound the reading instead. The reserved words mean nothing.
    reader.skip(4 + 2 + 2);
    std::uint32_t pixelOffset = reader.u32();

    readHeader(reader, layout);
    readTableLayout(reader, layout);
    readPixelLayout(reader, layout, pixelOffset);
    return layout;
}

std::array<Colour, BmpMaxTableEntries> ReadColourTable(std::span<const std::byte> file, const BmpLayout& layout)
{
    std::array<Colour, BmpMaxTableEntries> table{};
    ByteReader reader(file);
    reader.seek(layout.tableOffset);
    for (std::uint32_t i = 0; i < layout.tableEntries; ++i) {
        auto entry = reader.bytes(layout.tableEntrySize);
        // Blue, green, red; the fourth byte of a 4-byte entry is reserved and dropped.
        table[i] = std::to_integer<Colour>(entry[0]) | std::to_integer<Colour>(entry[1]) << 8
            | std::to_integer<Colour>(entry[2]) << 16;
    }
    return table;
}

BmpRowDecoder::BmpRowDecoder(std::uint16_t bitCount, BitmapEncoding encoding, const ChannelMasks& masks,
                             const std::array<Colour, BmpMaxTableEntries>& table)
    : m_bitCount(bitCount), m_table(table)
{
    ChannelMasks effective = masks;
    switch (bitCount) {
    case 1:
        m_kind = Kind::Indexed1;
        return;
    case 4:
        m_kind = Kind::Indexed4;
        return;
    case 8:
        m_kind = Kind::Indexed8;
        return;
    case 16:
        m_kind = Kind::Fields16;
        if (encoding == BitmapEncoding::Plain)
            effective = {0x7C00, 0x03E0, 0x001F};
        break;
    case 24:
        m_kind = Kind::Bgr24;
        return;
    case 32:
        if (encoding == BitmapEncoding::Plain || masks == ChannelMasks{0xFF0000, 0xFF00, 0xFF}) {
            m_kind = Kind::Bgrx32;
            return;
        }
        m_kind = Kind::Fields32;
        break;
    default:
        throw std::invalid_argument("BmpRowDecoder: bit count");
    }
    const std::array<ChannelWidening, 3> channels = {widening(effective.red), widening(effective.green),
                                                     widening(effective.blue)};
    if (m_kind == Kind::Fields32) {
        bool wide = true;
        for (std::size_t c = 0; c < 3; ++c) {
            const std::uint32_t mask = channels[c].mask;
            wide = wide && (mask == 0 || std::bit_width(mask >> std::countr_zero(mask)) >= 8);
            m_wideMasks[c] = mask;
            m_wideShifts[c] = channels[c].shift;
        }
        if (wide) {
            m_kind = Kind::WideFields32;
            return;
        }
    }
    for (unsigned byte = 0; byte < bitCount / 8u; ++byte)
        for (std::uint32_t value = 0; value < 256; ++value) {
            const std::uint32_t pixel = value << (8 * byte);
            m_byteColours[byte][value] = Colour(channels[0].extract(pixel)) << 16
                | Colour(channels[1].extract(pixel)) << 8 | Colour(channels[2].extract(pixel));
        }
}

void BmpRowDecoder::Decode(std::span<const std::byte> row, std::uint32_t x, std::uint32_t count, Colour* out) const
{
    if (count == 0)
        return;
    std::uint64_t endBit = (std::uint64_t(x) + count) * m_bitCount;
    if (m_kind == Kind::None || endBit > std::uint64_t(row.size()) * 8)
        throw std::out_of_range("BmpRowDecoder: pixels outside the row");

    const std::byte* bytes = row.data();
    const auto byteAt = [bytes](std::size_t at) { return std::to_integer<unsigned>(bytes[at]); };
    switch (m_kind) {
    case Kind::None:
        break;
    case Kind::Indexed1: {
        // Single pixels up to a byte boundary, then eight per byte, then the rest.
        std::uint32_t p = x;
        const std::uint32_t end = x + count;
        for (; p < end && (p & 7) != 0; ++p)
            *out++ = m_table[byteAt(p >> 3) >> (7 - (p & 7)) & 1];
        for (; end - p >= 8; p += 8, out += 8) {
            const unsigned bits = byteAt(p >> 3);
            for (unsigned i = 0; i < 8; ++i)
                out[i] = m_table[bits >> (7 - i) & 1];
        }
        for (; p < end; ++p)
            *out++ = m_table[byteAt(p >> 3) >> (7 - (p & 7)) & 1];
        break;
    }
    case Kind::Indexed4: {
        std::uint32_t p = x;
        const std::uint32_t end = x + count;
        if (p < end && (p & 1) != 0) {
            *out++ = m_table[byteAt(p >> 1) & 0x0F];
            ++p;
        }
        for (; end - p >= 2; p += 2, out += 2) {
            const unsigned pair = byteAt(p >> 1);
            out[0] = m_table[pair >> 4];
            out[1] = m_table[pair & 0x0F];
        }
        if (p < end)
            *out = m_table[byteAt(p >> 1) >> 4];
        break;
    }
    case Kind::Indexed8:
        decodeIndexed8(bytes + x, count, m_table.data(), out);
        break;
    case Kind::Fields16: {
        const std::byte* p = bytes + std::size_t(x) * 2;
        const auto& low = m_byteColours[0];
        const auto& high = m_byteColours[1];
        for (std::uint32_t i = 0; i < count; ++i, p += 2)
            out[i] = low[std::to_integer<unsigned>(p[0])] | high[std::to_integer<unsigned>(p[1])];
        break;
    }
    case Kind::Bgr24:
        decodeBgr24(bytes + std::size_t(x) * 3, count, out);
        break;
    case Kind::Bgrx32:
        decodeBgrx32(bytes + std::size_t(x) * 4, count, out);
        break;
    case Kind::WideFields32:
        decodeWideFields32(bytes + std::size_t(x) * 4, count, m_wideMasks, m_wideShifts, out);
        break;
    case Kind::Fields32: {
        const std::byte* p = bytes + std::size_t(x) * 4;
        const auto& [b0, b1, b2, b3] = m_byteColours;
        for (std::uint32_t i = 0; i < count; ++i, p += 4)
            out[i] = b0[std::to_integer<unsigned>(p[0])] | b1[std::to_integer<unsigned>(p[1])]
                | b2[std::to_integer<unsigned>(p[2])] | b3[std::to_integer<unsigned>(p[3])];
        break;
    }
    }
}

std::size_t BmpHeadersSize(const BmpHeaderFields& fields)
{
    bool core = fields.headerKind == BmpHeaderKind::Core;
    std::size_t size = BmpFileHeaderSize + (core ? BmpCoreHeaderSize : BmpInfoHeaderSize);
    if (!core && fields.bitCount > 8 && fields.encoding == BitmapEncoding::BitFields)
        size += BmpMaskBytes;
    return size + fields.table.size() * (core ? 3 : 4);
}

std::uint64_t BmpImageSize(const BmpHeaderFields& fields)
{
    // The stride stays below 2^36 and the height below 2^31, but their product can wrap.
    auto size = checkedMul(BmpStride(std::uint32_t(std::max(fields.width, 0)), fields.bitCount),
                           std::uint64_t(std::max(fields.height, 0)));
    return size ? *size : std::numeric_limits<std::uint64_t>::max();
}

void AppendBmpHeaders(std::vector<std::byte>& out, const BmpHeaderFields& fields)
{
    if (fields.table.size() > BmpMaxTableEntries)
        throw std::invalid_argument("AppendBmpHeaders: table");
    std::uint64_t imageSize = BmpImageSize(fields);
    std::size_t pixelOffset = BmpHeadersSize(fields);
    if (imageSize > BmpMaxImageBytes)
        throw OutOfMemoryError();
    std::uint64_t fileSize = pixelOffset + imageSize;
    bool core = fields.headerKind == BmpHeaderKind::Core;

    out.reserve(out.size() + pixelOffset);
    put16(out, BmpSignature);
    put32(out, std::uint32_t(fileSize));
    put16(out, 0);
    put16(out, 0);
    put32(out, std::uint32_t(pixelOffset));

    if (core) {
        // A core-family picture comes from 16-bit fields and is always bottom-up.
        put32(out, BmpCoreHeaderSize);
        put16(out, std::uint32_t(fields.width) & 0xFFFF);
        put16(out, std::uint32_t(fields.height) & 0xFFFF);
        put16(out, 1);
        put16(out, fields.bitCount);
        for (Colour colour : fields.table) {
            out.push_back(std::byte(colour & 0xFF));
            out.push_back(std::byte(colour >> 8 & 0xFF));
            out.push_back(std::byte(colour >> 16 & 0xFF));
        }
        return;
    }

    bool bitFields = fields.bitCount > 8 && fields.encoding == BitmapEncoding::BitFields;
    put32(out, BmpInfoHeaderSize);
    put32(out, std::uint32_t(fields.width));
    put32(out, fields.order == RowOrder::TopDown ? std::uint32_t(-std::int64_t(fields.height)) : std::uint32_t(fields.height));
    put16(out, 1);
    put16(out, fields.bitCount);
    put32(out, std::uint32_t(bitFields ? BmpCompression::BitFields : BmpCompression::Plain));
    put32(out, std::uint32_t(imageSize));
    put32(out, std::uint32_t(fields.xPelsPerMeter));
    put32(out, std::uint32_t(fields.yPelsPerMeter));
    put32(out, fields.coloursUsed);
    put32(out, fields.coloursImportant);
    if (bitFields) {
        put32(out, fields.masks.red);
        put32(out, fields.masks.green);
        put32(out, fields.masks.blue);
    }
    for (Colour colour : fields.table)
        put32(out, colour & 0x00FFFFFF);
}

} // namespace picture
