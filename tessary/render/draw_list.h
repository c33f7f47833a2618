// The frame's draw list: one instance per element box and per glyph, ordered by z with a
// counting sort, built without touching the GPU so that it can be tested and measured alone.
// Glyphs missing from the atlas are rasterised and placed while the list is built; their
// bitmaps are handed to the renderer as uploads. Glyphs wholly outside the window or their
// element's clip are neither looked up nor rasterised: they get a quad of zero size.
//
// Clipping stays inside the one draw call: each element that clips adds an entry to the
// frame's clip table (its padding box, its inner radius and the entry around it), every
// instance names the innermost entry around it, and the fragment shader cuts by the whole
// chain. An element wholly outside its clip adds no instance at all.
#pragma once

#include <cstddef>

#include "tessary/core/tessary.h"

namespace tessary {

enum class Draw_Instance_Kind : u32 { NODE = 1, GLYPH = 2 };

// One quad; its layout is also the vertex-buffer layout (stride 92, one record per instance).
struct Draw_Instance {
    Vector2 position;      // top-left, logical pixels
    Vector2 size;          // logical pixels
    Vector4 color;         // straight RGBA
    Vector4 border_width;  // left, right, top, bottom
    Vector4 border_color;  // straight RGBA
    f32 border_radius;
    Vector2 uv_min;
    Vector2 uv_max;
    Draw_Instance_Kind kind;
    u16 z;     // sorting only; not given to the GPU
    u16 clip;  // 0, or 1 + the index of the innermost clip table entry around the instance
};

static_assert(sizeof(Draw_Instance) == 92);
static_assert(offsetof(Draw_Instance, position) == 0);
static_assert(offsetof(Draw_Instance, size) == 8);
static_assert(offsetof(Draw_Instance, color) == 16);
static_assert(offsetof(Draw_Instance, border_width) == 32);
static_assert(offsetof(Draw_Instance, border_color) == 48);
static_assert(offsetof(Draw_Instance, border_radius) == 64);
static_assert(offsetof(Draw_Instance, uv_min) == 68);
static_assert(offsetof(Draw_Instance, uv_max) == 76);
static_assert(offsetof(Draw_Instance, kind) == 84);
static_assert(offsetof(Draw_Instance, z) == 88);
static_assert(offsetof(Draw_Instance, clip) == 90);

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
