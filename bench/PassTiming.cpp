// The bare scramble pass through the portable path on one thread, timed the same way
// natively and in WebAssembly (the page's module runs it in Node's engine, chromium's), so
// that bench/web-vs-native.sh can set the two side by side. Prints one line:
// "portable pass, 4096 x 4096: MEDIAN ms, NS ns/pixel (median of RUNS)".

#include "scrambler/ScramblePicture.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

int main()
{
    constexpr std::uint32_t Side = 4096;
    constexpr int Runs = 9;
    std::vector<std::uint32_t> words(std::size_t{Side} * Side);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint32_t>(i * 2654435761u);
    const scrambler::PicturePixels pixels(words.data(), Side, Side, Side);
    std::vector<double> times;
    for (int run = 0; run < Runs + 1; ++run) {
        const auto start = std::chrono::steady_clock::now();
        scrambler::ScramblePictureWith(pixels, scrambler::KeySeed, scrambler::ScramblePath::Portable, 1);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        if (run > 0) // the first run warms the caches and, in WebAssembly, the compiler
            times.push_back(took.count());
    }
    std::nth_element(times.begin(), times.begin() + Runs / 2, times.end());
    const double median = times[Runs / 2];
    std::printf("portable pass, %u x %u: %.1f ms, %.3f ns/pixel (median of %d)\n", Side, Side, median,
                median * 1e6 / (double(Side) * Side), Runs);
    // Keeps the optimiser from dropping the work.
    return words[12345] == 0xDEADBEEF ? 1 : 0;
}
