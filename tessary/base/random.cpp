/*
 * Advances a 128-bit multiplicative congruential state and returns its upper 64 bits; the
 * argument-free form draws from the thread context's generator.
 */
#include "tessary/base/random.h"

#include "tessary/base/allocator.h"

namespace tessary {

u64 random_next(Random_State* state) {
    using u128 = unsigned __int128;
    constexpr u128 multiplier = (u128(0x0FC94E3BF4E9AB32ull) << 64) | 0x866458CD56F5E605ull;
    // Unsigned 128-bit multiplication wraps modulo 2^128, so the whole state is kept and no bits
    // need masking.
    u128 value = ((u128(state->high) << 64) | state->low) * multiplier;
    state->low = u64(value);
    state->high = u64(value >> 64);
    return state->high;
}

u64 random_next() { return random_next(&context.random); }

}  // namespace tessary
