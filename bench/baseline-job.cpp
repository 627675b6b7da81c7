// The yardsticks that zandrel-cli's whole job is timed against (bench/job-vs-baseline.sh):
//
//   zandrel-baseline-job scramble IN OUT     the job written the straightforward way: read the
//                                            whole file, convert it to a 32-bit picture, one
//                                            draw per pixel, build the output file, write it
//   zandrel-baseline-job io-floor IN OUT     only the I/O: read IN and write as many bytes as
//                                            the job's output through a 1 MiB buffer
//   zandrel-baseline-job make-input OUT W H  a W x H 24-bit bottom-up BMP of noise
//
// Only 24-bit bottom-up files with a 40-byte header and no colour table are taken: that is
// the file the measurement uses, and a baseline need not be general.

#include "scrambler/KeyStream.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

std::uint32_t load32(const std::vector<unsigned char>& bytes, std::size_t at)
{
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16
        | std::uint32_t(bytes[at + 3]) << 24;
}

void put32(std::vector<unsigned char>& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void put16(std::vector<unsigned char>& out, std::uint32_t value)
{
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

std::vector<unsigned char> bmpHeader(std::uint32_t width, std::uint32_t height, std::uint16_t bits, std::uint32_t imageSize)
{
    std::vector<unsigned char> header = {'B', 'M'};
    put32(header, 54 + imageSize);
    put16(header, 0);
    put16(header, 0);
    put32(header, 54);
    put32(header, 40);
    put32(header, width);
    put32(header, height);
    put16(header, 1);
    put16(header, bits);
    put32(header, 0);
    put32(header, imageSize);
    for (int i = 0; i < 4; ++i)
        put32(header, 0);
    return header;
}

int scramble(const char* inPath, const char* outPath)
{
    std::ifstream in(inPath, std::ios::binary);
    std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 54 || file[0] != 'B' || file[1] != 'M' || load32(file, 14) != 40 || file[28] != 24
        || load32(file, 30) != 0 || load32(file, 46) != 0) {
        std::cerr << "baseline: only 24-bit plain bottom-up BMP files\n";
        return 1;
    }
    const std::uint32_t width = load32(file, 18);
    const std::uint32_t height = load32(file, 22);
    const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4;
    const std::size_t offset = load32(file, 10);
    if (height > 0x7FFFFFFF || offset > file.size() || (file.size() - offset) / stride < height) {
        std::cerr << "baseline: the file is cut short\n";
        return 1;
    }

    // The 32-bit picture, stored bottom-up like the file.
    std::vector<std::uint32_t> picture(std::size_t(width) * height);
    for (std::size_t row = 0; row < height; ++row)
        for (std::size_t x = 0; x < width; ++x) {
            const unsigned char* p = file.data() + offset + row * stride + x * 3;
            picture[row * width + x] = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        }

    scrambler::KeyStream keys;
    keys.Reseed(scrambler::KeySeed);
    for (std::size_t y = 0; y < height; ++y) {
        std::uint32_t* row = picture.data() + (height - 1 - y) * width;
        for (std::size_t x = 0; x < width; ++x)
            row[x] ^= static_cast<std::uint32_t>(keys.DrawBelow(scrambler::PixelKeyBound));
    }

    std::vector<unsigned char> out = bmpHeader(width, height, 32, std::uint32_t(picture.size() * 4));
    const std::size_t start = out.size();
    out.resize(start + picture.size() * 4);
    std::memcpy(out.data() + start, picture.data(), picture.size() * 4);
    std::ofstream(outPath, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return 0;
}

int ioFloor(const char* inPath, const char* outPath)
{
    std::vector<char> buffer(1 << 20);
    std::FILE* in = std::fopen(inPath, "rb");
    if (in == nullptr)
        return 1;
    std::setvbuf(in, nullptr, _IONBF, 0);
    std::uint64_t read = 0;
    for (std::size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
        read += got;
    std::fclose(in);
    if (read < 54)
        return 1;

    // As many bytes as the job writes: the headers and 4 bytes for every 3 of the pixels.
    const std::uint64_t total = 54 + (read - 54) / 3 * 4;
    std::FILE* out = std::fopen(outPath, "wb");
    if (out == nullptr)
        return 1;
    std::setvbuf(out, nullptr, _IONBF, 0);
    for (std::uint64_t left = total; left > 0;) {
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(left, buffer.size()));
        if (std::fwrite(buffer.data(), 1, piece, out) != piece)
            return 1;
        left -= piece;
    }
    return std::fclose(out) == 0 ? 0 : 1;
}

int makeInput(const char* outPath, std::uint32_t width, std::uint32_t height)
{
    const std::size_t stride = (std::size_t(width) * 3 + 3) / 4 * 4;
    std::vector<unsigned char> file = bmpHeader(width, height, 24, std::uint32_t(stride * height));
    std::mt19937_64 noise(12345);
    const std::size_t start = file.size();
    file.resize(start + stride * height);
    for (std::size_t i = start; i < file.size(); i += 8) {
        const std::uint64_t value = noise();
        std::memcpy(file.data() + i, &value, std::min<std::size_t>(8, file.size() - i));
    }
    std::ofstream(outPath, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "scramble" && argc == 4)
        return scramble(argv[2], argv[3]);
    if (mode == "io-floor" && argc == 4)
        return ioFloor(argv[2], argv[3]);
    if (mode == "make-input" && argc == 5)
        return makeInput(argv[2], std::uint32_t(std::stoul(argv[3])), std::uint32_t(std::stoul(argv[4])));
    std::cerr << "usage: zandrel-baseline-job scramble IN OUT | io-floor IN OUT | make-input OUT W H\n";
    return 2;
}
