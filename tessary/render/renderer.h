// The renderer: the laid-out tree of one frame becomes one batch of instanced quads, drawn into
// the window's current render buffer where it must change (damage.h): one draw call, kept to the
// damaged rectangles by a stencil, none when nothing changed.
//
// Order: `init_renderer` once (from `init_tessary`, with the GL context current), then per frame
// after layout `draw`, which builds the draw list, uploads new glyphs, draws and presents.
// `draw` expects `can_draw(window)` (backend.h) to have been true when the frame began.
#pragma once

#include "tessary/core/tessary.h"
#include "tessary/render/damage.h"
#include "tessary/render/draw_list.h"

namespace tessary {

extern const String vertex_shader_source;
extern const String fragment_shader_source;

// `prelude`: the #version line and the defines the source is compiled with.
u32 compile_shader(u32 kind, String source, String prelude);

// Blending, the vertex array with the instance attributes, the programs, the atlas texture.
void init_renderer(Tessary* tessary);

// Uploads the list's glyphs and draws its instances into the bound framebuffer of
// `width` × `height` device pixels, cleared to `clearing_color` first.
void draw_instances(const Draw_List& list, s32 width, s32 height, f32 scale, Vector4 clearing_color);
// The same, but only inside `rectangles` (device pixels, top row first): each is cleared and
// drawn with the instances that reach into it; the buffer's other pixels stay as they were.
void draw_instances(const Draw_List& list, s32 width, s32 height, f32 scale, Vector4 clearing_color,
                    View<Damage_Rectangle> rectangles);

// Draws the current UI context's laid-out tree into the window's current render buffer where
// it differs from what the buffer shows and presents it: attach, damage, frame callback,
// commit. The other buffer becomes current.
void draw(Vector4 clearing_color);

}  // namespace tessary
