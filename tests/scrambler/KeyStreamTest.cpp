/*
 * Tests KeyStream, whose Draw step, as traced by stepIn32BitPieces, is state * (346 * 2^32 +
 * 20021) + 1 modulo 2^64. Reseed clears the state to seed * 22695477 + 1. The tests check golden
 * draws after Reseed with KeySeed, and that the result depends only on the seed. They check that
 * draws are never negative and that pixel keys are state bits 32 to 55. They also check that
 * DrawBelow is a draw's remainder and that JumpAhead(k) matches k single steps.
 */
#include "scrambler/KeyStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using scrambler::KeySeed;
using scrambler::KeyStream;
using scrambler::PixelKeyBound;

// The same step done as a 32-bit machine does it: three 32-bit multiply-adds and a carry.
std::uint64_t stepIn32BitPieces(std::uint64_t state)
{
    const std::uint32_t low = static_cast<std::uint32_t>(state);
    const std::uint32_t high = static_cast<std::uint32_t>(state >> 32);
    // This is the full 64-bit product of the low half with 20021; its two words feed the new low
    // and high halves.
    const std::uint64_t p = static_cast<std::uint64_t>(low) * 20021u;
    const std::uint32_t pLow = static_cast<std::uint32_t>(p);
    const std::uint32_t pHigh = static_cast<std::uint32_t>(p >> 32);
    // The +1 wraps the low word to zero only when pLow is all ones, and that is exactly when a
    // carry goes into the high word.
    const std::uint32_t newLow = pLow + 1u;
    const std::uint32_t carry = pLow == 0xFFFFFFFFu ? 1u : 0u;
    // The high * 346 term is left out because it only affects bits at 2^64 and above. For example,
    // from state 1 the new low is 20022 and the new high is 346, giving 0x0000015A00004E36.
    const std::uint32_t newHigh = high * 20021u + low * 346u + pHigh + carry;
    return (static_cast<std::uint64_t>(newHigh) << 32) | newLow;
}

TEST(KeyStream, ReseedClearsTheHighHalfAndStepsTheLowHalfOnce)
{
    KeyStream keys;
    // An all-ones start shows that Reseed discards the old high half.
    keys.setState(0xFFFFFFFFFFFFFFFFu);
    keys.Reseed(KeySeed);
    EXPECT_EQ(keys.state(), 0x98F652B5u);
    keys.Reseed(7);
    // 7 * 22695477 + 1 = 158868341, which fits in 32 bits, so the whole state equals it.
    EXPECT_EQ(keys.state(), 7u * 22695477u + 1u);
}

TEST(KeyStream, FirstDrawsAfterReseedWithKeySeedAreTheGoldenValues)
{
    KeyStream keys;
    keys.Reseed(KeySeed);
    const std::vector<std::int32_t> golden = {0x3CEBF75C, 0x762A5D35, 0x1499DBD5, 0x4E298F29,
                                              0x751161E1, 0x53EBB957, 0x45076066, 0x50DA3C94};
    for (std::size_t i = 0; i < golden.size(); ++i)
        EXPECT_EQ(keys.Draw(), golden[i]) << "draw " << i + 1;
}

TEST(KeyStream, MillionthDrawIsTheGoldenValue)
{
    KeyStream keys;
    keys.Reseed(KeySeed);
    std::int32_t draw = 0;
    // Only the last of the 1,000,000 draws is kept and compared.
    for (int i = 0; i < 1000000; ++i)
        draw = keys.Draw();
    EXPECT_EQ(draw, 0x7DA3FA57);
}

TEST(KeyStream, NativeMultiplyEqualsThe32BitDecomposition)
{
    // Includes states whose low product ends in 0xFFFFFFFF, where the carry matters.
    std::vector<std::uint64_t> states = {0, 1, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu, 0x0123456789ABCDEFu, 0x98F652B5u};
    // Lows below 4 * 20021 whose product with 20021 has an all-ones low word are added, if any
    // exist.
    for (std::uint32_t low = 0; low < 20021u * 4; ++low)
        if (static_cast<std::uint32_t>(static_cast<std::uint64_t>(low) * 20021u) == 0xFFFFFFFFu)
            states.push_back(low);
    KeyStream keys;
    keys.Reseed(KeySeed);
    // Ten thousand consecutive states along the real stream add ordinary cases to the hand-picked
    // ones.
    for (int i = 0; i < 10000; ++i) {
        keys.Draw();
        states.push_back(keys.state());
    }
    for (std::uint64_t state : states) {
        KeyStream native;
        native.setState(state);
        // One Draw is one step, so the state it leaves must equal the decomposed step from the
        // same start.
        native.Draw();
        EXPECT_EQ(native.state(), stepIn32BitPieces(state)) << std::hex << "from state 0x" << state;
    }
}

TEST(KeyStream, ReseedingTwoGeneratorsGivesIdenticalSequencesWhateverTheirPast)
{
    KeyStream a;
    KeyStream b;
    a.setState(0x1234);
    // The two generators start from different states, and b also draws 17 times, so both the state
    // and the draw count differ before reseeding.
    b.setState(0xFEDCBA9876543210u);
    for (int i = 0; i < 17; ++i)
        b.Draw();
    a.Reseed(KeySeed);
    b.Reseed(KeySeed);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(a.Draw(), b.Draw()) << "draw " << i + 1;
}

TEST(KeyStream, DrawIsNeverNegativeAndPixelKeysAreItsLow24Bits)
{
    KeyStream draws;
    KeyStream keys;
    draws.Reseed(KeySeed);
    keys.Reseed(KeySeed);
    for (int i = 0; i < 100000; ++i) {
        const std::int32_t draw = draws.Draw();
        // The two streams advance in lockstep, one through Draw and one through DrawBelow, so each
        // key lines up with the draw from the same step.
        const std::int32_t key = keys.DrawBelow(PixelKeyBound);
        ASSERT_GE(draw, 0);
        ASSERT_EQ(key, draw & 0xFFFFFF) << "draw " << i + 1;
        // The key equals the low 24 bits of the high half of the state just produced.
        ASSERT_EQ(static_cast<std::uint64_t>(key), (keys.state() >> 32) & 0xFFFFFFu);
    }
}

TEST(KeyStream, DrawBelowZeroReturnsZeroAndLeavesTheStateAlone)
{
    KeyStream keys;
    keys.Reseed(KeySeed);
    const std::uint64_t before = keys.state();
    // A zero bound returns 0 without stepping the state.
    EXPECT_EQ(keys.DrawBelow(0), 0);
    EXPECT_EQ(keys.state(), before);
}

TEST(KeyStream, DrawBelowIsTheRemainderOfADraw)
{
    // The bounds range from 1, where every result is 0, up to the largest int32.
    for (std::int32_t bound : {1, 3, 255, 1000003, 2147483647}) {
        KeyStream draws;
        KeyStream keys;
        draws.Reseed(KeySeed);
        keys.Reseed(KeySeed);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(keys.DrawBelow(bound), draws.Draw() % bound) << "bound " << bound;
    }
}

TEST(KeyStream, TheWrongMultiplierOrTheLowHalfGivesOtherKeys)
{
    // Guards the two easy mistakes: multiplying by 22695477 in the draw, or keying from the
    // low half. Either changes the very first key.
    KeyStream keys;
    keys.Reseed(KeySeed);
    const std::uint64_t seeded = keys.state();
    const std::int32_t key = keys.DrawBelow(PixelKeyBound);
    // This is the state one Draw would give if it used Reseed's multiplier.
    const std::uint64_t wrongMultiplier = seeded * 22695477u + 1u;
    EXPECT_NE(key, static_cast<std::int32_t>((wrongMultiplier >> 32) & 0xFFFFFF));
    // This is keyed from the low half of the state after the real draw instead of the high half.
    EXPECT_NE(key, static_cast<std::int32_t>(keys.state() & 0xFFFFFF));
}

TEST(KeyStream, JumpAheadLandsWhereRepeatedDrawsLand)
{
    // k = 0 must leave the start unchanged, and 65537 goes past 2^16 steps.
    for (std::uint64_t k : {0u, 1u, 2u, 7u, 64u, 1000u, 65537u}) {
        KeyStream keys;
        keys.Reseed(KeySeed);
        const std::uint64_t start = keys.state();
        for (std::uint64_t i = 0; i < k; ++i)
            keys.Draw();
        EXPECT_EQ(scrambler::JumpAhead(k).apply(start), keys.state()) << "k " << k;
    }
}

} // namespace
