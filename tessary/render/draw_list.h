// The frame's draw list: one instance per element box and per glyph, ordered by z with a
// counting sort, built without touching the GPU so that it can be tested and measured alone.
// Glyphs missing from the atlas are rasterised and placed while the list is built; their
// bitmaps are handed to the renderer as uploads. A cached text keeps where the atlas put its
// glyphs (`glyph_placements`), so drawn again at the same size it looks none of them up, as
// long as the atlas has emptied no page since. Glyphs wholly outside the window or their
// element's clip are neither looked up nor rasterised: they get a quad of zero size.
//
// Clipping stays inside the one draw call: each element that clips adds an entry to the
// frame's clip table (its padding box, its inner radius and the entry around it), every
// instance names the innermost entry around it, and the fragment shader cuts by the whole
// chain. An element wholly outside its clip adds no instance at all.
#pragma once

#include <cstddef>
#include <cstring>

#include "tessary/core/tessary.h"

namespace tessary {

enum class Draw_Instance_Kind : u8 { NODE = 1, GLYPH = 2 };

// Straight RGBA in steps of 1/65535, which the vertex shader reads as normalised values: a
// colour of 8-bit channels comes back exactly, any other one within far less than an 8-bit step.
struct Packed_Color {
    u16 r, g, b, a;
};

inline u16 pack_unit(f32 value) {
    // One comparison each, as a maximum and a minimum instruction take them: NaN becomes 0.
    f32 positive = value > 0 ? value : 0;
    f32 clamped = positive < 1 ? positive : 1;
    return u16(s32(clamped * 65535.0f + 0.5f));
}
inline Packed_Color pack_color(Vector4 c) {
    u64 words[2];
    memcpy(words, &c, sizeof words);
    if ((words[0] | words[1]) == 0) return {};  // transparent, as most borders are
    return {pack_unit(c.x), pack_unit(c.y), pack_unit(c.z), pack_unit(c.w)};
}
inline Vector4 unpack_color(Packed_Color c) {
    return {f32(c.r) / 65535.0f, f32(c.g) / 65535.0f, f32(c.b) / 65535.0f, f32(c.a) / 65535.0f};
}

// IEEE half precision, rounded to nearest even: border widths of whole, half and quarter pixels
// (and any with up to 11 significant bits) stay exact.
inline u16 pack_half(f32 value) {
    if (value == 0) return 0;  // most widths
    u32 bits;
    memcpy(&bits, &value, 4);
    u32 sign = (bits >> 16) & 0x8000u;
    u32 biased = (bits >> 23) & 0xFFu;
    u32 mantissa = bits & 0x7FFFFFu;
    if (biased == 0xFF) return u16(sign | 0x7C00u | (mantissa ? 0x200u : 0));
    s32 exponent = s32(biased) - 127 + 15;
    if (exponent >= 31) return u16(sign | 0x7C00u);
    if (exponent <= 0) {
        if (exponent < -10) return u16(sign);
        mantissa |= 0x800000u;
        u32 shift = u32(14 - exponent);
        u32 half = mantissa >> shift, rest = mantissa & ((1u << shift) - 1), halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1))) half += 1;
        return u16(sign | half);
    }
    u32 half = sign | u32(exponent) << 10 | mantissa >> 13;
    u32 rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1))) half += 1;  // a carry rounds up into the exponent
    return u16(half);
}
inline f32 unpack_half(u16 half) {
    u32 sign = u32(half & 0x8000u) << 16, exponent = (half >> 10) & 0x1Fu, mantissa = half & 0x3FFu;
    u32 bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | mantissa << 13;
    } else if (exponent != 0) {
        bits = sign | (exponent + 112) << 23 | mantissa << 13;
    } else {
        f32 value = f32(mantissa) / 16777216.0f;  // 2^-24 per step
        return sign ? -value : value;
    }
    f32 value;
    memcpy(&value, &bits, 4);
    return value;
}

// One quad; its layout is also the vertex-buffer layout (stride 48, one record per instance).
struct Draw_Instance {
    Vector2 position;  // top-left, logical pixels
    Vector2 size;      // logical pixels
    Packed_Color color;
    Packed_Color border_color;
    union {
        u16 border_width[4];  // a box's, halves: left, right, top, bottom
        u16 texels[4];        // a glyph's cell in the atlas: left, top, right, bottom
    };
    f32 border_radius;
    Draw_Instance_Kind kind;
    u8 unused;
    u16 clip;  // 0, or 1 + the index of the innermost clip table entry around the instance
};

static_assert(sizeof(Draw_Instance) == 48);
static_assert(offsetof(Draw_Instance, position) == 0);
static_assert(offsetof(Draw_Instance, size) == 8);
static_assert(offsetof(Draw_Instance, color) == 16);
static_assert(offsetof(Draw_Instance, border_color) == 24);
static_assert(offsetof(Draw_Instance, border_width) == 32);
static_assert(offsetof(Draw_Instance, texels) == 32);
static_assert(offsetof(Draw_Instance, border_radius) == 40);
static_assert(offsetof(Draw_Instance, kind) == 44);
static_assert(offsetof(Draw_Instance, clip) == 46);
static_assert(GLYPH_ATLAS_MAX_SIDE <= 65535, "texels fit 16 bits");

// One entry of the clip table: two RGBA texels of the clip texture.
struct Draw_Clip {
    Vector4 box;  // {left, top, right, bottom}, logical pixels
    f32 radius;
    f32 parent;  // 1 + the index of the entry around this one, or 0
    f32 depth;   // levels of the chain from this entry out, this one included
    f32 unused;
};
static_assert(sizeof(Draw_Clip) == 32);

// The clip texture is this many texels wide; entry i sits at texels 2i and 2i + 1 in row order.
inline constexpr s32 CLIP_TEXTURE_WIDTH = 1024;
inline constexpr s32 CLIP_TEXTURE_ROWS = 128;
inline constexpr s64 CLIP_CAPACITY = 65535;  // fits u16 and CLIP_TEXTURE_ROWS rows

// A glyph's cell to copy into the atlas texture: its bitmap and the gap of zeros right of and
// below it, in bytes of the current allocator. The renderer copies them in the list's order.
struct Atlas_Upload {
    s32 x, y;
    s32 width, rows;
    s32 row_length;  // texels from one row to the next
    const u8* bitmap;
};

struct Draw_List {
    View<Draw_Instance> instances;
    Array<Atlas_Upload> uploads;
    Array<Draw_Clip> clips;
    s32 clip_depth;  // the most levels of any chain in `clips`
    s32 atlas_side;  // the atlas side the uploads and the glyphs' texture coordinates are for
};

// Builds the list for the current UI context's laid-out tree, in the current allocator.
Draw_List build_draw_list();

}  // namespace tessary
