// Fonts, text shaping and the glyph atlas.
//
// A `Font` is one font file in memory, opened twice: as a FreeType face for metrics and
// rasterising, and as a HarfBuzz font for shaping. Order of use: `create_font` over the bytes,
// `init_font` once the UI context is current, then per use `set_weight` before `shape_text`
// (text elements), and `set_weight` and `set_font_size` before rasterising (the renderer,
// through the atlas).
//
// Text is laid out in font units scaled by `logical_per_font_unit`, which does not depend on the
// window's scale: a text takes the same logical width, and breaks into the same lines, at every
// scale. Only the rasterising sees the scale, through `raster_size`.
#pragma once

#include "tessary/base/array.h"
#include "tessary/base/string.h"
#include "tessary/base/types.h"
#include "tessary/core/style.h"

struct FT_FaceRec_;
struct hb_font_t;

namespace tessary {

struct Font {
    String memory;  // not copied, not owned: the bytes outlive the font
    FT_FaceRec_* raster_face = nullptr;
    hb_font_t* shaping_font = nullptr;
    u16 key = 0;
    u16 weight = 65535;              // the weight last applied; 65535 = none yet
    bool without_weight_axis = false;  // found out, and said, once: weights change nothing
};

// Font sizes a style may ask for, in logical pixels.
inline constexpr f32 MAX_FONT_SIZE = 65535;

// The source character of a glyph, encoded: up to 4 bytes, their count and whether it was valid.
struct Utf8_Encoding {
    u8 encoded[4];
    s32 encoded_length;
    s32 valid;
};

// The project's own UTF-8 coding. An invalid code point (a surrogate, or above U+10FFFF)
// encodes to nothing with `valid` 0; a sequence that is not valid UTF-8 decodes to length 0.
Utf8_Encoding encode_utf8(u32 code_point);
struct Utf8_Decoding {
    u32 code_point;
    s32 length;  // bytes read; 0 when no valid sequence starts at the offset
};
Utf8_Decoding decode_utf8(String text, s64 offset);

// Font units, x to the right and y downwards like the pen and the screen (the shaper's y,
// upwards, is turned over).
struct Glyph {
    s32 index;           // the font's glyph index
    Utf8_Encoding utf8;  // the source character
    Vector2 position;    // from the start of the line; y in whole lines, plus the offset
    Vector2 advance;
    Vector2 offset;      // from the pen, for marks placed over or under their base
    s32 cluster;         // byte offset of the source character in the shaped text
};

struct Shaped_Text;

// From the shaped-text cache the arrays are lent, not copied: their `allocated` is 0 and they
// are read-only until the next frame; whoever moves glyphs copies them first.
struct Glyphs {
    Array<Glyph> array;                // visual order, newlines excluded
    f32 ascent;                        // font units
    f32 line_height;                   // font units
    Vector2 min_size;                  // narrowest wrapped width, unwrapped height
    Vector2 max_size;                  // widest line, tallest wrapping
    Array<s64> pre_break_indices;      // per newline: the index of the first glyph after it
    Shaped_Text* cache_entry;          // where the arrays are lent from; none when they are the caller's
    u64 hash;
    s32 length;
};

Font create_font(String memory);
// Whether the bytes are a font `init_font` can open: a face FreeType reads, with a Unicode
// character map. For font files from outside, before they reach `init_font`.
bool can_open_font(String memory);
void init_font(Font* font);
void set_weight(Font* font, u16 weight);
// `size` in 64ths of a device pixel per em, as FreeType takes fractional sizes.
void set_font_size(Font* font, u32 size);
u16 font_units_per_em(const Font* font);
// Logical pixels per font unit for text of `font_size` logical pixels; asserts that the size
// is within 0 to MAX_FONT_SIZE.
f64 logical_per_font_unit(const Font* font, f32 font_size);

// Glyphs are rasterised at most this many device pixels per em; larger text is drawn from
// glyphs of this size, stretched, so that no glyph costs more time or atlas than this.
inline constexpr u32 MAX_RASTER_SIZE = 192;

struct Raster_Size {
    u32 size;     // 64ths of a device pixel per em, the exact size rounded; 0: nothing to draw
    f64 stretch;  // device pixels per pixel of that size: 1 up to MAX_RASTER_SIZE
};
// The size glyphs of `font_size` logical pixels are rasterised at on a window of `scale`.
Raster_Size raster_size(f32 font_size, f64 scale);
// The union of the font's glyph boxes in font units, y upwards: (x min, y min, x max, y max).
Vector4 font_bounding_box(const Font* font);
// Glyphs of `text` at `weight`. A text shaped before is lent from the cache without a call into
// FreeType or HarfBuzz; only a text shaped afresh applies the weight to the font.
Glyphs shape_text(Font* font, u16 weight, Text_Wrapping text_wrapping, String text);
// At the weight last applied to the font.
Glyphs shape_text(Font* font, Text_Wrapping text_wrapping, String text);

// What a wrapping of lent glyphs depends on besides the glyphs: the width inside border and
// padding (logical pixels; `fits`, in font units, is what lines are measured against), the
// offset of the first line (border and padding at the start), logical pixels per font unit and
// the alignment. Lines started at the left depend on the width only through where they break.
struct Wrap_Key {
    f64 scale;
    f32 width;
    f32 fits;
    Vector2 base;
    Alignment alignment;
};
// The cache keeps the last few wrappings of each text, so that a text laid out again at a width
// it had is not wrapped again. `find_wrapping` returns the glyphs and height (logical pixels) of
// one whose key matches (for lines started at the left, when `fits` breaks the same lines);
// `keep_wrapping` keeps a wrapping the caller made for `key`, good for `fits` from `fitting.x`
// up to below `fitting.y`, in place of the one used longest ago, and returns the kept glyphs,
// unless all of the text's wrappings were used in this frame or the last, or there is no room.
// Both are read-only until the next frame.
const Glyph* find_wrapping(const Glyphs& glyphs, const Wrap_Key& key, f32* height);
const Glyph* keep_wrapping(const Glyphs& glyphs, const Wrap_Key& key, Vector2 fitting, f32 height);

struct Glyph_Atlas_Entry {
    Vector2 bearing;  // from the origin on the baseline to the bitmap's top-left, in pixels of the key's size
    Vector2 size;     // the bitmap's width and rows, in pixels of the key's size
    s32 x, y;         // the bitmap's top-left texel in the atlas
    s32 width, rows;  // its texels: fewer than `size` for a glyph rasterised smaller to fit a page
};

// Where the atlas holds one glyph of a text, as the renderer keeps it with a cached text so that
// drawing the text again needs no lookup per glyph.
struct Glyph_Placement {
    Vector2 bearing, size;  // the entry's
    u16 texels[4];          // left, top, right, bottom
    u16 glyph;              // the glyph index it is for
    u16 page;               // the atlas page holding it; GLYPH_UNPLACED for none
};
inline constexpr u16 GLYPH_UNPLACED = 0xFFFF;

// One per glyph of the text, for the atlas key `key` (font, raster size and weight, glyph 0), and
// good while the atlas's `emptied` count is `stamp` - 1 (a stamp of 0 is good for nothing).
struct Glyph_Placements {
    Glyph_Placement* items;
    u64 key;
    u64 stamp;
};

// The placements kept with the cached text the glyphs are lent from, made (stamped 0) on first
// need; none for glyphs not lent from the cache, or when its generation has no room left.
Glyph_Placements* glyph_placements(const Glyphs& glyphs);

// Open addressing from a 64-bit key to an entry; memory from the long-lived allocator.
struct Glyph_Table {
    s64 count;
    s64 capacity;
    u64* keys;
    Glyph_Atlas_Entry* entries;
    u8* filled;
    Allocator allocator;
};

// The atlas is a square of pages; each page packs glyphs in shelves of its own and is emptied
// as a whole when it is the least recently drawn. Pages are numbered on a grid of the largest
// side, so their numbers, and the texels of every entry, stay when the atlas grows.
inline constexpr s32 GLYPH_ATLAS_PAGE_SIDE = 256;
inline constexpr s32 GLYPH_ATLAS_FIRST_SIDE = 1024;
inline constexpr s32 GLYPH_ATLAS_MAX_SIDE = 4096;
inline constexpr s32 GLYPH_ATLAS_GRID = GLYPH_ATLAS_MAX_SIDE / GLYPH_ATLAS_PAGE_SIDE;
inline constexpr s32 GLYPH_ATLAS_PAGES = GLYPH_ATLAS_GRID * GLYPH_ATLAS_GRID;

struct Atlas_Page {
    s32 cursor_x;    // next free column in the current shelf, from the page's left
    s32 cursor_y;    // top of the current shelf, from the page's top
    s32 row_height;  // the tallest glyph in the current shelf
    u64 last_used;   // the atlas frame that last drew or placed one of its glyphs
};

struct Glyph_Atlas {
    u32 texture;
    s32 texture_side;  // the side the texture has, once the renderer made it
    s32 side;          // texels; 0 until the first glyph, then GLYPH_ATLAS_FIRST_SIDE or more
    Glyph_Table table;
    u64 frame;      // counts the draw lists built
    u64 emptied;    // counts the pages emptied: placements kept from before are stale
    s32 open_page;  // the page the last glyph went to, tried first
    bool overfull;  // a frame had more glyphs than the largest atlas holds; said once
    Atlas_Page pages[GLYPH_ATLAS_PAGES];
};

}  // namespace tessary
