// Damage: which parts of a render buffer must be drawn again so that it shows this frame.
//
// The buffer is cut into square tiles. Every frame each tile gets a hash of the instances that
// reach into it, in drawing order (their boxes, colours, glyph texels, the clips around them);
// a tile whose hash differs from the last frame's changed. Each buffer remembers the tiles that
// changed since it was last drawn, so with buffers in rotation a buffer is brought up to date
// from whatever frame it last showed. A new buffer, a new size or scale, another clearing colour
// or a frame that rewrote much of the glyph atlas redraws everything. Components say nothing:
// the finder sees only the draw list.
//
// Order: `find_damage` once per frame after `build_draw_list`, with the buffer about to be
// drawn; the renderer then draws and the window reports exactly `damage->rectangles`.
// TESSARY_DAMAGE=full draws every frame whole; TESSARY_DAMAGE=check draws with damage and then
// compares the buffer with a full redraw of the same frame, logging every difference.
#pragma once

#include "tessary/base/base.h"

namespace tessary {

struct Draw_List;
struct Draw_Instance;

// Device pixels, doubled until the grid fits. Small tiles keep the pixels redrawn around small
// changes few (a software rasteriser pays for every one); hashing them costs far less.
inline constexpr s32 DAMAGE_TILE_SIDE = 8;
inline constexpr s32 DAMAGE_GRID_SIDE = 256;  // tiles a side at most
inline constexpr s64 DAMAGE_TILES = s64(DAMAGE_GRID_SIDE) * DAMAGE_GRID_SIDE;
inline constexpr s64 DAMAGE_BUFFERS = 8;      // buffers in rotation a tracker can serve
inline constexpr s64 DAMAGE_RECTANGLES = 64;  // at most per frame, all drawn by one call through a stencil
// A frame that uploads more glyph cells than this redraws whole rather than test every glyph.
inline constexpr s64 DAMAGE_MAX_UPLOADS = 256;

enum class Damage_Mode : u8 { TRACKED = 0, FULL = 1, CHECK = 2 };

// Device pixels, top row first, inside the buffer.
struct Damage_Rectangle {
    s32 x, y, width, height;
};

struct Damage_Tracker {
    Damage_Mode mode;
    s32 width, height;  // of the buffers the tiles are for
    s32 tile_side;
    s32 columns, rows;
    f64 scale;
    Vector4 clearing_color;
    bool known;                // `hashes` holds the last frame
    u64 hashes[DAMAGE_TILES];  // per tile in row order: the last frame's
    u8 stale[DAMAGE_TILES];       // per tile, a bit per buffer that does not show the last frame there
    u64 frame;             // frames found so far
    s64 rectangle_count;
    Damage_Rectangle rectangles[DAMAGE_RECTANGLES];
};

// TESSARY_DAMAGE: unset or "tracked", "full", "check"; anything else ends the program.
Damage_Mode damage_mode_from_environment();

// Finds what buffer `buffer_index` must redraw to show `list` and leaves it in
// `damage->rectangles` (none when the buffer shows the frame already). `fresh_buffer`: the
// buffer's content is unknown (just created).
void find_damage(Damage_Tracker* damage, const Draw_List& list, s32 width, s32 height, f64 scale,
                 Vector4 clearing_color, s64 buffer_index, bool fresh_buffer);

// What the shader culls (a box with neither fill nor border, a glyph of no size) draws nothing,
// so it damages nothing either.
bool draws_nothing(const Draw_Instance& instance);
// Whether the instance can touch a pixel of any of the rectangles; one that cannot is left out
// of their draw.
bool reaches(const Draw_Instance& instance, View<Damage_Rectangle> rectangles, f64 scale);

}  // namespace tessary
