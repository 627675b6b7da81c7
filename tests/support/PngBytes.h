#pragma once

// PNG files built byte by byte for tests: chunks with their checksums and zlib streams made
// here (stored blocks, or a run of one byte as a fixed-Huffman block), so that a test can
// make any file, broken ones included, without an encoder of its own.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using PngData = std::vector<unsigned char>;

inline std::uint32_t crc32(const unsigned char* data, std::size_t size, std::uint32_t crc = 0)
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

inline void appendU32(PngData& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<unsigned char>(v >> shift));
}

inline PngData pngChunk(std::string_view type, const PngData& data)
{
    PngData out;
    appendU32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    appendU32(out, crc32(out.data() + 4, out.size() - 4));
    return out;
}

inline PngData pngSignature()
{
    return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

inline PngData pngHeader(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, int interlace = 0)
{
    PngData data;
    appendU32(data, width);
    appendU32(data, height);
    data.push_back(static_cast<unsigned char>(bitDepth));
    data.push_back(static_cast<unsigned char>(colourType));
    data.push_back(0);
    data.push_back(0);
    data.push_back(static_cast<unsigned char>(interlace));
    return pngChunk("IHDR", data);
}

inline std::uint32_t adler32(const PngData& data)
{
    std::uint32_t a = 1, b = 0;
    for (unsigned char byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// A zlib stream of stored blocks: the bytes as they are.
inline PngData zlibStored(const PngData& raw)
{
    PngData out = {0x78, 0x01};
    std::size_t at = 0;
    do {
        const std::size_t count = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + count == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<unsigned char>(count));
        out.push_back(static_cast<unsigned char>(count >> 8));
        out.push_back(static_cast<unsigned char>(~count));
        out.push_back(static_cast<unsigned char>(~count >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                   raw.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
    } while (at < raw.size());
    appendU32(out, adler32(raw));
    return out;
}

// A zlib stream that inflates to about `count` zero bytes (1 + 258k of them) in about count/160
// bytes: a literal 0, then matches of 258 bytes at distance 1, in one fixed-Huffman block.
inline PngData zlibZeros(std::size_t count)
{
    PngData out = {0x78, 0x01};
    std::uint32_t bits = 0;
    int filled = 0;
    auto put = [&](std::uint32_t value, int width) { // least significant bit first
        bits |= value << filled;
        filled += width;
        while (filled >= 8) {
            out.push_back(static_cast<unsigned char>(bits));
            bits >>= 8;
            filled -= 8;
        }
    };
    auto putCode = [&](std::uint32_t code, int width) { // Huffman codes go most significant bit first
        for (int i = width - 1; i >= 0; --i)
            put((code >> i) & 1, 1);
    };
    put(1, 1);          // final block
    put(1, 2);          // fixed Huffman codes
    putCode(0x30, 8);   // literal 0
    for (std::size_t done = 1; done + 258 <= count; done += 258) {
        putCode(0xC5, 8); // length 258 (code 285)
        putCode(0, 5);    // distance 1
    }
    putCode(0, 7); // end of block (code 256)
    if (filled > 0)
        put(0, 8 - filled);
    const std::size_t made = 1 + (count - 1) / 258 * 258;
    appendU32(out, static_cast<std::uint32_t>(made % 65521) << 16 | 1); // zeros leave a at 1
    return out;
}

// Raw scanlines: each row a filter byte 0 and `rowBytes` bytes from `pixel(x_byte, y)`.
template <typename Pixel>
PngData pngScanlines(std::size_t rowBytes, std::size_t height, Pixel pixel)
{
    PngData raw;
    for (std::size_t y = 0; y < height; ++y) {
        raw.push_back(0);
        for (std::size_t b = 0; b < rowBytes; ++b)
            raw.push_back(static_cast<unsigned char>(pixel(b, y)));
    }
    return raw;
}

// signature, IHDR, the chunks before the data, one IDAT, the chunks after, IEND.
inline PngData pngFile(const PngData& header, const std::vector<PngData>& before, const PngData& idat,
                     const std::vector<PngData>& after = {})
{
    PngData out = pngSignature();
    out.insert(out.end(), header.begin(), header.end());
    for (const PngData& chunk : before)
        out.insert(out.end(), chunk.begin(), chunk.end());
    const PngData data = pngChunk("IDAT", idat);
    out.insert(out.end(), data.begin(), data.end());
    for (const PngData& chunk : after)
        out.insert(out.end(), chunk.begin(), chunk.end());
    const PngData end = pngChunk("IEND", {});
    out.insert(out.end(), end.begin(), end.end());
    return out;
}

// A small truecolour picture, `width` × `height`, 8 bits, with these chunks before its data.
inline PngData rgbPng(std::uint32_t width, std::uint32_t height, const std::vector<PngData>& before = {})
{
    const PngData raw = pngScanlines(width * 3, height, [](std::size_t b, std::size_t y) { return b * 7 + y * 31; });
    return pngFile(pngHeader(width, height, 8, 2), before, zlibStored(raw));
}

inline PngData asBytes(std::string_view text)
{
    return PngData(text.begin(), text.end());
}

} // namespace testsupport
