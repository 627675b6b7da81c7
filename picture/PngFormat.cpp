#include "PngFormat.h"

#include "Errors.h"
#include "LargeBuffer.h"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>

namespace picture {

namespace {

constexpr std::array<std::uint8_t, PngSignatureSize> Signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libspng's failures in the system's words. What the file's own bytes get wrong is an
// invalid picture; a file that ends early is a read error, as a cut BMP is.
[[noreturn]] void throwFor(int error)
{
    switch (error) {
    case SPNG_IO_EOF:
    case SPNG_EOF:
        throw ReadError();
    case SPNG_EMEM:
        throw OutOfMemoryError();
    case SPNG_EUSER_WIDTH:
    case SPNG_EUSER_HEIGHT:
        throw InvalidGraphic(std::string(texts::PngTooLarge));
    case SPNG_ECHUNK_CRC:
        throw InvalidGraphic(std::string(texts::PngChecksum));
    case SPNG_EZLIB:
    case SPNG_EIDAT_STREAM:
    case SPNG_EIDAT_TOO_SHORT:
        throw InvalidGraphic(std::string(texts::PngCompressedData));
    default:
        throw InvalidGraphic(std::string(texts::InvalidPng));
    }
}

struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

Context newContext(int flags)
{
    Context ctx(spng_ctx_new(flags));
    if (!ctx)
        throw OutOfMemoryError();
    return ctx;
}

// R, G, B, A bytes to the scramble's word, blue lowest; the same swap turns it back.
inline std::uint32_t swapRedBlue(std::uint32_t word)
{
    return (word & 0xFF00FF00u) | ((word >> 16) & 0xFFu) | ((word & 0xFFu) << 16);
}

void swapRedBlue(std::uint32_t* words, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        words[i] = swapRedBlue(words[i]);
}

// Follows the chunks as their bytes pass from the file to libspng, to count the picture
// data. libspng stops inflating at the last row and skips the rest unread, so a stream
// that holds far more than the picture (a zlib bomb) would otherwise pass in silence.
class ChunkCounter {
public:
    // No deflate stream of the picture's rows is longer than this: stored blocks add 5
    // bytes in 65535; the rest is room for encoders that flush often.
    void expect(const spng_ihdr& ihdr)
    {
        static constexpr std::uint64_t Channels[] = {1, 0, 3, 1, 2, 0, 4};
        const std::uint64_t bits = Channels[std::min<std::size_t>(ihdr.color_type, 6)] * ihdr.bit_depth;
        std::uint64_t rows = ihdr.height;
        if (ihdr.interlace_method != SPNG_INTERLACE_NONE)
            rows = rows * 2 + 8; // seven passes have at most 15/8 as many rows as the picture
        const std::uint64_t raw = rows * ((std::uint64_t(ihdr.width) * bits + 7) / 8 + 1);
        m_most = raw + raw / 8 + (64 << 10);
        m_colourType = ihdr.color_type;
    }

    // False once the data passes what the picture can hold.
    bool pass(std::span<const std::byte> bytes)
    {
        std::size_t at = 0;
        if (m_signatureLeft != 0) {
            const std::size_t skip = std::min(m_signatureLeft, bytes.size());
            m_signatureLeft -= skip;
            at = skip;
        }
        while (at < bytes.size()) {
            if (m_headerFilled < m_header.size()) {
                const std::size_t take = std::min(m_header.size() - m_headerFilled, bytes.size() - at);
                std::memcpy(m_header.data() + m_headerFilled, bytes.data() + at, take);
                m_headerFilled += take;
                at += take;
                if (m_headerFilled == m_header.size()) {
                    const auto b = [&](int i) { return std::uint64_t(std::to_integer<std::uint8_t>(m_header[i])); };
                    const std::uint64_t length = b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
                    m_left = length + 4; // the data, then the CRC
                    m_inData = std::memcmp(m_header.data() + 4, "IDAT", 4) == 0;
                    if (std::memcmp(m_header.data() + 4, "PLTE", 4) == 0)
                        m_paletteEntries = length / 3;
                    if (std::memcmp(m_header.data() + 4, "tRNS", 4) == 0 && !transparencyFits(length))
                        throw InvalidGraphic(std::string(texts::InvalidPng));
                }
                continue;
            }
            const std::size_t take = std::size_t(std::min<std::uint64_t>(m_left, bytes.size() - at));
            if (m_inData)
                m_dataBytes += std::min<std::uint64_t>(take, m_left > 4 ? m_left - 4 : 0);
            m_left -= take;
            at += take;
            if (m_left == 0)
                m_headerFilled = 0;
        }
        return m_dataBytes <= m_most;
    }

    // Bytes of IDAT data read so far.
    std::uint64_t dataBytes() const { return m_dataBytes; }

private:
    // libspng passes over a tRNS chunk of the wrong length as it does any broken ancillary
    // chunk; but one that does not fit its picture means the file is not what it says.
    bool transparencyFits(std::uint64_t length) const
    {
        switch (m_colourType) {
        case SPNG_COLOR_TYPE_GRAYSCALE:
            return length == 2;
        case SPNG_COLOR_TYPE_TRUECOLOR:
            return length == 6;
        case SPNG_COLOR_TYPE_INDEXED:
            return length >= 1 && length <= m_paletteEntries;
        default:
            return false; // alpha already: no tRNS belongs there
        }
    }

    std::size_t m_signatureLeft = PngSignatureSize;
    std::array<std::byte, 8> m_header{};
    std::size_t m_headerFilled = 0;
    std::uint64_t m_left = 0;
    bool m_inData = false;
    std::uint64_t m_dataBytes = 0;
    std::uint64_t m_most = UINT64_MAX;
    int m_colourType = -1;
    std::uint64_t m_paletteEntries = 0;
};

// libspng reads picture data in pieces of 8 KiB and may have read one it did not need when
// the last row is done; more data than that after it is no part of the picture.
constexpr std::uint64_t UnusedDataAllowed = 16 << 10;

// An exception may not cross the C library: one thrown in a callback waits here until the
// library's call returns, and is thrown again from there.
class CallbackFailure {
public:
    template <typename Work>
    int guard(Work&& work)
    {
        try {
            return work();
        } catch (...) {
            m_failure = std::current_exception();
            return SPNG_IO_ERROR;
        }
    }

    void rethrowIfAny() const
    {
        if (m_failure)
            std::rethrow_exception(m_failure);
    }

private:
    std::exception_ptr m_failure;
};

} // namespace

bool IsPng(std::span<const std::byte> head)
{
    return head.size() >= Signature.size() && std::memcmp(head.data(), Signature.data(), Signature.size()) == 0;
}

// ---- reading ----

class PngReader::State {
public:
    explicit State(Read read) : m_read(std::move(read)), m_ctx(newContext(0)) {}

    // libspng calls back for exactly `length` bytes; anything less is the end of the file.
    static int readBytes(spng_ctx*, void* user, void* into, std::size_t length)
    {
        auto* self = static_cast<State*>(user);
        return self->m_failure.guard([&] {
            const std::size_t got = self->m_read({static_cast<std::byte*>(into), length});
            if (!self->m_chunks.pass({static_cast<const std::byte*>(into), got}))
                throw InvalidGraphic(std::string(texts::PngCompressedData));
            return got == length ? 0 : int(SPNG_IO_EOF);
        });
    }

    void check(int error)
    {
        if (error == 0)
            return;
        m_failure.rethrowIfAny();
        throwFor(error);
    }

    void open();
    void readStoredRows(std::uint32_t* words, std::size_t rows);
    void convertStoredRows(std::uint32_t* words, std::size_t rows) const;
    void finish();

    PngInfo info;
    PngColourChunks chunks;

private:
    void readColourChunks();
    void readPalette();
    void decodeWhole(std::uint32_t* words);
    void decodeRow(std::uint32_t* words);
    void expandIndices(const std::uint8_t* indices, std::uint32_t* words) const;
    bool indexed() const { return info.colourType == SPNG_COLOR_TYPE_INDEXED; }
    // 8-bit RGB without tRNS and 8-bit RGBA, row by row: the samples are taken as stored and
    // turned into words apart from the reading, which then does no more than inflate.
    bool byteSamples() const
    {
        return !info.interlaced && info.bitDepth == 8
            && ((info.colourType == SPNG_COLOR_TYPE_TRUECOLOR && !info.alpha)
                || info.colourType == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
    }
    std::size_t channels() const { return info.colourType == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : 4; }
    // The format libspng hands rows out in: indices stay indices, so that each is checked.
    int format() const { return indexed() || byteSamples() ? SPNG_FMT_PNG : SPNG_FMT_RGBA8; }
    std::size_t indexRowBytes() const { return (std::size_t(info.width) * info.bitDepth + 7) / 8; }

    Read m_read;
    Context m_ctx;
    CallbackFailure m_failure;
    ChunkCounter m_chunks;
    std::uint64_t m_dataAtLastRow = 0;
    std::size_t m_rowsDone = 0;
    LargeBuffer m_whole; // an interlaced picture, once decoded
    bool m_decodedWhole = false;
    std::array<std::uint32_t, 256> m_palette{}; // as words, alpha from tRNS
    std::uint32_t m_paletteEntries = 0;
    std::vector<std::uint8_t> m_indexRow;
};

void PngReader::State::open()
{
    spng_ctx* ctx = m_ctx.get();
    // A checksum that does not match is refused, in any chunk: the file is damaged.
    check(spng_set_crc_action(ctx, SPNG_CRC_ERROR, SPNG_CRC_ERROR));
    check(spng_set_image_limits(ctx, PngMaxSide, PngMaxSide));
    check(spng_set_chunk_limits(ctx, PngMaxChunkBytes, 4 * PngMaxChunkBytes));
    check(spng_set_png_stream(ctx, readBytes, this));

    spng_ihdr ihdr{};
    check(spng_get_ihdr(ctx, &ihdr));
    if (std::uint64_t(ihdr.width) * ihdr.height > PngMaxPixels)
        throw InvalidGraphic(std::string(texts::PngTooLarge));
    m_chunks.expect(ihdr);
    info.width = ihdr.width;
    info.height = ihdr.height;
    info.bitDepth = ihdr.bit_depth;
    info.colourType = ihdr.color_type;
    info.interlaced = ihdr.interlace_method != SPNG_INTERLACE_NONE;

    check(spng_decode_chunks(ctx)); // everything before the picture data
    spng_trns trns{};
    const int trnsState = spng_get_trns(ctx, &trns);
    if (trnsState != 0 && trnsState != SPNG_ECHUNKAVAIL)
        check(trnsState);
    info.alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA || ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA
        || trnsState == 0;
    readColourChunks();
    if (indexed())
        readPalette();

    if (!info.interlaced)
        check(spng_decode_image(ctx, nullptr, 0, format(), SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
}

void PngReader::State::readPalette()
{
    spng_plte plte{};
    check(spng_get_plte(m_ctx.get(), &plte));
    spng_trns trns{};
    const bool transparent = spng_get_trns(m_ctx.get(), &trns) == 0;
    m_paletteEntries = std::min<std::uint32_t>(plte.n_entries, 256);
    for (std::uint32_t i = 0; i < m_paletteEntries; ++i) {
        const spng_plte_entry& e = plte.entries[i];
        const std::uint32_t alpha = transparent && i < trns.n_type3_entries ? trns.type3_alpha[i] : 0xFF;
        m_palette[i] = alpha << 24 | std::uint32_t(e.red) << 16 | std::uint32_t(e.green) << 8 | e.blue;
    }
    m_indexRow.resize(indexRowBytes());
}

// A pixel whose index lies past the palette has no colour: the file is broken.
void PngReader::State::expandIndices(const std::uint8_t* indices, std::uint32_t* words) const
{
    const unsigned depth = info.bitDepth;
    const unsigned mask = (1u << depth) - 1;
    for (std::uint32_t x = 0; x < info.width; ++x) {
        const std::size_t bit = std::size_t(x) * depth;
        const unsigned index = (indices[bit / 8] >> (8 - depth - bit % 8)) & mask;
        if (index >= m_paletteEntries)
            throw InvalidGraphic(std::string(texts::InvalidPng));
        words[x] = m_palette[index];
    }
}

void PngReader::State::decodeRow(std::uint32_t* words)
{
    const std::size_t width = info.width;
    std::uint8_t* into = indexed() ? m_indexRow.data() : reinterpret_cast<std::uint8_t*>(words);
    const int state = spng_decode_row(m_ctx.get(), into, indexed() ? m_indexRow.size() : width * 4);
    // The last row answers "end of image" once it has been decoded.
    if (state != 0 && state != SPNG_EOI)
        check(state);
    if (indexed())
        expandIndices(into, words);
    else
        swapRedBlue(words, width);
}

void PngReader::State::readColourChunks()
{
    spng_ctx* ctx = m_ctx.get();
    // A chunk that is absent answers SPNG_ECHUNKAVAIL; any other answer is a fault of the file.
    auto present = [&](int state) {
        if (state == SPNG_ECHUNKAVAIL)
            return false;
        check(state);
        return true;
    };
    std::uint8_t intent = 0;
    if (present(spng_get_srgb(ctx, &intent)))
        chunks.srgbIntent = intent;
    std::uint32_t gamma = 0;
    if (present(spng_get_gama_int(ctx, &gamma)))
        chunks.gamma = gamma;
    spng_chrm_int chrm{};
    if (present(spng_get_chrm_int(ctx, &chrm)))
        chunks.chromaticities = PngColourChunks::Chromaticities{chrm.white_point_x, chrm.white_point_y, chrm.red_x,
                                                                chrm.red_y, chrm.green_x, chrm.green_y,
                                                                chrm.blue_x, chrm.blue_y};
    spng_iccp iccp{};
    if (present(spng_get_iccp(ctx, &iccp))) {
        const auto* profile = reinterpret_cast<const std::byte*>(iccp.profile);
        chunks.icc = PngColourChunks::IccProfile{iccp.profile_name, {profile, profile + iccp.profile_len}};
    }
    spng_phys phys{};
    if (present(spng_get_phys(ctx, &phys)))
        chunks.physicalSize = PngColourChunks::PhysicalSize{phys.ppu_x, phys.ppu_y, phys.unit_specifier};
}

void PngReader::State::decodeWhole(std::uint32_t* words)
{
    const std::size_t pixels = std::size_t(info.width) * info.height;
    if (indexed()) {
        LargeBuffer indices(indexRowBytes() * info.height);
        check(spng_decode_image(m_ctx.get(), indices.data(), indices.size(), SPNG_FMT_PNG, 0));
        for (std::size_t y = 0; y < info.height; ++y)
            expandIndices(reinterpret_cast<const std::uint8_t*>(indices.data()) + y * indexRowBytes(),
                          words + y * info.width);
    } else {
        check(spng_decode_image(m_ctx.get(), words, pixels * 4, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
        swapRedBlue(words, pixels);
    }
    m_dataAtLastRow = m_chunks.dataBytes();
    m_decodedWhole = true;
}

void PngReader::State::readStoredRows(std::uint32_t* words, std::size_t rows)
{
    if (rows > info.height - m_rowsDone)
        throw InvalidGraphicOperation(std::string(texts::RowIndexOutOfRange));
    const std::size_t width = info.width;
    if (info.interlaced) {
        // The passes spread every row over the whole data: the picture is decoded at once,
        // straight into the caller's words when it asks for all of them.
        if (!m_decodedWhole && m_rowsDone == 0 && rows == info.height) {
            decodeWhole(words);
            m_rowsDone = rows;
            return;
        }
        if (!m_decodedWhole) {
            m_whole = LargeBuffer(width * info.height * 4);
            decodeWhole(reinterpret_cast<std::uint32_t*>(m_whole.data()));
        }
        std::memcpy(words, m_whole.data() + m_rowsDone * width * 4, rows * width * 4);
        m_rowsDone += rows;
        return;
    }
    if (byteSamples()) {
        const std::size_t rowBytes = width * channels();
        auto* bytes = reinterpret_cast<std::uint8_t*>(words);
        for (std::size_t row = 0; row < rows; ++row) {
            const int state = spng_decode_row(m_ctx.get(), bytes + row * rowBytes, rowBytes);
            if (state != 0 && state != SPNG_EOI) // the last row answers "end of image"
                check(state);
        }
    } else {
        for (std::size_t row = 0; row < rows; ++row)
            decodeRow(words + row * width);
    }
    m_rowsDone += rows;
    if (m_rowsDone == info.height)
        m_dataAtLastRow = m_chunks.dataBytes();
}

void PngReader::State::convertStoredRows(std::uint32_t* words, std::size_t rows) const
{
    if (!byteSamples())
        return;
    const std::size_t count = rows * info.width;
    if (channels() == 4) {
        swapRedBlue(words, count);
        return;
    }
    // Three bytes a pixel widen to four in place, from the end, where no sample is yet
    // overwritten.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(words);
    for (std::size_t i = count; i-- > 0;) {
        const std::uint8_t* p = bytes + 3 * i;
        words[i] = 0xFF000000u | std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
    }
}

void PngReader::State::finish()
{
    check(spng_decode_chunks(m_ctx.get())); // after the picture data, up to IEND
    if (m_chunks.dataBytes() - m_dataAtLastRow > UnusedDataAllowed)
        throw InvalidGraphic(std::string(texts::PngCompressedData));
    // Bytes after the end are no part of any picture: a file that has them was made wrong
    // or carries something else, which must not pass silently into a shared picture.
    std::byte extra{};
    if (m_read({&extra, 1}) != 0)
        throw InvalidGraphic(std::string(texts::InvalidPng));
}

PngReader::PngReader(Read read) : m_state(std::make_unique<State>(std::move(read)))
{
    m_state->open();
}

PngReader::~PngReader() = default;

const PngInfo& PngReader::info() const { return m_state->info; }
const PngColourChunks& PngReader::colourChunks() const { return m_state->chunks; }
void PngReader::readRows(std::uint32_t* words, std::size_t rows)
{
    m_state->readStoredRows(words, rows);
    m_state->convertStoredRows(words, rows);
}

void PngReader::readStoredRows(std::uint32_t* words, std::size_t rows) { m_state->readStoredRows(words, rows); }
void PngReader::convertStoredRows(std::uint32_t* words, std::size_t rows) const
{
    m_state->convertStoredRows(words, rows);
}
void PngReader::finish() { m_state->finish(); }

// ---- packing ----

PngPacking PackingFor(std::span<const std::uint32_t> words, std::uint32_t width)
{
    // The entropy of the differences between horizontal neighbours, per colour byte: a
    // picture, however busy, stays well below 8 bits; noise sits at 8. Anything but noise
    // is compressed; a wrong guess costs size or time, never a pixel.
    if (width < 2 || words.size() < 2)
        return PngPacking::Compress;
    std::array<std::uint64_t, 256> counts{};
    std::uint64_t total = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (i % width == 0)
            continue;
        const std::uint32_t a = words[i];
        const std::uint32_t b = words[i - 1];
        for (int shift = 0; shift < 24; shift += 8)
            ++counts[std::uint8_t((a >> shift) - (b >> shift))];
        total += 3;
    }
    // Too few samples say nothing about noise: a tiny picture is compressed.
    if (total < 4096)
        return PngPacking::Compress;
    double entropy = 0;
    for (const std::uint64_t count : counts)
        if (count != 0) {
            const double p = double(count) / double(total);
            entropy -= p * std::log2(p);
        }
    return entropy > 7.9 ? PngPacking::Store : PngPacking::Compress;
}

// ---- writing ----

class PngWriter::State {
public:
    State(Write write, std::uint32_t width, bool alpha)
        : m_write(std::move(write)), m_ctx(newContext(SPNG_CTX_ENCODER)), m_width(width), m_alpha(alpha),
          m_row(std::size_t(width) * (alpha ? 4 : 3))
    {
    }

    static int writeBytes(spng_ctx*, void* user, void* from, std::size_t length)
    {
        auto* self = static_cast<State*>(user);
        return self->m_failure.guard([&] {
            self->m_write({static_cast<const std::byte*>(from), length});
            return 0;
        });
    }

    // The encoder fails only on what it is given: sizes it cannot hold, or no memory.
    void check(int error)
    {
        if (error == 0)
            return;
        m_failure.rethrowIfAny();
        if (error == SPNG_EMEM)
            throw OutOfMemoryError();
        throw InvalidGraphic(std::string(texts::InvalidPng));
    }

    void start(std::uint32_t height, const PngColourChunks& chunks, PngPacking packing);
    void writeRows(const std::uint32_t* words, std::size_t rows);
    void finish();

private:
    Write m_write;
    Context m_ctx;
    CallbackFailure m_failure;
    std::uint32_t m_width;
    bool m_alpha;
    std::vector<std::uint8_t> m_row;
    bool m_ended = false;
};

void PngWriter::State::start(std::uint32_t height, const PngColourChunks& chunks, PngPacking packing)
{
    spng_ctx* ctx = m_ctx.get();
    check(spng_set_png_stream(ctx, writeBytes, this));
    if (packing == PngPacking::Store) {
        check(spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 0));
        check(spng_set_option(ctx, SPNG_FILTER_CHOICE, SPNG_DISABLE_FILTERING));
    } else {
        // zlib's default level, as most tools write.
        check(spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, 6));
    }
    spng_ihdr ihdr{};
    ihdr.width = m_width;
    ihdr.height = height;
    ihdr.bit_depth = 8;
    ihdr.color_type = m_alpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
    check(spng_set_ihdr(ctx, &ihdr));

    // The PNG rules let sRGB and iCCP not stand together; a file that had both keeps the
    // profile, which says more.
    if (chunks.srgbIntent && !chunks.icc)
        check(spng_set_srgb(ctx, *chunks.srgbIntent));
    if (chunks.gamma)
        check(spng_set_gama_int(ctx, *chunks.gamma));
    if (const auto& c = chunks.chromaticities) {
        spng_chrm_int chrm{c->whiteX, c->whiteY, c->redX, c->redY, c->greenX, c->greenY, c->blueX, c->blueY};
        check(spng_set_chrm_int(ctx, &chrm));
    }
    if (const auto& icc = chunks.icc) {
        spng_iccp iccp{};
        const std::size_t nameLength = std::min(icc->name.size(), sizeof iccp.profile_name - 1);
        std::memcpy(iccp.profile_name, icc->name.data(), nameLength);
        iccp.profile_len = icc->profile.size();
        iccp.profile = const_cast<char*>(reinterpret_cast<const char*>(icc->profile.data()));
        check(spng_set_iccp(ctx, &iccp));
    }
    if (const auto& phys = chunks.physicalSize) {
        spng_phys physical{phys->x, phys->y, phys->unit};
        check(spng_set_phys(ctx, &physical));
    }
    check(spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE));
}

void PngWriter::State::writeRows(const std::uint32_t* words, std::size_t rows)
{
    for (std::size_t row = 0; row < rows; ++row) {
        const std::uint32_t* from = words + row * m_width;
        std::uint8_t* to = m_row.data();
        if (m_alpha) {
            for (std::uint32_t x = 0; x < m_width; ++x) {
                const std::uint32_t word = swapRedBlue(from[x]);
                std::memcpy(to + 4 * std::size_t(x), &word, 4);
            }
        } else {
            for (std::uint32_t x = 0; x < m_width; ++x) {
                const std::uint32_t word = from[x];
                to[3 * std::size_t(x)] = std::uint8_t(word >> 16);
                to[3 * std::size_t(x) + 1] = std::uint8_t(word >> 8);
                to[3 * std::size_t(x) + 2] = std::uint8_t(word);
            }
        }
        const int state = spng_encode_row(m_ctx.get(), m_row.data(), m_row.size());
        if (state == SPNG_EOI) {
            m_ended = true;
            continue;
        }
        check(state);
    }
}

void PngWriter::State::finish()
{
    if (!m_ended)
        throw InvalidGraphicOperation(std::string(texts::RowIndexOutOfRange));
}

PngWriter::PngWriter(Write write, std::uint32_t width, std::uint32_t height, bool alpha,
                     const PngColourChunks& chunks, PngPacking packing)
    : m_state(std::make_unique<State>(std::move(write), width, alpha))
{
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        throw InvalidGraphic(std::string(texts::InvalidPng));
    m_state->start(height, chunks, packing);
}

PngWriter::~PngWriter() = default;

void PngWriter::writeRows(const std::uint32_t* words, std::size_t rows) { m_state->writeRows(words, rows); }
void PngWriter::finish() { m_state->finish(); }

} // namespace picture
