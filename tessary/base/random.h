// The 128-bit multiplicative congruential generator of the thread context.
// It starts at low 1, high 0 and is never reseeded, so every run draws the same sequence.
#pragma once

#include "tessary/base/types.h"

namespace tessary {

struct Random_State {
    u64 low = 1;
    u64 high = 0;
};

// Multiplies the state by the 128-bit constant and returns the new high half.
u64 random_next(Random_State* state);
u64 random_next();  // the thread context's generator

}  // namespace tessary
