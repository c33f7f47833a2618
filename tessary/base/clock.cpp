/*
 * Reads CLOCK_MONOTONIC relative to a start time taken at static initialization, unless a clock
 * override is set.
 */
#include "tessary/base/clock.h"

#include <time.h>

#include "tessary/base/allocator.h"

namespace tessary {

static f64 monotonic_seconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return f64(now.tv_sec) + f64(now.tv_nsec) * 1e-9;
}

static const f64 program_start = monotonic_seconds();

f64 seconds_since_start() {
    // Only NaN compares unequal to itself.
    if (context.clock_override == context.clock_override) return context.clock_override;
    return monotonic_seconds() - program_start;
}

}  // namespace tessary
