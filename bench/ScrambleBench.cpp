// The scramble pass over a large picture next to memcpy of the same bytes in the same run:
// the pass touches every byte once, so memcpy is the speed it can hope for.
#include "scrambler/PixelAreas.h"
#include "scrambler/ScrambleCheck.h"
#include "scrambler/ScramblePicture.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A picture of side × side words, bottom-up as bitmaps store them, allocated and touched
// once so that page faults stay out of the timed loop.
struct Picture {
    explicit Picture(std::uint32_t side) : side(side), words(std::size_t{side} * side)
    {
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<std::uint32_t>(i * 2654435761u);
    }
    scrambler::PicturePixels pixels()
    {
        return {words.data() + std::size_t{side - 1} * side, side, side, -static_cast<std::ptrdiff_t>(side)};
    }
    std::int64_t bytes() const { return static_cast<std::int64_t>(words.size() * sizeof(std::uint32_t)); }

    std::uint32_t side;
    std::vector<std::uint32_t> words;
};

void reportBytes(benchmark::State& state, const Picture& picture)
{
    state.SetBytesProcessed(state.iterations() * picture.bytes());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(picture.words.size()));
}

void BM_ScramblePicture(benchmark::State& state)
{
    Picture picture(static_cast<std::uint32_t>(state.range(0)));
    const scrambler::PicturePixels pixels = picture.pixels();
    for (auto _ : state) {
        scrambler::ScramblePicture(pixels);
        benchmark::ClobberMemory();
    }
    reportBytes(state, picture);
    state.SetLabel(std::string(scrambler::ScramblePathName(scrambler::BestScramblePath())) + ", " +
                   std::to_string(scrambler::ScrambleThreadsFor(picture.words.size())) + " thread(s)");
}

void BM_ScramblePictureReference(benchmark::State& state)
{
    Picture picture(static_cast<std::uint32_t>(state.range(0)));
    const scrambler::PicturePixels pixels = picture.pixels();
    for (auto _ : state) {
        scrambler::ScramblePictureReference(pixels);
        benchmark::ClobberMemory();
    }
    reportBytes(state, picture);
}

// Each path on one thread, for the record: what the lanes give before threads do.
void BM_ScramblePictureOneThread(benchmark::State& state)
{
    const auto path = static_cast<scrambler::ScramblePath>(state.range(1));
    Picture picture(static_cast<std::uint32_t>(state.range(0)));
    const scrambler::PicturePixels pixels = picture.pixels();
    for (auto _ : state) {
        scrambler::ScramblePictureWith(pixels, scrambler::KeySeed, path, 1);
        benchmark::ClobberMemory();
    }
    reportBytes(state, picture);
    state.SetLabel(scrambler::ScramblePathName(path));
}

void BM_Memcpy(benchmark::State& state)
{
    Picture source(static_cast<std::uint32_t>(state.range(0)));
    Picture target(static_cast<std::uint32_t>(state.range(0)));
    for (auto _ : state) {
        std::memcpy(target.words.data(), source.words.data(), static_cast<std::size_t>(source.bytes()));
        benchmark::DoNotOptimize(target.words.data());
        benchmark::ClobberMemory();
    }
    reportBytes(state, source);
}

void onePerAvailablePath(benchmark::internal::Benchmark* bench)
{
    for (scrambler::ScramblePath path : scrambler::AvailableScramblePaths())
        bench->Args({8192, static_cast<std::int64_t>(path)});
}

// The plain-or-scrambled check over the 8192 x 8192 picture held in memory, beside the
// whole pass above: it reads its sample only, so it costs a sliver of one pass.
void BM_CheckScramble(benchmark::State& state)
{
    Picture picture(static_cast<std::uint32_t>(state.range(0)));
    const scrambler::PicturePixels pixels = picture.pixels();
    std::uint64_t sampled = 0;
    for (auto _ : state) {
        const auto evidence = scrambler::CheckScramble(pixels);
        sampled = evidence.pixelsSampled;
        benchmark::DoNotOptimize(evidence);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sampled));
    state.SetLabel(std::to_string(sampled) + " pixels sampled");
}

// A 1000 x 1000 region of it, with the whole pass's keys.
void BM_ScrambleAreas(benchmark::State& state)
{
    Picture picture(static_cast<std::uint32_t>(state.range(0)));
    const scrambler::PicturePixels pixels = picture.pixels();
    const scrambler::PixelArea area{3596, 3596, 1000, 1000};
    const scrambler::AreaSet areas(pixels.Width(), pixels.Height(), {&area, 1});
    for (auto _ : state) {
        scrambler::ScrambleAreas(pixels, areas);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1000 * 1000);
}

// Wall-clock time: the pass may share its work out to other threads.
BENCHMARK(BM_ScramblePicture)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Memcpy)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScramblePictureReference)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScramblePictureOneThread)->Apply(onePerAvailablePath)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckScramble)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScrambleAreas)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
