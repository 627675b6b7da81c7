#include "XorKeysLanes.h"

#include "KeyStream.h"

namespace scrambler::detail {

namespace {

constexpr std::size_t Lanes = 8;
constexpr std::uint32_t KeyMask = 0x00FFFFFF;

} // namespace

// Eight lanes in plain integers: the multiplies of one block do not depend on each other, so
// the processor overlaps them instead of waiting out each one's latency in turn.
std::uint64_t XorKeysPortable(std::uint32_t* words, std::size_t count, std::uint64_t state, const LaneJumps& jumps)
{
    const std::uint64_t blockMultiplier = jumps.multiplier[Lanes - 1];
    const std::uint64_t blockIncrement = jumps.increment[Lanes - 1];
    std::size_t done = 0;
    if (count >= Lanes) {
        std::uint64_t lane[Lanes];
        for (std::size_t j = 0; j < Lanes; ++j)
            lane[j] = jumps.multiplier[j] * state + jumps.increment[j];
        for (; count - done >= Lanes; done += Lanes) {
            for (std::size_t j = 0; j < Lanes; ++j) {
                words[done + j] ^= static_cast<std::uint32_t>(lane[j] >> 32) & KeyMask;
                lane[j] = lane[j] * blockMultiplier + blockIncrement;
            }
            state = state * blockMultiplier + blockIncrement;
        }
    }
    for (; done < count; ++done) {
        state = state * KeyStream::DrawMultiplier + KeyStream::Increment;
        words[done] ^= static_cast<std::uint32_t>(state >> 32) & KeyMask;
    }
    return state;
}

} // namespace scrambler::detail
