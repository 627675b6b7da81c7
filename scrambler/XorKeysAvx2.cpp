// Built with -mavx2. Nothing here may be reachable without a run-time check for AVX2: only
// KeyStream.h's constants are used, none of its inline functions.
#include "XorKeysLanes.h"

#if defined(__x86_64__)

#include "KeyStream.h"

#include <immintrin.h>

namespace scrambler::detail {

namespace {

constexpr std::size_t Lanes = 32;
constexpr std::uint32_t KeyMask = 0x00FFFFFF;

// x * m + c modulo 2^64 in every 64-bit lane, from 32-bit products. `mHigh` is m >> 32.
__m256i multiplyAdd(__m256i x, __m256i m, __m256i mHigh, __m256i c)
{
    const __m256i low = _mm256_mul_epu32(x, m);
    const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), m), _mm256_mul_epu32(x, mHigh));
    return _mm256_add_epi64(_mm256_add_epi64(low, _mm256_slli_epi64(cross, 32)), c);
}

// The states of words first, first + 2, first + 4 and first + 6 of a block.
__m256i laneStates(const LaneJumps& jumps, std::size_t first, std::uint64_t state)
{
    const std::uint64_t* m = jumps.multiplier + first;
    const std::uint64_t* c = jumps.increment + first;
    const __m256i multiplier = _mm256_set_epi64x(m[6], m[4], m[2], m[0]);
    const __m256i increment = _mm256_set_epi64x(c[6], c[4], c[2], c[0]);
    return multiplyAdd(_mm256_set1_epi64x(static_cast<long long>(state)), multiplier, _mm256_srli_epi64(multiplier, 32),
                       increment);
}

// Eight keys in word order; see the AVX-512 path.
__m256i keysOf(__m256i even, __m256i odd, __m256i keyMask)
{
    return _mm256_and_si256(_mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA), keyMask);
}

} // namespace

std::uint64_t XorKeysAvx2(std::uint32_t* words, std::size_t count, std::uint64_t state, const LaneJumps& jumps)
{
    const std::uint64_t blockMultiplier = jumps.multiplier[Lanes - 1];
    const std::uint64_t blockIncrement = jumps.increment[Lanes - 1];
    std::size_t done = 0;
    if (count >= Lanes) {
        // Eight registers, eight independent multiply chains; group g holds words 8g to 8g + 7.
        __m256i even[4];
        __m256i odd[4];
        for (std::size_t g = 0; g < 4; ++g) {
            even[g] = laneStates(jumps, 8 * g, state);
            odd[g] = laneStates(jumps, 8 * g + 1, state);
        }
        const __m256i m = _mm256_set1_epi64x(static_cast<long long>(blockMultiplier));
        const __m256i mHigh = _mm256_srli_epi64(m, 32);
        const __m256i c = _mm256_set1_epi64x(static_cast<long long>(blockIncrement));
        const __m256i keyMask = _mm256_set1_epi32(static_cast<int>(KeyMask));
        for (; count - done >= Lanes; done += Lanes) {
            if (count - done >= Lanes + PrefetchWords) {
                _mm_prefetch(reinterpret_cast<const char*>(words + done + PrefetchWords), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(words + done + PrefetchWords + 16), _MM_HINT_T0);
            }
            for (std::size_t g = 0; g < 4; ++g) {
                auto* group = reinterpret_cast<__m256i*>(words + done + 8 * g);
                const __m256i pixels = _mm256_loadu_si256(group);
                _mm256_storeu_si256(group, _mm256_xor_si256(pixels, keysOf(even[g], odd[g], keyMask)));
                even[g] = multiplyAdd(even[g], m, mHigh, c);
                odd[g] = multiplyAdd(odd[g], m, mHigh, c);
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

#endif
