#pragma once

#include <cstdint>

namespace scrambler {

// The seed every pass starts from. Pictures written by one build restore only in builds
// that use the same value, so it never changes; ZANDREL_KEY_SEED overrides it (KeySetting.h).
inline constexpr std::uint32_t KeySeed = 0x5A616E64;

// Keys are 24 bits: one byte each for blue, green and red.
inline constexpr std::int32_t PixelKeyBound = 16777216;

// A 64-bit linear congruential generator. The state wraps modulo 2^64 (that wrap is the
// rule, hence unsigned arithmetic); each draw is bits 32..62 of the new state. The draw
// multiplier holds the two 16-bit halves of the reseed multiplier in separate 32-bit
// halves: it is not 22695477, and every scrambled file depends on that difference.
class KeyStream {
public:
    static constexpr std::uint32_t ReseedMultiplier = 22695477;          // 0x015A4E35
    static constexpr std::uint64_t DrawMultiplier = 0x0000015A00004E35;  // M
    static constexpr std::uint64_t Increment = 1;

    // Loads the seed into the low half, clears the high half and takes one 32-bit step
    // of the low half alone; nothing of an earlier state survives.
    void Reseed(std::uint32_t seed)
    {
        m_state = static_cast<std::uint32_t>(seed * ReseedMultiplier + 1u);
    }

    // 0 .. 2147483647.
    std::int32_t Draw()
    {
        step();
        return static_cast<std::int32_t>((m_state >> 32) & 0x7FFFFFFFu);
    }

    // A Draw reduced modulo n; n == 0 returns 0 without drawing. For PixelKeyBound the
    // result is bits 32..55 of the new state.
    std::int32_t DrawBelow(std::int32_t n)
    {
        if (n == 0)
            return 0;
        return Draw() % n;
    }

    std::uint64_t state() const { return m_state; }
    void setState(std::uint64_t state) { m_state = state; }

private:
    void step() { m_state = m_state * DrawMultiplier + Increment; }

    std::uint64_t m_state = 0;
};

// The affine map "k draws later": state_k = multiplier * state_0 + increment (mod 2^64).
// Lets a lane or thread start exactly where its pixels' keys start.
struct KeyJump {
    std::uint64_t multiplier = 1;
    std::uint64_t increment = 0;

    std::uint64_t apply(std::uint64_t state) const { return multiplier * state + increment; }
};

// The jump over k draws, in O(log k) by squaring.
KeyJump JumpAhead(std::uint64_t k);

} // namespace scrambler
