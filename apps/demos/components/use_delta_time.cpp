/*
 * use_delta_time returns seconds since its caller's previous frame from stored state; blend mixes
 * two colours channel by channel.
 */
#include "components.h"

namespace demo {

f64 use_delta_time() {
    f64* previous = state<f64>(0.0);
    f64 now = seconds_since_start();
    f64 dt = now - *previous;
    *previous = now;
    return dt;
}

Vector4 blend(Vector4 a, Vector4 b, f32 t) {
    return {a.x * (1 - t) + b.x * t, a.y * (1 - t) + b.y * t, a.z * (1 - t) + b.z * t, 1};
}

}  // namespace demo
