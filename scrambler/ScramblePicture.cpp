#include "ScramblePicture.h"

#include "XorKeysLanes.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace scrambler {

void ScramblePictureReference(const PicturePixels& pixels, std::uint32_t seed)
{
    KeyStream keys;
    keys.Reseed(seed);
    for (std::uint32_t y = 0; y < pixels.Height(); ++y) {
        std::uint32_t* row = pixels.Row(y);
        for (std::uint32_t x = 0; x < pixels.Width(); ++x)
            row[x] ^= static_cast<std::uint32_t>(keys.DrawBelow(PixelKeyBound));
    }
}

namespace {

using Kernel = std::uint64_t (*)(std::uint32_t*, std::size_t, std::uint64_t, const detail::LaneJumps&);

// Below this many pixels (4 MiB of picture) one thread finishes before a second would have
// started paying for itself.
constexpr std::uint64_t ThreadMinPixels = std::uint64_t{1} << 20;
constexpr std::uint64_t PixelsPerThread = std::uint64_t{1} << 19;
// Past a few threads memory bandwidth, not arithmetic, sets the pace.
constexpr unsigned MaxThreads = 8;
// Thread boundaries fall on multiples of this many words (a 64-byte line), so two threads
// never write the same line of a contiguous picture.
constexpr std::uint64_t ThreadBoundaryWords = 16;

const detail::LaneJumps& laneJumps()
{
    static const detail::LaneJumps jumps = [] {
        detail::LaneJumps table{};
        for (std::size_t j = 0; j < detail::MaxLanes; ++j) {
            const KeyJump jump = JumpAhead(j + 1);
            table.multiplier[j] = jump.multiplier;
            table.increment[j] = jump.increment;
        }
        return table;
    }();
    return jumps;
}

bool canRun(ScramblePath path)
{
    switch (path) {
    case ScramblePath::Portable:
        return true;
#if defined(__x86_64__)
    case ScramblePath::Avx2:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
    case ScramblePath::Avx512:
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f");
#else
    case ScramblePath::Avx2:
    case ScramblePath::Avx512:
        return false;
#endif
    }
    return false;
}

Kernel kernelFor(ScramblePath path)
{
    if (!canRun(path))
        throw std::invalid_argument(std::string("this processor cannot run the ") + ScramblePathName(path) +
                                    " scramble path");
    switch (path) {
#if defined(__x86_64__)
    case ScramblePath::Avx2:
        return detail::XorKeysAvx2;
    case ScramblePath::Avx512:
        return detail::XorKeysAvx512;
#endif
    default:
        return detail::XorKeysPortable;
    }
}

Kernel bestKernel()
{
    static const Kernel kernel = kernelFor(BestScramblePath());
    return kernel;
}

// Keys first .. end - 1 of the pass (in pixel order), from the state before key `first`.
// Returns the state after key end - 1.
std::uint64_t scrambleRange(const PicturePixels& pixels, Kernel kernel, std::uint64_t first, std::uint64_t end,
                            std::uint64_t state)
{
    const detail::LaneJumps& jumps = laneJumps();
    const std::uint64_t width = pixels.Width();
    std::uint64_t y = first / width;
    std::uint64_t x = first % width;
    if (pixels.rowStep() == static_cast<std::ptrdiff_t>(width))
        return kernel(pixels.Row(static_cast<std::uint32_t>(y)) + x, static_cast<std::size_t>(end - first), state, jumps);
    while (first < end) {
        // x < width, so width - x is at least 1 and the loop moves on.
        const std::uint64_t count = std::min(width - x, end - first);
        state = kernel(pixels.Row(static_cast<std::uint32_t>(y)) + x, static_cast<std::size_t>(count), state, jumps);
        first += count;
        ++y;
        x = 0;
    }
    return state;
}

std::uint64_t scrambleWith(const PicturePixels& pixels, std::uint32_t seed, Kernel kernel, unsigned threads)
{
    KeyStream keys;
    keys.Reseed(seed);
    const std::uint64_t start = keys.state();
    const std::uint64_t total = std::uint64_t{pixels.Width()} * pixels.Height();
    if (total == 0)
        return start;
    if (threads == 0)
        threads = ScrambleThreadsFor(total);
    threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, total));
    if (threads <= 1)
        return scrambleRange(pixels, kernel, 0, total, start);

    // Thread t takes keys bounds[t] .. bounds[t + 1] - 1, starting from the state the
    // keystream has there; the last bound is the end of the picture.
    std::vector<std::uint64_t> bounds(threads + 1);
    const std::uint64_t share = total / threads;
    for (unsigned t = 0; t < threads; ++t)
        bounds[t] = share * t / ThreadBoundaryWords * ThreadBoundaryWords;
    bounds[threads] = total;
    std::vector<std::uint64_t> ends(threads);
    auto run = [&](unsigned t) {
        ends[t] = scrambleRange(pixels, kernel, bounds[t], bounds[t + 1], JumpAhead(bounds[t]).apply(start));
    };
    {
        std::vector<std::jthread> workers;
        workers.reserve(threads - 1);
        for (unsigned t = 1; t < threads; ++t) {
            try {
                workers.emplace_back(run, t);
            } catch (const std::system_error&) {
                // No thread to be had: this share is done here instead, the result is the same.
                run(t);
            }
        }
        run(0);
    } // joins every worker
    return ends[threads - 1];
}

} // namespace

const char* ScramblePathName(ScramblePath path)
{
    switch (path) {
    case ScramblePath::Portable:
        return "portable";
    case ScramblePath::Avx2:
        return "AVX2";
    case ScramblePath::Avx512:
        return "AVX-512";
    }
    return "unknown";
}

std::vector<ScramblePath> AvailableScramblePaths()
{
    std::vector<ScramblePath> paths;
    for (ScramblePath path : {ScramblePath::Portable, ScramblePath::Avx2, ScramblePath::Avx512}) {
        if (canRun(path))
            paths.push_back(path);
    }
    return paths;
}

ScramblePath BestScramblePath()
{
    return AvailableScramblePaths().back();
}

unsigned ScrambleThreadsFor(std::uint64_t pixelCount)
{
    if (pixelCount < ThreadMinPixels)
        return 1;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min<std::uint64_t>({cores, MaxThreads, pixelCount / PixelsPerThread}));
}

std::uint64_t XorKeys(std::uint32_t* words, std::size_t count, std::uint64_t state)
{
    return bestKernel()(words, count, state, laneJumps());
}

std::uint64_t XorKeysWith(ScramblePath path, std::uint32_t* words, std::size_t count, std::uint64_t state)
{
    return kernelFor(path)(words, count, state, laneJumps());
}

void ScramblePicture(const PicturePixels& pixels, std::uint32_t seed)
{
    scrambleWith(pixels, seed, bestKernel(), 0);
}

std::uint64_t ScramblePictureWith(const PicturePixels& pixels, std::uint32_t seed, ScramblePath path, unsigned threads)
{
    return scrambleWith(pixels, seed, kernelFor(path), threads);
}

} // namespace scrambler
