// Reading, converting and writing 4096 x 4096 BMP files in memory, each next to memcpy of
// the same bytes in the same run: the work of Open, of Encrypt's first press and of Save
// apart from the disk.
//
// Every iteration does the work and then a memcpy of the bytes it is measured against, both
// timed; `x_memcpy` is the one time over the other, pair by pair, so that the ratio holds
// while the machine's speed drifts, and `goal` is the ratio not to pass. Reading and writing
// are measured against the file's bytes, SetDepth32 against the 32-bit picture's, which is
// what it writes; run-length decoding by the 32-bit bytes it makes per second (`MB/s` and
// its `goal_MB/s`). The copy goes between two buffers touched before, as the file cache
// holds a file; what is measured makes its storage anew each time, as Open and Encrypt do.
#include "picture/TBitmap.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <time.h>

namespace {

constexpr std::uint32_t Side = 4096;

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

enum class Layout { Bgr24, Palette8, Palette4, Palette1, Rgb16, Fields16, Fields32, Rle8 };

const char* nameOf(Layout layout)
{
    switch (layout) {
    case Layout::Bgr24: return "24-bit";
    case Layout::Palette8: return "8-bit palette";
    case Layout::Palette4: return "4-bit palette";
    case Layout::Palette1: return "1-bit palette";
    case Layout::Rgb16: return "16-bit 5-5-5";
    case Layout::Fields16: return "16-bit bit-fields 5-6-5";
    case Layout::Fields32: return "32-bit bit-fields 10-10-10";
    case Layout::Rle8: return "RLE8";
    }
    return "?";
}

std::uint16_t bitsOf(Layout layout)
{
    switch (layout) {
    case Layout::Bgr24: return 24;
    case Layout::Palette8: case Layout::Rle8: return 8;
    case Layout::Palette4: return 4;
    case Layout::Palette1: return 1;
    case Layout::Rgb16: case Layout::Fields16: return 16;
    case Layout::Fields32: return 32;
    }
    return 0;
}

// A run-length stream of a noisy picture: per row, runs of 1 to 16 pixels of one index,
// every fourth stretch a literal group of 3 to 34 indices instead, then the end of line.
std::vector<std::byte> rle8Stream(std::uint32_t side, std::uint32_t& noise)
{
    std::vector<std::byte> out;
    auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return noise >> 8;
    };
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side;) {
            const std::uint32_t left = side - x;
            const std::uint32_t pick = next();
            if (pick % 4 == 0 && left >= 3) {
                const std::uint32_t count = std::min<std::uint32_t>(3 + pick / 4 % 32, left);
                out.push_back(std::byte{0});
                out.push_back(static_cast<std::byte>(count));
                for (std::uint32_t i = 0; i < count; ++i)
                    out.push_back(static_cast<std::byte>(next()));
                if (count % 2 != 0)
                    out.push_back(std::byte{0});
                x += count;
            } else {
                const std::uint32_t count = std::min<std::uint32_t>(1 + pick / 4 % 16, left);
                out.push_back(static_cast<std::byte>(count));
                out.push_back(static_cast<std::byte>(next()));
                x += count;
            }
        }
        out.push_back(std::byte{0});
        out.push_back(std::byte{0}); // end of line
    }
    out.push_back(std::byte{0});
    out.push_back(std::byte{1}); // end of bitmap
    return out;
}

// A side x side bottom-up file with an info header and noisy pixels (a table of noisy
// colours for the indexed layouts, masks after the header for the bit-field ones).
std::vector<std::byte> bmpFile(Layout layout, std::uint32_t side)
{
    constexpr std::size_t FileHeader = 14;
    constexpr std::size_t InfoHeader = 40;
    const std::uint16_t bits = bitsOf(layout);
    const bool fields = layout == Layout::Fields16 || layout == Layout::Fields32;
    const std::size_t tableEntries = bits <= 8 ? std::size_t(1) << bits : 0;
    const std::size_t headers = FileHeader + InfoHeader + (fields ? 12 : 0) + 4 * tableEntries;
    std::uint32_t noise = 0x12345678;
    std::vector<std::byte> pixels;
    if (layout == Layout::Rle8) {
        pixels = rle8Stream(side, noise);
    } else {
        pixels.resize((std::size_t{side} * bits + 31) / 32 * 4 * side);
        for (std::byte& b : pixels) {
            noise = noise * 1664525u + 1013904223u;
            b = static_cast<std::byte>(noise >> 24);
        }
    }
    std::vector<std::byte> file(headers + pixels.size());
    file[0] = std::byte{'B'};
    file[1] = std::byte{'M'};
    putU32(file, 2, static_cast<std::uint32_t>(file.size()));
    putU32(file, 10, static_cast<std::uint32_t>(headers)); // offset of the pixels
    putU32(file, 14, InfoHeader);                           // header size
    putU32(file, 18, side);                                 // width
    putU32(file, 22, side);                                 // height, positive: bottom-up
    putU16(file, 26, 1);                                    // planes
    putU16(file, 28, bits);                                 // bits per pixel
    putU32(file, 30, layout == Layout::Rle8 ? 1 : fields ? 3 : 0); // compression
    putU32(file, 34, static_cast<std::uint32_t>(pixels.size()));   // image size
    std::size_t at = FileHeader + InfoHeader;
    if (layout == Layout::Fields16) {
        putU32(file, at, 0xF800);
        putU32(file, at + 4, 0x07E0);
        putU32(file, at + 8, 0x001F);
    } else if (layout == Layout::Fields32) {
        putU32(file, at, 0x3FF00000);
        putU32(file, at + 4, 0x000FFC00);
        putU32(file, at + 8, 0x000003FF);
    }
    at += fields ? 12 : 0;
    for (std::size_t i = 0; i < 4 * tableEntries; ++i) {
        noise = noise * 1664525u + 1013904223u;
        file[at + i] = static_cast<std::byte>(noise >> 24);
    }
    std::memcpy(file.data() + headers, pixels.data(), pixels.size());
    return file;
}

using Clock = std::chrono::steady_clock;

// The memcpy each iteration is paired with: `bytes` between two buffers touched before.
class Yardstick {
public:
    explicit Yardstick(std::size_t bytes) : m_from(bytes, std::byte{1}), m_to(bytes, std::byte{2}) {}
    double copySeconds()
    {
        const auto start = Clock::now();
        std::memcpy(m_to.data(), m_from.data(), m_from.size());
        benchmark::DoNotOptimize(m_to.data());
        benchmark::ClobberMemory();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

private:
    std::vector<std::byte> m_from;
    std::vector<std::byte> m_to;
};

// Times `work` each iteration (manual time) and a memcpy of `yardstickBytes` after it.
template <typename Work>
void pairedWithMemcpy(benchmark::State& state, std::size_t yardstickBytes, double goal, Work&& work)
{
    Yardstick yardstick(yardstickBytes);
    // One untimed round first: the process's first touch of that much memory costs what
    // the system makes it cost, not what the work does.
    work();
    yardstick.copySeconds();
    double worked = 0;
    double copied = 0;
    for (auto _ : state) {
        const double seconds = work();
        state.SetIterationTime(seconds);
        worked += seconds;
        copied += yardstick.copySeconds();
    }
    const double ratio = copied > 0 ? worked / copied : 0;
    state.counters["x_memcpy"] = ratio;
    state.counters["goal"] = goal;
    state.SetLabel(std::string(ratio <= goal ? "ok" : "MISSED") + ": at most " + std::to_string(int(goal))
                   + " x memcpy of the same bytes");
}

double threadSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

template <typename F>
double timed(F&& f)
{
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void readBmp(benchmark::State& state, Layout layout, double goal)
{
    const std::vector<std::byte> file = bmpFile(layout, Side);
    pairedWithMemcpy(state, file.size(), goal, [&] {
        picture::TBitmap bitmap;
        const double seconds = timed([&] { bitmap.ReadBmp(file); });
        benchmark::DoNotOptimize(bitmap.Width());
        return seconds; // freeing the picture is not Open's work
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(file.size()));
}

// Run-length decoding by what it makes: 32-bit pixels.
void readRle8(benchmark::State& state)
{
    const std::vector<std::byte> file = bmpFile(Layout::Rle8, Side);
    const double decodedBytes = 4.0 * Side * Side;
    {
        picture::TBitmap warmUp; // untimed, as in pairedWithMemcpy
        warmUp.ReadBmp(file);
    }
    double seconds = 0;
    double cpuSeconds = 0; // this thread's own time: what a busy machine's other work does not inflate
    for (auto _ : state) {
        picture::TBitmap bitmap;
        const double cpuStart = threadSeconds();
        const double once = timed([&] { bitmap.ReadBmp(file); });
        cpuSeconds += threadSeconds() - cpuStart;
        benchmark::DoNotOptimize(bitmap.Width());
        state.SetIterationTime(once);
        seconds += once;
    }
    state.counters["cpu_MB/s"] = cpuSeconds > 0 ? decodedBytes * double(state.iterations()) / cpuSeconds / 1e6 : 0;
    constexpr double Goal = 500;
    const double rate = seconds > 0 ? decodedBytes * double(state.iterations()) / seconds / 1e6 : 0;
    state.counters["MB/s"] = rate;
    state.counters["goal_MB/s"] = Goal;
    state.SetLabel(std::string(rate >= Goal ? "ok" : "MISSED") + ": at least 500 MB/s of 32-bit output ("
                   + std::to_string(file.size() >> 20) + " MiB encoded)");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(decodedBytes));
}

void setDepth32(benchmark::State& state, Layout layout, double goal)
{
    picture::TBitmap read;
    read.ReadBmp(bmpFile(layout, Side));
    const std::size_t pictureBytes = std::size_t(4) * Side * Side;
    pairedWithMemcpy(state, pictureBytes, goal, [&] {
        picture::TBitmap bitmap = read; // untimed: the picture as Open left it
        return timed([&] { bitmap.SetDepth32(); });
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pictureBytes));
}

// The save road: the file's bytes handed out from the storage, taken here into a buffer
// touched before, as writing them takes them into the file cache.
void writeBmp(benchmark::State& state, Layout layout, bool converted, double goal)
{
    picture::TBitmap bitmap;
    bitmap.ReadBmp(bmpFile(layout, Side));
    if (converted)
        bitmap.SetDepth32();
    const std::size_t size = bitmap.WriteBmp().size();
    std::vector<std::byte> target(size, std::byte{3});
    pairedWithMemcpy(state, size, goal, [&] {
        std::size_t at = 0;
        const double seconds = timed([&] {
            bitmap.WriteTo([&](std::span<const std::byte> bytes) {
                std::memcpy(target.data() + at, bytes.data(), bytes.size());
                at += bytes.size();
            });
        });
        benchmark::DoNotOptimize(target.data());
        return seconds;
    });
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}

void registerAll()
{
    for (auto [layout, goal] : {std::pair{Layout::Bgr24, 3.0}, {Layout::Palette8, 4.0}, {Layout::Rgb16, 4.0},
                                {Layout::Fields16, 4.0}, {Layout::Fields32, 4.0}})
        benchmark::RegisterBenchmark((std::string("BM_ReadBmp/") + nameOf(layout)).c_str(),
                                     [layout, goal](benchmark::State& s) { readBmp(s, layout, goal); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_ReadBmp/RLE8", readRle8)->UseManualTime()->Unit(benchmark::kMillisecond);

    for (auto [layout, goal] : {std::pair{Layout::Bgr24, 3.0}, {Layout::Palette8, 4.0}, {Layout::Palette4, 4.0},
                                {Layout::Palette1, 4.0}, {Layout::Rgb16, 4.0}, {Layout::Fields16, 4.0},
                                {Layout::Fields32, 4.0}, {Layout::Rle8, 4.0}})
        benchmark::RegisterBenchmark((std::string("BM_SetDepth32/") + nameOf(layout)).c_str(),
                                     [layout, goal](benchmark::State& s) { setDepth32(s, layout, goal); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);

    benchmark::RegisterBenchmark("BM_WriteBmp/24-bit",
                                 [](benchmark::State& s) { writeBmp(s, Layout::Bgr24, false, 3.0); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_WriteBmp/32-bit converted",
                                 [](benchmark::State& s) { writeBmp(s, Layout::Bgr24, true, 3.0); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

const int Registered = (registerAll(), 0);

} // namespace
