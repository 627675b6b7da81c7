// The row decoder's bulk conversions against a plain per-pixel reference written from the
// format's rules: every depth, every start column and count over rows with no padding
// after them (so a read past the pixels shows under the sanitizers), and every 16-bit value
// under a table of masks.

#include "picture/BmpFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using picture::BitmapEncoding;
using picture::BmpRowDecoder;
using picture::ChannelMasks;
using picture::Colour;

// An n-bit channel value widened to 8 bits: output bit k is value bit (n - 1 - (7 - k) mod n),
// so the value's bits repeat from the top down.
std::uint32_t widenByReplication(std::uint32_t value, unsigned bits)
{
    // Each output bit k copies value bit (bits - 1 - (7 - k) % bits), so the value repeats from
    // the top down. For example, bits 5 and value 22 (10110) give 10110 101, which is 181, the
    // same as 22 << 3 | 22 >> 2. Here bits is always between 1 and 8, because referenceChannel
    // returns early for an empty mask.
    std::uint32_t result = 0;
    for (unsigned k = 0; k < 8; ++k) {
        const unsigned from = bits - 1 - (7 - k) % bits;
        result |= (value >> from & 1u) << k;
    }
    return result;
}

std::uint32_t referenceChannel(std::uint32_t pixel, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    // The channel spans from the mask's lowest set bit to its highest, holes included. So
    // 0x00F00F00 gives low 8 and a 16-bit span, and 0x8001 gives low 0 and 16 bits, of which only
    // bit 15 survives the cut to 8.
    const unsigned low = unsigned(std::countr_zero(mask));
    unsigned bits = unsigned(std::bit_width(mask >> low));
    std::uint32_t value = (pixel & mask) >> low;
    if (bits > 8) { // wider channels keep their top 8 bits
        value >>= bits - 8;
        bits = 8;
    }
    return widenByReplication(value, bits);
}

// Red goes to bits 16 to 23, green to 8 to 15 and blue to 0 to 7, so the top byte of every
// reference colour is 0.
Colour referenceFields(std::uint32_t pixel, const ChannelMasks& masks)
{
    return referenceChannel(pixel, masks.red) << 16 | referenceChannel(pixel, masks.green) << 8
        | referenceChannel(pixel, masks.blue);
}

// Pixel p of a stored row, one at a time.
Colour referencePixel(const std::vector<std::byte>& row, std::uint32_t p, unsigned bits, const ChannelMasks& masks,
                      const std::array<Colour, 256>& table)
{
    // 1-bit pixels are read from the most significant bit of each byte and 4-bit pixels from the
    // high nibble first. 16- and 32-bit words are little-endian, and 24-bit bytes go straight into
    // blue, green and red with no masks.
    auto byte = [&](std::size_t at) { return std::to_integer<std::uint32_t>(row[at]); };
    switch (bits) {
    case 1:
        return table[byte(p / 8) >> (7 - p % 8) & 1];
    case 4:
        return table[p % 2 == 0 ? byte(p / 2) >> 4 : byte(p / 2) & 0x0F];
    case 8:
        return table[byte(p)];
    case 16:
        return referenceFields(byte(2 * p) | byte(2 * p + 1) << 8, masks);
    case 24:
        return byte(3 * p) | byte(3 * p + 1) << 8 | byte(3 * p + 2) << 16;
    default:
        return referenceFields(byte(4 * p) | byte(4 * p + 1) << 8 | byte(4 * p + 2) << 16 | byte(4 * p + 3) << 24,
                               masks);
    }
}

// A fixed-seed linear congruential sequence gives the same table on every run. Shifting right by 8
// keeps 24 bits, so the entries differ from one another and have a zero top byte.
std::array<Colour, 256> noisyTable()
{
    std::array<Colour, 256> table{};
    std::uint32_t seed = 99;
    for (Colour& colour : table) {
        seed = seed * 1664525u + 1013904223u;
        colour = seed >> 8;
    }
    return table;
}

// For the plain 16- and 32-bit layouts the decoder gets empty masks, and the reference applies the
// fixed 5-5-5 or 8-8-8 masks listed under meant.
struct Layout {
    std::string name;
    unsigned bits;
    BitmapEncoding encoding;
    ChannelMasks masks; // as given to the decoder
    ChannelMasks meant; // what the reference applies
};

// The bit-field layouts cover split, single-bit, overlapping and zero masks; a zero mask yields
// channel 0.
const Layout Layouts[] = {
    {"indexed1", 1, BitmapEncoding::Plain, {}, {}},
    {"indexed4", 4, BitmapEncoding::Plain, {}, {}},
    {"indexed8", 8, BitmapEncoding::Plain, {}, {}},
    {"plain16_555", 16, BitmapEncoding::Plain, {}, {0x7C00, 0x03E0, 0x001F}},
    {"fields16_565", 16, BitmapEncoding::BitFields, {0xF800, 0x07E0, 0x001F}, {0xF800, 0x07E0, 0x001F}},
    {"fields16_4444", 16, BitmapEncoding::BitFields, {0x0F00, 0x00F0, 0x000F}, {0x0F00, 0x00F0, 0x000F}},
    {"fields16_odd", 16, BitmapEncoding::BitFields, {0x8001, 0x7FF0, 0}, {0x8001, 0x7FF0, 0}},
    {"fields16_one_bit", 16, BitmapEncoding::BitFields, {0x8000, 0x0100, 0x0001}, {0x8000, 0x0100, 0x0001}},
    {"fields16_overlapping", 16, BitmapEncoding::BitFields, {0xFFFF, 0x0FF0, 0x00FF}, {0xFFFF, 0x0FF0, 0x00FF}},
    {"bgr24", 24, BitmapEncoding::Plain, {}, {}},
    {"plain32", 32, BitmapEncoding::Plain, {}, {0xFF0000, 0xFF00, 0xFF}},
    {"fields32_888", 32, BitmapEncoding::BitFields, {0xFF0000, 0xFF00, 0xFF}, {0xFF0000, 0xFF00, 0xFF}},
    {"fields32_10bit", 32, BitmapEncoding::BitFields, {0x3FF00000, 0x000FFC00, 0x000003FF},
     {0x3FF00000, 0x000FFC00, 0x000003FF}},
    {"fields32_top_byte", 32, BitmapEncoding::BitFields, {0xFF000000, 0x00FF0000, 0x0000FF00},
     {0xFF000000, 0x00FF0000, 0x0000FF00}},
    {"fields32_scattered", 32, BitmapEncoding::BitFields, {0x80000001, 0x00F00F00, 0x7}, {0x80000001, 0x00F00F00, 0x7}},
};

class RowDecoding : public ::testing::TestWithParam<Layout> {};

TEST_P(RowDecoding, EveryStartAndCountGivesTheReferenceColours)
{
    const Layout& layout = GetParam();
    const auto table = noisyTable();
    const BmpRowDecoder decoder(std::uint16_t(layout.bits), layout.encoding, layout.masks, table);
    constexpr std::uint32_t Width = 75;
    // The row is rounded up only to a whole byte, with no 4-byte padding. For example, 75 4-bit
    // pixels take 300 bits, so 38 bytes, and any read beyond them leaves the buffer.
    std::vector<std::byte> row((Width * layout.bits + 7) / 8); // nothing after the last pixel
    std::uint32_t seed = 5;
    for (std::byte& b : row) {
        seed = seed * 22695477u + 1;
        b = std::byte(seed >> 16);
    }
    // Every start and count is tried, including count 0 and runs ending at the last pixel: 2925
    // pairs in all.
    for (std::uint32_t x = 0; x < Width; ++x)
        for (std::uint32_t count = 0; x + count <= Width; ++count) {
            // One extra slot holds a sentinel whose top byte is set. No decoded colour has a set
            // top byte, so a write past count cannot match it by chance.
            std::vector<Colour> out(count + 1, 0xDEADBEEF);
            decoder.Decode(row, x, count, out.data());
            for (std::uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(out[i], referencePixel(row, x + i, layout.bits, layout.meant, table))
                    << "x " << x << ", count " << count << ", pixel " << i;
            ASSERT_EQ(out[count], 0xDEADBEEF) << "wrote past the count; x " << x << ", count " << count;
        }
}

TEST_P(RowDecoding, EverySixteenBitValueGivesTheReferenceColour)
{
    const Layout& layout = GetParam();
    if (layout.bits != 16)
        GTEST_SKIP() << "not 16 bits";
    // Indexed depths are skipped, so an empty table is never consulted. The row stores each 16-bit
    // value once, little-endian, so a single Decode covers them all.
    const BmpRowDecoder decoder(16, layout.encoding, layout.masks, {});
    std::vector<std::byte> row(2 * 65536);
    for (std::uint32_t value = 0; value < 65536; ++value) {
        row[2 * value] = std::byte(value & 0xFF);
        row[2 * value + 1] = std::byte(value >> 8);
    }
    std::vector<Colour> out(65536);
    decoder.Decode(row, 0, 65536, out.data());
    for (std::uint32_t value = 0; value < 65536; ++value)
        ASSERT_EQ(out[value], referenceFields(value, layout.meant)) << "value " << value;
}

// Each instance is named after its layout's name field.
INSTANTIATE_TEST_SUITE_P(Layouts, RowDecoding, ::testing::ValuesIn(Layouts),
                         [](const auto& info) { return info.param.name; });

} // namespace
