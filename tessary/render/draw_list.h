// The frame's draw list: one instance per element box and per glyph, ordered by z with a
// counting sort, built without touching the GPU so that it can be tested and measured alone.
// Glyphs missing from the atlas are rasterised and placed while the list is built; their
// bitmaps are handed to the renderer as uploads. Glyphs wholly outside the window are neither
// looked up nor rasterised: they get a quad of zero size.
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
    u16 z;  // sorting only; not given to the GPU
    u16 padding;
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
    s32 atlas_side;  // the atlas side the uploads and the glyphs' texture coordinates are for
};

// Builds the list for the current UI context's laid-out tree, in the current allocator.
Draw_List build_draw_list();

}  // namespace tessary
