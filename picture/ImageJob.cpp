#include "ImageJob.h"

#include "BlockHandOff.h"
#include "BmpFormat.h"
#include "Errors.h"
#include "FileIo.h"
#include "LargeBuffer.h"
#include "PathText.h"
#include "PngFormat.h"
#include "TBitmap.h"
#include "scrambler/ScramblePicture.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

namespace picture {

namespace fs = std::filesystem;

namespace {

// Rows are read, scrambled and written this many bytes at a time: enough to keep calls
// rare, small enough to stay in the cache between being made and being written.
constexpr std::size_t BlockBytes = 1 << 20;
// From this many pixels on, reading runs on a thread of its own beside the scramble and
// the writing; below it a thread would cost more than it saves.
constexpr std::uint64_t ThreadedPixels = 1 << 20;
// The first rows, up to this many bytes, decide how hard the writer compresses.
constexpr std::size_t PackingSampleBytes = 256 << 10;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The input read front to back, from a file in large reads or from bytes in memory.
class SequentialInput {
public:
    explicit SequentialInput(std::span<const std::byte> bytes) : m_bytes(bytes), m_inMemory(true) {}
    explicit SequentialInput(FileHandle file) : m_file(std::move(file)), m_buffer(BlockBytes) {}

    // Fewer bytes than asked only at the end; none once closed.
    std::size_t read(std::span<std::byte> into)
    {
        if (m_inMemory) {
            const std::size_t count = std::min(into.size(), m_bytes.size() - m_at);
            std::memcpy(into.data(), m_bytes.data() + m_at, count);
            m_at += count;
            return count;
        }
        std::size_t done = 0;
        while (done < into.size()) {
            if (m_at == m_filled) {
                if (m_ended || !m_file.isOpen())
                    break;
                m_filled = m_file.readSome(m_buffer);
                m_at = 0;
                if (m_filled == 0) {
                    m_ended = true;
                    break;
                }
            }
            const std::size_t count = std::min(into.size() - done, m_filled - m_at);
            std::memcpy(into.data() + done, m_buffer.data() + m_at, count);
            m_at += count;
            done += count;
        }
        return done;
    }

    // Let go before the output is put in place: Windows renames nothing over an open file,
    // and the output may be the input.
    void close() { m_file.close(); }

private:
    std::span<const std::byte> m_bytes;
    bool m_inMemory = false;
    FileHandle m_file;
    std::vector<std::byte> m_buffer;
    std::size_t m_at = 0;
    std::size_t m_filled = 0;
    bool m_ended = false;
};

FileHandle openForReading(const fs::path& path)
{
    std::error_code reason;
    FileHandle file = FileHandle::OpenForReading(path, reason);
    if (!file.isOpen())
        throw FileOpenError(Utf8Path(path), reason);
    if (!file.regularFileSize()) {
        std::error_code ignored;
        throw FileOpenError(Utf8Path(path), std::make_error_code(fs::is_directory(path, ignored)
                                                                     ? std::errc::is_a_directory
                                                                     : std::errc::operation_not_supported));
    }
    return file;
}

// The keys of rows [top, top + rows) of a picture `width` wide, XORed into their words.
void scrambleRows(std::uint32_t* words, std::size_t width, std::size_t top, std::size_t rows, std::uint64_t seeded)
{
    const std::uint64_t state = scrambler::JumpAhead(std::uint64_t(top) * width).apply(seeded);
    scrambler::XorKeys(words, rows * width, state);
}

std::uint64_t seededState(std::uint32_t seed)
{
    scrambler::KeyStream keys;
    keys.Reseed(seed);
    return keys.state();
}

// The pixels a scramble changes: all of them, or the areas the settings give for this size.
std::optional<scrambler::AreaSet> areasFor(const JobSettings& settings, std::uint32_t width, std::uint32_t height)
{
    if (settings.kind != JobKind::Scramble || !settings.areas)
        return std::nullopt;
    return settings.areas(width, height);
}

// scrambleRows, limited to the areas when there are any.
void scrambleRowsIn(const std::optional<scrambler::AreaSet>& areas, std::uint32_t* words, std::size_t width,
                    std::size_t top, std::size_t rows, std::uint64_t seeded)
{
    if (!areas) {
        scrambleRows(words, width, top, rows, seeded);
        return;
    }
    std::vector<scrambler::ColumnSpan> spans;
    for (std::size_t k = 0; k < rows; ++k) {
        areas->SpansOf(std::uint32_t(top + k), spans);
        scrambler::XorKeysInSpans(words + k * width, std::uint32_t(top + k), std::uint32_t(width), spans, seeded);
    }
}

// Blocks of rows handed from a reading thread to the one that scrambles and writes; a
// block's top and count are its first row and its number of rows. A small picture is read
// inline, when its rows are asked for: a thread would cost more than it saves.
class RowBlocks {
public:
    using Fill = std::function<void(std::uint32_t* words, std::size_t rows)>;
    using Block = BlockHandOff::Block;

    RowBlocks(std::size_t width, std::size_t height, std::size_t blockRows, bool threaded, Fill fill, std::function<void()> end)
        : m_height(height), m_blockRows(blockRows), m_fill(std::move(fill)), m_end(std::move(end)),
          m_blocks(threaded ? 2 : 1, blockRows * width)
    {
        if (threaded) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // No thread to be had: the rows are read inline instead.
            }
        }
        if (!m_thread.joinable())
            m_inline = m_blocks.takeFree();
    }
    ~RowBlocks()
    {
        if (!m_thread.joinable())
            return;
        m_blocks.close();
        m_thread.join();
    }
    RowBlocks(const RowBlocks&) = delete;
    RowBlocks& operator=(const RowBlocks&) = delete;

    // The next block in picture order; nothing once every row was handed out and the
    // reading side ended without a failure.
    std::optional<Block> next()
    {
        if (m_thread.joinable())
            return m_blocks.takeFull();
        if (m_top == m_height) {
            if (!m_ended) {
                m_end();
                m_ended = true;
            }
            return std::nullopt;
        }
        const std::size_t rows = std::min(m_blockRows, m_height - m_top);
        m_fill(m_inline, rows);
        const Block block{m_inline, m_top, rows};
        m_top += rows;
        return block;
    }

private:
    void run()
    {
        try {
            for (std::size_t top = 0; top < m_height; top += m_blockRows) {
                std::uint32_t* words = m_blocks.takeFree();
                if (words == nullptr)
                    return; // the writing side stopped
                const std::size_t rows = std::min(m_blockRows, m_height - top);
                m_fill(words, rows);
                m_blocks.handOver(top, rows);
            }
            m_end();
            m_blocks.end();
        } catch (...) {
            m_blocks.fail(std::current_exception());
        }
    }

    const std::size_t m_height;
    const std::size_t m_blockRows;
    Fill m_fill;
    std::function<void()> m_end;
    BlockHandOff m_blocks;
    std::uint32_t* m_inline = nullptr; // the one buffer, with no thread
    std::size_t m_top = 0;
    bool m_ended = false;
    std::thread m_thread; // last: it starts once everything it uses is made
};

void report(const JobSettings& settings, double done)
{
    if (settings.progress)
        settings.progress(done);
}

// A picture held whole as 32-bit words, top-down, `width` words a row.
struct HeldPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    LargeBuffer storage;
    bool alpha = false; // the fourth byte is alpha
    PngColourChunks chunks;

    std::uint32_t* row(std::size_t y) { return reinterpret_cast<std::uint32_t*>(storage.data()) + y * width; }
    scrambler::PicturePixels pixels() { return {row(0), width, height, std::ptrdiff_t(width)}; }
};

// As the window's Save writes a picture converted to 32 bits: the info header, bottom-up,
// no table, no resolution.
void writeBmp(HeldPicture& picture, const ByteSink& sink)
{
    BmpHeaderFields fields;
    fields.width = std::int32_t(picture.width);
    fields.height = std::int32_t(picture.height);
    fields.bitCount = 32;
    std::vector<std::byte> headers;
    AppendBmpHeaders(headers, fields);
    sink(headers);
    const std::size_t rowBytes = std::size_t(picture.width) * 4;
    const std::size_t blockRows = std::max<std::size_t>(1, BlockBytes / rowBytes);
    std::vector<std::byte> block;
    for (std::size_t done = 0; done < picture.height;) {
        const std::size_t rows = std::min<std::size_t>(blockRows, picture.height - done);
        block.resize(rows * rowBytes);
        for (std::size_t k = 0; k < rows; ++k)
            std::memcpy(block.data() + k * rowBytes, picture.row(picture.height - 1 - done - k), rowBytes);
        sink(block);
        done += rows;
    }
}

// The BMP road, as the window reads a file and converts it for the scramble.
TBitmap readBmp(const JobInput& input)
{
    TBitmap bitmap;
    if (const auto* path = std::get_if<fs::path>(&input))
        bitmap.LoadFromFile(*path);
    else
        bitmap.ReadBmp(std::get<std::span<const std::byte>>(input));
    if (bitmap.Empty())
        throw PictureError(std::string(texts::NothingToSave));
    bitmap.SetDepth32();
    return bitmap;
}

// The rows as a PNG, straight from the picture's storage. The packing looks at rows
// side by side only, so the sample may lie in either order.
void writePng(const scrambler::PicturePixels& pixels, bool alpha, const PngColourChunks& chunks, const ByteSink& sink)
{
    const std::size_t width = pixels.Width();
    const std::size_t sampleRows = std::clamp<std::size_t>(PackingSampleBytes / (width * 4), 1, pixels.Height());
    const std::uint32_t* sample = std::min(pixels.Row(0), pixels.Row(std::uint32_t(sampleRows - 1)));
    const PngPacking packing = PackingFor({sample, sampleRows * width}, pixels.Width());
    PngWriter writer(sink, pixels.Width(), pixels.Height(), alpha, chunks, packing);
    for (std::uint32_t y = 0; y < pixels.Height(); ++y)
        writer.writeRows(pixels.Row(y), 1);
    writer.finish();
}

void noteDepth(const PngInfo& info, const JobSettings& settings)
{
    if (info.bitDepth == 16 && settings.note)
        settings.note("16-bit channels reduced to 8 bits, as the scramble works on bytes");
}

HeldPicture readPngWhole(PngReader& reader, const JobSettings& settings)
{
    const PngInfo& info = reader.info();
    noteDepth(info, settings);
    HeldPicture picture;
    picture.width = info.width;
    picture.height = info.height;
    picture.alpha = info.alpha;
    picture.chunks = reader.colourChunks();
    picture.storage = LargeBuffer(std::size_t(info.width) * info.height * 4);
    reader.readRows(picture.row(0), info.height);
    reader.finish();
    return picture;
}

// PNG to PNG, a block of rows at a time.
void streamPng(PngReader& reader, SequentialInput& source, const ByteSink& sink, const JobSettings& settings)
{
    const PngInfo& info = reader.info();
    noteDepth(info, settings);
    const std::size_t width = info.width;
    const std::size_t height = info.height;
    const std::size_t blockRows = std::clamp<std::size_t>(BlockBytes / (width * 4), 1, height);
    const auto areas = areasFor(settings, info.width, info.height);
    RowBlocks blocks(width, height, blockRows, width * height >= ThreadedPixels,
                     [&](std::uint32_t* words, std::size_t rows) { reader.readStoredRows(words, rows); },
                     [&] {
                         reader.finish();
                         source.close();
                     });
    const std::uint64_t seeded = seededState(settings.seed);
    std::optional<PngWriter> writer;
    while (const auto block = blocks.next()) {
        reader.convertStoredRows(block->words, block->count);
        if (settings.kind == JobKind::Scramble)
            scrambleRowsIn(areas, block->words, width, block->top, block->count, seeded);
        if (!writer) {
            const std::size_t sampleRows = std::min(block->count, std::max<std::size_t>(1, PackingSampleBytes / (width * 4)));
            writer.emplace(sink, info.width, info.height, info.alpha, reader.colourChunks(),
                           PackingFor({block->words, sampleRows * width}, info.width));
        }
        writer->writeRows(block->words, block->count);
        report(settings, double(block->top + block->count) / double(height));
    }
    writer->finish();
}

} // namespace

ImageFormat FormatOfBytes(std::span<const std::byte> head)
{
    return IsPng(head) ? ImageFormat::Png : ImageFormat::Bmp;
}

std::optional<ImageFormat> FormatOfName(std::string_view name)
{
    const std::size_t slash = name.find_last_of("/\\");
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return std::nullopt;
    const std::string_view extension = name.substr(dot + 1);
    if (equalsIgnoringCase(extension, "bmp"))
        return ImageFormat::Bmp;
    if (equalsIgnoringCase(extension, "png"))
        return ImageFormat::Png;
    return std::nullopt;
}

std::string_view ExtensionOf(ImageFormat format)
{
    return format == ImageFormat::Png ? "png" : "bmp";
}

ImageFormat RunImageJob(const JobInput& input, const ByteSink& sink, const JobSettings& settings)
{
    std::optional<SequentialInput> source;
    if (const auto* path = std::get_if<fs::path>(&input))
        source.emplace(openForReading(*path));
    else
        source.emplace(std::get<std::span<const std::byte>>(input));

    std::array<std::byte, PngSignatureSize> head{};
    const std::size_t headBytes = source->read(head);
    const ImageFormat from = FormatOfBytes(std::span(head).first(headBytes));
    const ImageFormat to = settings.output.value_or(from);

    if (from == ImageFormat::Bmp) {
        source.reset();
        TBitmap bitmap = readBmp(input);
        if (settings.kind == JobKind::Scramble) {
            const scrambler::PicturePixels pixels = bitmap.Pixels();
            if (const auto areas = areasFor(settings, pixels.Width(), pixels.Height()))
                scrambler::ScrambleAreas(pixels, *areas, settings.seed);
            else
                scrambler::ScramblePicture(pixels, settings.seed);
        }
        report(settings, 0.5);
        if (to == ImageFormat::Bmp)
            bitmap.WriteTo(sink);
        else
            writePng(bitmap.Pixels(), false, {}, sink);
        report(settings, 1.0);
        return to;
    }

    bool signatureGiven = false;
    PngReader reader([&](std::span<std::byte> into) -> std::size_t {
        // The signature was read to tell the format; it is handed over once more.
        if (!signatureGiven && into.size() >= head.size()) {
            signatureGiven = true;
            std::memcpy(into.data(), head.data(), head.size());
            return head.size() + source->read(into.subspan(head.size()));
        }
        return source->read(into);
    });
    if (to == ImageFormat::Png && !reader.info().interlaced) {
        streamPng(reader, *source, sink, settings);
        return to;
    }
    const auto areas = areasFor(settings, reader.info().width, reader.info().height);
    HeldPicture picture = readPngWhole(reader, settings);
    source->close();
    if (settings.kind == JobKind::Scramble)
        scrambleRowsIn(areas, picture.row(0), picture.width, 0, picture.height, seededState(settings.seed));
    report(settings, 0.5);
    if (to == ImageFormat::Png) {
        writePng(picture.pixels(), picture.alpha, picture.chunks, sink);
    } else {
        // The window's 32-bit picture has a fourth byte of 0 where the source had no alpha.
        if (!picture.alpha)
            for (std::size_t i = 0, n = std::size_t(picture.width) * picture.height; i < n; ++i)
                picture.row(0)[i] &= 0x00FFFFFFu;
        writeBmp(picture, sink);
    }
    report(settings, 1.0);
    return to;
}

JobResult RunJobInMemory(std::span<const std::byte> input, const JobSettings& settings)
{
    JobResult result;
    JobSettings withNotes = settings;
    withNotes.note = [&](std::string_view note) {
        result.notes.emplace_back(note);
        if (settings.note)
            settings.note(note);
    };
    result.format = RunImageJob(input, [&](std::span<const std::byte> bytes) {
        result.bytes.insert(result.bytes.end(), bytes.begin(), bytes.end());
    }, withNotes);
    return result;
}

RgbaPicture DecodeForDisplay(std::span<const std::byte> input)
{
    RgbaPicture shown;
    if (FormatOfBytes(input) == ImageFormat::Bmp) {
        TBitmap bitmap = readBmp(JobInput(input));
        shown.width = std::uint32_t(bitmap.Width());
        shown.height = std::uint32_t(bitmap.Height());
        shown.rgba.resize(std::size_t(shown.width) * shown.height * 4);
        std::uint8_t* to = shown.rgba.data();
        for (std::uint32_t y = 0; y < shown.height; ++y)
            for (const std::uint32_t word : bitmap.PixelRow(std::int32_t(y))) {
                *to++ = std::uint8_t(word >> 16);
                *to++ = std::uint8_t(word >> 8);
                *to++ = std::uint8_t(word);
                *to++ = 0xFF; // a BMP's fourth byte is not alpha
            }
        return shown;
    }
    SequentialInput source(input);
    PngReader reader([&](std::span<std::byte> into) { return source.read(into); });
    HeldPicture picture = readPngWhole(reader, {});
    shown.width = picture.width;
    shown.height = picture.height;
    const std::size_t count = std::size_t(picture.width) * picture.height;
    shown.rgba.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t word = picture.row(0)[i];
        shown.rgba[4 * i] = std::uint8_t(word >> 16);
        shown.rgba[4 * i + 1] = std::uint8_t(word >> 8);
        shown.rgba[4 * i + 2] = std::uint8_t(word);
        shown.rgba[4 * i + 3] = picture.alpha ? std::uint8_t(word >> 24) : 0xFF;
    }
    return shown;
}

} // namespace picture
