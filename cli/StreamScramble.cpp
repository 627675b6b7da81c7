#include "StreamScramble.h"

#include "InputFile.h"

#include "picture/BmpFormat.h"
#include "picture/BlockHandOff.h"
#include "picture/BmpRle.h"
#include "picture/Errors.h"
#include "picture/FileIo.h"
#include "picture/LargeBuffer.h"
#include "scrambler/KeyStream.h"
#include "scrambler/ScramblePicture.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

namespace cli {

namespace fs = std::filesystem;

namespace {

// Rows are read, made and written this many bytes at a time: enough to keep system calls
// rare, small enough to stay in the cache between being made and being written.
constexpr std::size_t BlockBytes = 1 << 20;
// From this much output on, a second thread writes while the first makes the next block.
constexpr std::uint64_t BackgroundWriteBytes = 4 << 20;

// Finished blocks go to the file from a second thread, so that making one block overlaps
// writing the one before (the write's copy into the file cache costs about as much as making
// the block). A small file is written inline: a thread would cost more than it saves. The
// writer's failure reaches the maker at its next call, and finish() reports any left.
class BlockWriter {
public:
    enum class Mode { Inline, Background };

    BlockWriter(picture::AtomicFileWriter& file, std::size_t words, Mode mode)
        : m_file(file), m_blocks(mode == Mode::Background ? 2 : 1, words)
    {
        if (mode == Mode::Background) {
            try {
                m_thread = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // No thread to be had: the file is written inline instead.
            }
        }
        if (!m_thread.joinable())
            m_inline = m_blocks.takeFree();
    }
    ~BlockWriter() { stop(); }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // A free buffer to fill; waits for one.
    std::uint32_t* next() { return m_thread.joinable() ? m_blocks.takeFree() : m_inline; }

    // The buffer from next(), its first `words` words to be written.
    void submit(std::size_t words)
    {
        if (m_thread.joinable())
            m_blocks.handOver(0, words);
        else
            write(m_inline, words);
    }

    // Waits until every submitted block is in the file.
    void finish()
    {
        stop();
        m_blocks.rethrowFailure();
    }

private:
    void write(const std::uint32_t* words, std::size_t count)
    {
        m_file.write(std::as_bytes(std::span<const std::uint32_t>(words, count)));
    }

    void run()
    {
        try {
            while (const auto block = m_blocks.takeFull())
                write(block->words, block->count);
        } catch (...) {
            m_blocks.fail(std::current_exception());
        }
    }

    // What was submitted is written before the thread ends.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_blocks.end();
        m_thread.join();
    }

    picture::AtomicFileWriter& m_file;
    picture::BlockHandOff m_blocks;
    std::uint32_t* m_inline = nullptr; // the one buffer, with no thread
    std::thread m_thread; // last: it starts once everything it uses is made
};

// What SetDepth32 and WriteBmp make of the file's picture, as header fields. A picture that
// is 32 bits plain already keeps its row order, resolutions and fourth bytes; any other is
// converted to a bottom-up one. The colour table travels as the palette, written as the
// table in the info family only; the recorded colour counts are those of the table written.
picture::BmpHeaderFields outputFields(const picture::BmpLayout& layout, std::span<const picture::Colour> table,
                                      bool keptAsIs)
{
    picture::BmpHeaderFields fields;
    fields.headerKind = layout.headerKind;
    fields.width = layout.width;
    fields.height = layout.height;
    fields.order = keptAsIs ? layout.order : picture::RowOrder::BottomUp;
    fields.bitCount = 32;
    fields.encoding = picture::BitmapEncoding::Plain;
    fields.xPelsPerMeter = keptAsIs ? layout.xPelsPerMeter : 0;
    fields.yPelsPerMeter = keptAsIs ? layout.yPelsPerMeter : 0;
    if (layout.headerKind == picture::BmpHeaderKind::Info)
        fields.table = table.first(layout.tableEntries);
    fields.coloursUsed = std::uint32_t(fields.table.size());
    fields.coloursImportant = 0;
    return fields;
}

} // namespace

StreamOutcome streamScramble(const StreamInput& input, const picture::SaveTarget& output, std::uint32_t seed,
                             const JobKeys& keys)
{
    // Pixels are written as the machine holds its words.
    if constexpr (std::endian::native != std::endian::little)
        return StreamOutcome::NotHandled;

    InputFile file(input);
    const BmpHead head(file);
    if (!head.readable())
        return StreamOutcome::NotHandled;
    const picture::BmpLayout& layout = head.layout();
    const std::uint64_t pixelCount = std::uint64_t(layout.width) * std::uint64_t(layout.height);

    const scrambler::AreaSet areas = keys.cover == JobKeys::Cover::Areas
        ? keys.areasOf(std::uint32_t(layout.width), std::uint32_t(layout.height))
        : scrambler::AreaSet();
    std::vector<scrambler::ColumnSpan> spans;

    const auto table = picture::ReadColourTable(head.file(), layout);
    const bool keptAsIs = layout.bitCount == 32 && layout.compression == picture::BmpCompression::Plain;
    const picture::BmpHeaderFields fields = outputFields(layout, table, keptAsIs);

    // A run-length picture is decoded whole first, as the library decodes it (the stream
    // read a block at a time); its rows are then 32-bit words, stored in the file's order.
    picture::LargeBuffer decoded;
    if (layout.RunLength()) {
        decoded = picture::LargeBuffer(std::size_t(pixelCount) * 4);
        std::uint64_t at = layout.pixelOffset;
        const picture::RleRead read = [&](std::span<std::byte> into) {
            const std::size_t got = file.readSome(into, at);
            at += got;
            return got;
        };
        picture::DecodeRle(read, layout.compression, std::uint32_t(layout.width), std::uint32_t(layout.height), table,
                           {reinterpret_cast<std::uint32_t*>(decoded.data()), std::size_t(pixelCount)});
    }
    const picture::BmpRowDecoder decoder = keptAsIs ? picture::BmpRowDecoder()
        : layout.RunLength() ? picture::BmpRowDecoder(32, picture::BitmapEncoding::Plain, {}, {})
                             : picture::BmpRowDecoder(layout.bitCount, layout.Encoding(), layout.masks, table);

    std::vector<std::byte> headers;
    picture::AppendBmpHeaders(headers, fields);

    const std::size_t width = std::size_t(layout.width);
    const std::size_t height = std::size_t(layout.height);
    const std::size_t sourceStride = layout.stride;
    const std::size_t rowBytes = width * 4;
    const std::size_t blockRows = std::clamp<std::size_t>(BlockBytes / std::max(rowBytes, sourceStride), 1, height);
    std::vector<std::byte> source(layout.RunLength() ? 0 : blockRows * sourceStride);
    const bool sourceTopDown = layout.order == picture::RowOrder::TopDown;
    const bool outputTopDown = fields.order == picture::RowOrder::TopDown;

    scrambler::KeyStream keyStream;
    keyStream.Reseed(seed);
    const std::uint64_t seeded = keyStream.state();

    picture::AtomicFileWriter writer(output);
    writer.write(headers);
    BlockWriter blocks(writer, blockRows * width,
                       pixelCount * 4 >= BackgroundWriteBytes ? BlockWriter::Mode::Background : BlockWriter::Mode::Inline);
    // Blocks go out in the output's stored order. Each holds picture rows [top, top + count),
    // whose keys follow one another, so one jump finds the first key and the rest run on.
    // Picture row y is stored row y (top-down) or height - 1 - y (bottom-up), in the source
    // and in the output alike; within a block that is index y - top or count - 1 - (y - top).
    for (std::size_t first = 0; first < height; first += blockRows) {
        const std::size_t count = std::min(blockRows, height - first);
        const std::size_t top = outputTopDown ? first : height - first - count;
        const std::size_t sourceFirst = sourceTopDown ? top : height - top - count;
        const std::byte* rows = source.data();
        if (layout.RunLength())
            rows = decoded.data() + sourceFirst * sourceStride;
        else if (!file.readAt({source.data(), count * sourceStride}, layout.pixelOffset + std::uint64_t(sourceFirst) * sourceStride))
            throw picture::ReadError();

        std::uint32_t* made = blocks.next();
        std::uint64_t state = scrambler::JumpAhead(std::uint64_t(top) * width).apply(seeded);
        for (std::size_t k = 0; k < count; ++k) {
            const std::byte* from = rows + (sourceTopDown ? k : count - 1 - k) * sourceStride;
            std::uint32_t* to = made + (outputTopDown ? k : count - 1 - k) * width;
            if (keptAsIs)
                std::memcpy(to, from, rowBytes);
            else
                decoder.Decode({from, sourceStride}, 0, std::uint32_t(width), to);
            if (keys.cover == JobKeys::Cover::Whole) {
                state = scrambler::XorKeys(to, width, state);
            } else if (keys.cover == JobKeys::Cover::Areas) {
                areas.SpansOf(std::uint32_t(top + k), spans);
                scrambler::XorKeysInSpans(to, std::uint32_t(top + k), std::uint32_t(width), spans, seeded);
            }
        }
        blocks.submit(count * width);
    }
    blocks.finish();
    file.close();
    writer.commit();
    return StreamOutcome::Written;
}

} // namespace cli
