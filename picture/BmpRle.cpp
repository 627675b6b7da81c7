#include "BmpRle.h"

#include "BmpBytes.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace picture {

namespace {

// Run-length streams are byte pairs. A non-zero first byte is an encoded run: that many
// pixels of the second byte (RLE4: its two nibbles in turn, high first). A zero first byte
// escapes: 0 ends the line, 1 ends the bitmap, 2 is a delta (right, then down the stored
// rows, by the next two bytes), 3-255 a literal group of that many pixels, padded to an
// even number of bytes.
enum class RleState { Command, EncodedRun, Escape, Literal, Delta, EndOfLine, Done };

constexpr std::uint8_t EscapeEndOfLine = 0;
constexpr std::uint8_t EscapeEndOfBitmap = 1;
constexpr std::uint8_t EscapeDelta = 2;

// The cursor and the target. Runs and literal groups are painted a row span at a time:
// pixels past the row's end are dropped and the cursor stays at the edge until the next end
// of line or delta.
class RlePainter {
public:
    RlePainter(std::uint32_t width, std::uint32_t height, const std::array<Colour, BmpMaxTableEntries>& table,
               std::span<std::uint32_t> target)
        : m_width(width), m_height(height), m_table(table), m_target(target)
    {
        if (std::uint64_t(width) * height > target.size())
            throw std::invalid_argument("DecodeRle: target too small");
    }

    bool insidePicture() const { return m_y < m_height; }

    // `count` pixels of the two indices in turn (RLE8: the same one twice).
    void run(unsigned count, unsigned first, unsigned second)
    {
        Colour* at = claim(count);
        const Colour a = m_table[first & 0xFF];
        const Colour b = m_table[second & 0xFF];
        if (a == b) {
            std::fill_n(at, m_claimed, a);
        } else {
            for (std::uint32_t i = 0; i < m_claimed; ++i)
                at[i] = (i & 1) ? b : a;
        }
    }

    // `count` pixels, one index per byte of `data`.
    void literal8(const std::byte* data, unsigned count)
    {
        Colour* at = claim(count);
        for (std::uint32_t i = 0; i < m_claimed; ++i)
            at[i] = m_table[std::to_integer<unsigned>(data[i])];
    }

    // `count` pixels, two indices per byte of `data`, high nibble first.
    void literal4(const std::byte* data, unsigned count)
    {
        Colour* at = claim(count);
        for (std::uint32_t i = 0; i < m_claimed; ++i) {
            const unsigned pair = std::to_integer<unsigned>(data[i / 2]);
            at[i] = m_table[(i & 1) ? pair & 0x0F : pair >> 4];
        }
    }

    void skip(std::uint32_t dx, std::uint32_t dy)
    {
        m_x = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(m_x) + dx, m_width));
        m_y = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(m_y) + dy, m_height));
    }

    void nextLine()
    {
        m_x = 0;
        if (m_y < m_height)
            ++m_y;
    }

private:
    // Where the next of `count` pixels go; as many as fit in the row go to m_claimed, and
    // the cursor moves past them.
    Colour* claim(unsigned count)
    {
        // Outside the picture nothing fits; m_x <= m_width always, so no wrap.
        m_claimed = m_y < m_height ? std::min<std::uint32_t>(count, m_width - m_x) : 0;
        Colour* at = m_target.data() + (m_y < m_height ? std::size_t(m_y) * m_width + m_x : 0);
        m_x += m_claimed;
        return at;
    }

    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_x = 0;
    std::uint32_t m_y = 0;
    std::uint32_t m_claimed = 0;
    const std::array<Colour, BmpMaxTableEntries>& m_table;
    std::span<std::uint32_t> m_target;
};

// The stream as the decoder reads it: has(n) says whether n more bytes are there, take(n)
// gives up to n of them (fewer only at the end), u8 and skip need has() first.
class SpanInput {
public:
    explicit SpanInput(std::span<const std::byte> stream) : m_reader(stream) {}
    bool has(std::size_t count) const { return m_reader.has(count); }
    std::uint8_t u8() { return m_reader.u8(); }
    void skip(std::size_t count) { m_reader.skip(count); }
    std::span<const std::byte> take(std::size_t count) { return m_reader.bytes(std::min(count, m_reader.remaining())); }

private:
    ByteReader m_reader;
};

// The same over a stream read a piece at a time into a buffer of its own. No request
// exceeds 256 bytes, far below the buffer's size.
class ChunkInput {
public:
    explicit ChunkInput(const RleRead& read) : m_read(read), m_buffer(64 * 1024) {}
    bool has(std::size_t count) { return fill(count); }
    std::uint8_t u8() { return std::to_integer<std::uint8_t>(m_buffer[m_begin++]); }
    void skip(std::size_t count) { m_begin += count; }
    std::span<const std::byte> take(std::size_t count)
    {
        fill(count);
        const std::size_t given = std::min(count, m_end - m_begin);
        std::span<const std::byte> bytes(m_buffer.data() + m_begin, given);
        m_begin += given;
        return bytes;
    }

private:
    bool fill(std::size_t count)
    {
        if (m_end - m_begin >= count)
            return true;
        std::copy(m_buffer.begin() + std::ptrdiff_t(m_begin), m_buffer.begin() + std::ptrdiff_t(m_end), m_buffer.begin());
        m_end -= m_begin;
        m_begin = 0;
        while (!m_ended && m_end < count) {
            const std::size_t got = m_read(std::span<std::byte>(m_buffer).subspan(m_end));
            if (got == 0)
                m_ended = true;
            m_end += got;
        }
        return m_end >= count;
    }

    const RleRead& m_read;
    std::vector<std::byte> m_buffer;
    std::size_t m_begin = 0; // unread bytes are [m_begin, m_end)
    std::size_t m_end = 0;
    bool m_ended = false;
};

template <typename Input>
void decodeRle(Input& reader, BmpCompression compression, std::uint32_t width, std::uint32_t height,
               const std::array<Colour, BmpMaxTableEntries>& table, std::span<std::uint32_t> target)
{
    const bool rle4 = compression == BmpCompression::Rle4;
    if (!rle4 && compression != BmpCompression::Rle8)
        throw std::invalid_argument("DecodeRle: compression");

    RlePainter painter(width, height, table, target);
    RleState state = RleState::Command;
    std::uint8_t count = 0;
    std::uint8_t value = 0;

    while (state != RleState::Done) {
        switch (state) {
        case RleState::Command:
            if (!painter.insidePicture() || !reader.has(2)) {
                state = RleState::Done;
                break;
            }
            count = reader.u8();
            value = reader.u8();
            state = count != 0 ? RleState::EncodedRun : RleState::Escape;
            break;

        case RleState::EncodedRun:
            if (rle4)
                painter.run(count, value >> 4, value & 0x0F);
            else
                painter.run(count, value, value);
            state = RleState::Command;
            break;

        case RleState::Escape:
            switch (value) {
            case EscapeEndOfLine:
                state = RleState::EndOfLine;
                break;
            case EscapeEndOfBitmap:
                state = RleState::Done;
                break;
            case EscapeDelta:
                state = RleState::Delta;
                break;
            default:
                count = value;
                state = RleState::Literal;
                break;
            }
            break;

        case RleState::Literal: {
            std::size_t bytes = rle4 ? (std::size_t(count) + 1) / 2 : count;
            // A group cut short by the end of the stream paints what there is, then stops.
            auto data = reader.take(bytes);
            std::size_t present = data.size();
            if (rle4)
                painter.literal4(data.data(), unsigned(std::min<std::size_t>(count, 2 * present)));
            else
                painter.literal8(data.data(), unsigned(present));
            if (present < bytes) {
                state = RleState::Done;
                break;
            }
            if ((bytes & 1) != 0 && reader.has(1))
                reader.skip(1);
            state = RleState::Command;
            break;
        }

        case RleState::Delta:
            if (!reader.has(2)) {
                state = RleState::Done;
                break;
            }
            {
                std::uint8_t dx = reader.u8();
                std::uint8_t dy = reader.u8();
                painter.skip(dx, dy);
            }
            state = RleState::Command;
            break;

        case RleState::EndOfLine:
            painter.nextLine();
            state = RleState::Command;
            break;

        case RleState::Done:
            break;
        }
    }
}

} // namespace

void DecodeRle(std::span<const std::byte> stream, BmpCompression compression, std::uint32_t width,
               std::uint32_t height, const std::array<Colour, BmpMaxTableEntries>& table,
               std::span<std::uint32_t> target)
{
    SpanInput input(stream);
    decodeRle(input, compression, width, height, table, target);
}

void DecodeRle(const RleRead& read, BmpCompression compression, std::uint32_t width, std::uint32_t height,
               const std::array<Colour, BmpMaxTableEntries>& table, std::span<std::uint32_t> target)
{
    ChunkInput input(read);
    decodeRle(input, compression, width, height, table, target);
}

} // namespace picture
