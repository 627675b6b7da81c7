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
// Thread shares start on multiples of this many words (64 bytes), so on line-aligned storage
// no cache line is written by two threads; elsewhere sharing one costs a little time, no more.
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

// The kernels prefetch ahead within the words they are given, which runs dry at the end of
// a row when rows are not contiguous. So the last stretch of a row goes in a call of its
// own, with the start of the row that comes next asked for just before it.
std::uint64_t xorRow(Kernel kernel, std::uint32_t* words, std::uint64_t count, std::uint64_t state,
                     [[maybe_unused]] const std::uint32_t* nextRow, [[maybe_unused]] std::uint64_t nextCount)
{
    const detail::LaneJumps& jumps = laneJumps();
    const std::uint64_t head = nextCount != 0 && count > detail::PrefetchWords ? count - detail::PrefetchWords : 0;
    if (head != 0)
        state = kernel(words, static_cast<std::size_t>(head), state, jumps);
#if defined(__GNUC__)
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(nextCount, detail::PrefetchWords); i += 16)
        __builtin_prefetch(nextRow + i);
#endif
    return kernel(words + head, static_cast<std::size_t>(count - head), state, jumps);
}

// Keys first .. end - 1 of the pass (in pixel order), from the state before key `first`.
// Returns the state after key end - 1.
std::uint64_t scrambleRange(const PicturePixels& pixels, Kernel kernel, std::uint64_t first, std::uint64_t end,
                            std::uint64_t state)
{
    if (first == end)
        return state;
    const std::uint64_t width = pixels.Width();
    const std::uint64_t firstRow = first / width;
    const std::uint64_t lastRow = (end - 1) / width;
    // The words of row y that belong to this range: all of it but in the first and last row.
    struct Segment {
        std::uint32_t* words = nullptr;
        std::uint64_t count = 0;
    };
    auto segment = [&](std::uint64_t y) {
        const std::uint64_t x0 = y == firstRow ? first % width : 0;
        const std::uint64_t x1 = y == lastRow ? end - lastRow * width : width;
        return Segment{pixels.Row(static_cast<std::uint32_t>(y)) + x0, x1 - x0};
    };

    if (pixels.rowStep() == static_cast<std::ptrdiff_t>(width))
        return kernel(segment(firstRow).words, static_cast<std::size_t>(end - first), state, laneJumps());

    if (pixels.rowStep() > 0) {
        for (std::uint64_t y = firstRow; y <= lastRow; ++y) {
            const Segment next = y < lastRow ? segment(y + 1) : Segment{};
            const Segment here = segment(y);
            state = xorRow(kernel, here.words, here.count, state, next.words, next.count);
        }
        return state;
    }

    // Rows stored bottom-up lie in memory in the opposite order to their keys. Walking them in
    // memory order keeps every prefetch on one rising stream; each row starts from its own
    // keystream state, one row's jump back from the row below it (the keystream has period
    // 2^64, so a jump over 2^64 - k draws goes k draws back).
    std::uint64_t rowState = JumpAhead(lastRow * width - first).apply(state); // before key lastRow * width
    const KeyJump rowBack = JumpAhead(0 - width);
    std::uint64_t last = state;
    for (std::uint64_t y = lastRow;; --y) {
        const Segment next = y > firstRow ? segment(y - 1) : Segment{};
        const Segment here = segment(y);
        // Only the first row can start mid-row, and there the range starts from `state`.
        const std::uint64_t from = y == firstRow ? state : rowState;
        const std::uint64_t after = xorRow(kernel, here.words, here.count, from, next.words, next.count);
        if (y == lastRow)
            last = after;
        if (y == firstRow)
            break;
        rowState = rowBack.apply(rowState);
    }
    return last;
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
    // std::thread joined by hand: the C++ library of the WebAssembly build has no jthread.
    std::vector<std::thread> workers;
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
    for (std::thread& worker : workers)
        worker.join();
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
