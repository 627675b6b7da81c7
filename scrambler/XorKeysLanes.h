#pragma once

// The lane kernels behind XorKeys. The vector ones are built with their own instruction-set
// flags, so this header stays free of inline functions: an inline function compiled with
// AVX-512 in one file could be the copy the linker keeps for everyone, and would then fault
// on a processor without it.

#include <cstddef>
#include <cstdint>

namespace scrambler::detail {

inline constexpr std::size_t MaxLanes = 32;

// How far ahead of the current word the kernels ask for memory. On a large picture the
// multiply chains fill the reorder window long before a cache miss returns, so without the
// hint a pass over memory runs at arithmetic time plus memory time instead of the larger of
// the two; 2 KiB ahead measured best (1 KiB to 4 KiB are all close).
inline constexpr std::size_t PrefetchWords = 512;

// Entry j is the jump over j + 1 draws: lane j of a block starts at multiplier[j] * state +
// increment[j], the state that yields the key of word j; entry L - 1 also steps L lanes on by
// one block of L words.
struct LaneJumps {
    std::uint64_t multiplier[MaxLanes];
    std::uint64_t increment[MaxLanes];
};

// Each has XorKeys' contract: XOR `count` consecutive keys into `words` starting from the
// state before the first draw, return the state after the last.
std::uint64_t XorKeysPortable(std::uint32_t* words, std::size_t count, std::uint64_t state, const LaneJumps& jumps);
#if defined(__x86_64__)
std::uint64_t XorKeysAvx2(std::uint32_t* words, std::size_t count, std::uint64_t state, const LaneJumps& jumps);
std::uint64_t XorKeysAvx512(std::uint32_t* words, std::size_t count, std::uint64_t state, const LaneJumps& jumps);
#endif

} // namespace scrambler::detail
