// Fixed-size numbers and the two vectors every subsystem shares.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessary {

using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using s8 = int8_t;
using s16 = int16_t;
using s32 = int32_t;
using s64 = int64_t;
using f32 = float;
using f64 = double;

struct Vector2 {
    f32 x, y;
};

// Rectangles are x, y, width, height; colours are red, green, blue, alpha.
struct Vector4 {
    f32 x, y, z, w;
};

inline constexpr f32 NaN = __builtin_nanf("");
inline constexpr f32 INFINITY_F32 = __builtin_inff();

}  // namespace tessary
