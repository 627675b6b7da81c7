#include "XorKeysLanes.h"

#include "KeyStream.h"

namespace scrambler::detail {

namespace {

constexpr std::uint32_t KeyMask = 0x00FFFFFF;

void prefetch([[maybe_unused]] const std::uint32_t* word)
{
#if defined(__GNUC__)
    __builtin_prefetch(word);
#endif
}

} // namespace

// Four lanes in plain integers, in registers: their multiplies do not wait for each other, so
// the processor overlaps four of them instead of waiting out each one's latency in turn.
// Four covers a scalar multiply's latency at one issued per cycle; more lanes only spill.
std::uint64_t XorKeysPortable(std::uint32_t* words, std::size_t count, std::uint64_t state, const LaneJumps& jumps)
{
    constexpr std::size_t Lanes = 4;
    const std::uint64_t m = jumps.multiplier[Lanes - 1];
    const std::uint64_t c = jumps.increment[Lanes - 1];
    std::size_t done = 0;
    if (count >= Lanes) {
        std::uint64_t lane0 = jumps.multiplier[0] * state + jumps.increment[0];
        std::uint64_t lane1 = jumps.multiplier[1] * state + jumps.increment[1];
        std::uint64_t lane2 = jumps.multiplier[2] * state + jumps.increment[2];
        std::uint64_t lane3 = jumps.multiplier[3] * state + jumps.increment[3];
        for (; count - done >= Lanes; done += Lanes) {
            std::uint32_t* block = words + done;
            if (done % 16 == 0 && count - done >= Lanes + PrefetchWords)
                prefetch(block + PrefetchWords);
            block[0] ^= static_cast<std::uint32_t>(lane0 >> 32) & KeyMask;
            block[1] ^= static_cast<std::uint32_t>(lane1 >> 32) & KeyMask;
            block[2] ^= static_cast<std::uint32_t>(lane2 >> 32) & KeyMask;
            block[3] ^= static_cast<std::uint32_t>(lane3 >> 32) & KeyMask;
            state = lane3; // the state after this block's last draw
            lane0 = lane0 * m + c;
            lane1 = lane1 * m + c;
            lane2 = lane2 * m + c;
            lane3 = lane3 * m + c;
        }
    }
    for (; done < count; ++done) {
        state = state * KeyStream::DrawMultiplier + KeyStream::Increment;
        words[done] ^= static_cast<std::uint32_t>(state >> 32) & KeyMask;
    }
    return state;
}

} // namespace scrambler::detail
