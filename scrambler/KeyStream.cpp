/*
 * Composes the one-draw affine step with itself by binary exponentiation: each set bit of k folds
 * the current power into the result, then the power squares.
 */
#include "KeyStream.h"

namespace scrambler {

KeyJump JumpAhead(std::uint64_t k)
{
    KeyJump result;                                            // identity
    KeyJump power{KeyStream::DrawMultiplier, KeyStream::Increment}; // one draw
    while (k != 0) {
        if (k & 1u)
            result = {power.multiplier * result.multiplier, power.multiplier * result.increment + power.increment};
        power = {power.multiplier * power.multiplier, power.multiplier * power.increment + power.increment};
        k >>= 1;
    }
    return result;
}

} // namespace scrambler
