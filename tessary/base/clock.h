// The monotonic clock, read as seconds since the program started.
#pragma once

#include "tessary/base/types.h"

namespace tessary {

// Seconds since start-up. Tests set `context.clock_override` to drive time by hand.
f64 seconds_since_start();

}  // namespace tessary
