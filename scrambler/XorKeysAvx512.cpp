// Built with -mavx512f. Nothing here may be reachable without a run-time check for AVX-512:
// only KeyStream.h's constants are used, none of its inline functions.
#include "XorKeysLanes.h"

#if defined(__x86_64__)

#include "KeyStream.h"

// GCC 12 warns inside its own AVX-512 headers, which leave the unused lanes of unmasked
// operations undefined on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace scrambler::detail {

namespace {

constexpr std::size_t Lanes = 32;
constexpr std::uint32_t KeyMask = 0x00FFFFFF;

// x * m + c modulo 2^64 in every 64-bit lane, from 32-bit products (AVX-512F has no 64-bit
// low multiply, and the 32-bit one has the shorter latency anyway). `mHigh` is m >> 32.
__m512i multiplyAdd(__m512i x, __m512i m, __m512i mHigh, __m512i c)
{
    const __m512i low = _mm512_mul_epu32(x, m);
    const __m512i cross = _mm512_add_epi64(_mm512_mul_epu32(_mm512_srli_epi64(x, 32), m), _mm512_mul_epu32(x, mHigh));
    return _mm512_add_epi64(_mm512_add_epi64(low, _mm512_slli_epi64(cross, 32)), c);
}

// The states of words first, first + 2, ..., first + 14 of a block.
__m512i laneStates(const LaneJumps& jumps, std::size_t first, std::uint64_t state)
{
    const std::uint64_t* m = jumps.multiplier + first;
    const std::uint64_t* c = jumps.increment + first;
    const __m512i multiplier = _mm512_set_epi64(m[14], m[12], m[10], m[8], m[6], m[4], m[2], m[0]);
    const __m512i increment = _mm512_set_epi64(c[14], c[12], c[10], c[8], c[6], c[4], c[2], c[0]);
    return multiplyAdd(_mm512_set1_epi64(static_cast<long long>(state)), multiplier, _mm512_srli_epi64(multiplier, 32),
                       increment);
}

// Sixteen keys in word order from the lanes of the even words and of the odd words: each
// key is the high half of its state, so the even lanes' high halves shift down into the even
// words and the odd lanes' stay where they are.
__m512i keysOf(__m512i even, __m512i odd, __m512i keyMask)
{
    return _mm512_and_si512(_mm512_mask_blend_epi32(0xAAAA, _mm512_srli_epi64(even, 32), odd), keyMask);
}

} // namespace

std::uint64_t XorKeysAvx512(std::uint32_t* words, std::size_t count, std::uint64_t state, const LaneJumps& jumps)
{
    const std::uint64_t blockMultiplier = jumps.multiplier[Lanes - 1];
    const std::uint64_t blockIncrement = jumps.increment[Lanes - 1];
    std::size_t done = 0;
    if (count >= Lanes) {
        // Four registers, four independent multiply chains: words 0-15 of a block in
        // even0/odd0, words 16-31 in even1/odd1.
        __m512i even0 = laneStates(jumps, 0, state);
        __m512i odd0 = laneStates(jumps, 1, state);
        __m512i even1 = laneStates(jumps, 16, state);
        __m512i odd1 = laneStates(jumps, 17, state);
        const __m512i m = _mm512_set1_epi64(static_cast<long long>(blockMultiplier));
        const __m512i mHigh = _mm512_srli_epi64(m, 32);
        const __m512i c = _mm512_set1_epi64(static_cast<long long>(blockIncrement));
        const __m512i keyMask = _mm512_set1_epi32(static_cast<int>(KeyMask));
        for (; count - done >= Lanes; done += Lanes) {
            std::uint32_t* block = words + done;
            if (count - done >= Lanes + PrefetchWords) {
                _mm_prefetch(reinterpret_cast<const char*>(block + PrefetchWords), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(block + PrefetchWords + 16), _MM_HINT_T0);
            }
            const __m512i low = _mm512_loadu_si512(block);
            const __m512i high = _mm512_loadu_si512(block + 16);
            _mm512_storeu_si512(block, _mm512_xor_si512(low, keysOf(even0, odd0, keyMask)));
            _mm512_storeu_si512(block + 16, _mm512_xor_si512(high, keysOf(even1, odd1, keyMask)));
            even0 = multiplyAdd(even0, m, mHigh, c);
            odd0 = multiplyAdd(odd0, m, mHigh, c);
            even1 = multiplyAdd(even1, m, mHigh, c);
            odd1 = multiplyAdd(odd1, m, mHigh, c);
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
