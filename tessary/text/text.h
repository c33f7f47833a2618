// Fonts, text shaping and the glyph atlas.
//
// A `Font` is one font file in memory, opened twice: as a FreeType face for metrics and
// rasterising, and as a HarfBuzz font for shaping. Order of use: `create_font` over the bytes,
// `init_font` once the UI context is current, then per use `set_weight` and `set_font_size`
// before `shape_text` (text elements) or rasterising (the renderer, through the atlas).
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
    u16 weight = 65535;  // the weight last applied; 65535 = none yet
};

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

struct Glyph {
    s32 index;           // the font's glyph index
    Utf8_Encoding utf8;  // the source character
    Vector2 position;    // font units, from the start of the line; y in whole lines, downwards
    Vector2 advance;     // font units
    Vector2 offset;      // font units
    s32 cluster;         // byte offset of the source character in the shaped text
};

struct Glyphs {
    u64 hash;
    s32 length;
    Array<Glyph> array;                // visual order, newlines excluded
    Array<s64> pre_break_indices;      // per newline: the index of the first glyph after it
    f32 ascent;                        // font units
    f32 line_height;                   // font units
    Vector2 min_size;                  // narrowest wrapped width, unwrapped height
    Vector2 max_size;                  // widest line, tallest wrapping
};

Font create_font(String memory);
void init_font(Font* font);
void set_weight(Font* font, u16 weight);
void set_font_size(Font* font, u16 size);
f32 get_font_units_to_pixel(Font* font, u16 rounded_font_size);
u16 font_units_per_em(const Font* font);
Glyphs shape_text(Font* font, Text_Wrapping text_wrapping, String text);

struct Glyph_Atlas_Entry {
    Vector2 bearing;  // device pixels from the origin on the baseline to the bitmap's top-left
    Vector2 size;     // bitmap width and rows
    Vector2 uv_min;
    Vector2 uv_max;
};

// Open addressing from a 64-bit key to an entry; memory from the long-lived allocator.
struct Glyph_Table {
    s64 count;
    s64 capacity;
    u64* keys;
    Glyph_Atlas_Entry* entries;
    u8* filled;
    Allocator allocator;
};

inline constexpr s32 GLYPH_ATLAS_SIZE = 1024;

struct Glyph_Atlas {
    u32 texture;
    Glyph_Table table;
    s32 cursor_x;
    s32 cursor_y;
    s32 row_height;
};

}  // namespace tessary
