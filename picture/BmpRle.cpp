#include "BmpRle.h"

#include "BmpBytes.h"

#include <algorithm>
#include <stdexcept>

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

    // Pixels past the row's end are dropped; the cursor stays at the edge until the next
    // end of line or delta.
    void put(unsigned index)
    {
        if (m_x >= m_width || m_y >= m_height)
            return;
        std::size_t at = std::size_t(m_y) * m_width + m_x;
        if (at >= m_target.size())
            return;
        m_target[at] = m_table[index & 0xFF];
        ++m_x;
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
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_x = 0;
    std::uint32_t m_y = 0;
    const std::array<Colour, BmpMaxTableEntries>& m_table;
    std::span<std::uint32_t> m_target;
};

} // namespace

void DecodeRle(std::span<const std::byte> stream, BmpCompression compression, std::uint32_t width,
               std::uint32_t height, const std::array<Colour, BmpMaxTableEntries>& table,
               std::span<std::uint32_t> target)
{
    const bool rle4 = compression == BmpCompression::Rle4;
    if (!rle4 && compression != BmpCompression::Rle8)
        throw std::invalid_argument("DecodeRle: compression");

    RlePainter painter(width, height, table, target);
    ByteReader reader(stream);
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
            for (unsigned i = 0; i < count; ++i)
                painter.put(rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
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
            std::size_t present = std::min(bytes, reader.remaining());
            auto data = reader.bytes(present);
            for (unsigned i = 0; i < count && i / (rle4 ? 2 : 1) < present; ++i) {
                unsigned byte = std::to_integer<unsigned>(data[rle4 ? i / 2 : i]);
                painter.put(rle4 ? ((i & 1) ? byte & 0x0F : byte >> 4) : byte);
            }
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

} // namespace picture
