// Reading and writing a large BMP file in memory, the work of Open and Save apart from the disk.
#include "picture/TBitmap.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

void putU16(std::vector<std::byte>& out, std::size_t at, std::uint16_t value)
{
    out[at] = static_cast<std::byte>(value & 0xFF);
    out[at + 1] = static_cast<std::byte>(value >> 8);
}

void putU32(std::vector<std::byte>& out, std::size_t at, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        out[at + i] = static_cast<std::byte>((value >> (8 * i)) & 0xFF);
}

// A side × side 24-bit bottom-up file with an info header and noisy pixels. side * 3 is
// a multiple of 4 for the sizes benchmarked, so rows carry no padding.
std::vector<std::byte> bmpFile24(std::uint32_t side)
{
    constexpr std::size_t FileHeader = 14;
    constexpr std::size_t InfoHeader = 40;
    const std::size_t stride = (std::size_t{side} * 3 + 3) / 4 * 4;
    const std::size_t pixelBytes = stride * side;
    std::vector<std::byte> file(FileHeader + InfoHeader + pixelBytes);
    file[0] = std::byte{'B'};
    file[1] = std::byte{'M'};
    putU32(file, 2, static_cast<std::uint32_t>(file.size()));
    putU32(file, 10, FileHeader + InfoHeader);              // offset of the pixels
    putU32(file, 14, InfoHeader);                           // header size
    putU32(file, 18, side);                                 // width
    putU32(file, 22, side);                                 // height, positive: bottom-up
    putU16(file, 26, 1);                                    // planes
    putU16(file, 28, 24);                                   // bits per pixel
    putU32(file, 30, 0);                                    // plain encoding
    putU32(file, 34, static_cast<std::uint32_t>(pixelBytes)); // image size
    std::uint32_t noise = 0x12345678;
    for (std::size_t i = FileHeader + InfoHeader; i < file.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        file[i] = static_cast<std::byte>(noise >> 24);
    }
    return file;
}

void BM_ReadBmp(benchmark::State& state)
{
    const std::vector<std::byte> file = bmpFile24(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        picture::TBitmap bitmap;
        bitmap.ReadBmp(file);
        benchmark::DoNotOptimize(bitmap.Width());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

void BM_WriteBmp(benchmark::State& state)
{
    const std::vector<std::byte> file = bmpFile24(static_cast<std::uint32_t>(state.range(0)));
    picture::TBitmap bitmap;
    bitmap.ReadBmp(file);
    for (auto _ : state) {
        const std::vector<std::byte> written = bitmap.WriteBmp();
        benchmark::DoNotOptimize(written.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

BENCHMARK(BM_ReadBmp)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteBmp)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace
