// The UI context's shaping state, private to the text folder.
#pragma once

#include "tessary/base/array.h"
#include "tessary/base/flat_pool.h"
#include "tessary/base/types.h"
#include "tessary/text/text.h"

struct hb_buffer_t;
struct hb_font_t;
struct hb_face_t;
struct FT_FaceRec_;

namespace tessary {

// One HarfBuzz font per font and applied weight. Re-applying a variation makes HarfBuzz
// allocate and recompute its coordinates, so every weight in use keeps an instance of its own,
// made on its first use and shared by all later calls.
struct Weight_Instance {
    hb_font_t* font;  // the font's `shaping_font`: the default instance
    u16 weight;
    hb_font_t* instance;
};

// ---- Shaped text cache ----------------------------------------------------------------------
// Text is shaped again in every frame that shows it, and nearly always to the same glyphs, so
// the last shaping of each font, weight, wrapping and text is kept and lent to the caller:
// the record shaping afresh returns, with arrays that stay in the cache. Two generations of fixed
// size hold the entries. A lookup hits the current one or moves the entry up from the previous
// one; when the current one is full, the previous one is dropped and they swap. Whatever a frame
// shows thus stays cached, and memory stays below two generations. Each generation is a flat
// pool reserved once, so nothing is taken from the heap per frame.

inline constexpr s64 SHAPED_TEXT_SLOTS = 1024;  // per generation, a power of two
inline constexpr s64 SHAPED_TEXT_ENTRIES = SHAPED_TEXT_SLOTS * 7 / 10;
inline constexpr s64 SHAPED_TEXT_GENERATION_BYTES = 2 << 20;  // slots, texts, glyphs and breaks

// Wrappings kept per text: a text shown at several widths in one frame (a list of cards whose
// columns differ) breaks differently at each, and one kept wrapping would be made again every
// frame for all but the last.
inline constexpr s64 WRAPPINGS_PER_TEXT = 4;

struct Shaped_Text_Generation;

// One wrapping of a shaped text: the glyphs moved into lines (in the generation's pool), what it
// was made for, its height in logical pixels and the frame that last used it (plus one; 0 for
// none).
struct Kept_Wrapping {
    Glyph* glyphs;
    Wrap_Key key;
    Vector2 fitting;  // the `fits` widths that break the same lines
    f32 height;
    s64 used_in_frame;
};

struct Shaped_Text {
    Glyphs glyphs;  // `hash` holds the entry's hash (0 for an empty slot), `length` the text's bytes
    const char* text;
    hb_font_t* shaping_font;
    FT_FaceRec_* raster_face;
    u16 weight;
    Text_Wrapping wrapping;
    Shaped_Text_Generation* generation;
    Kept_Wrapping* wrappings;  // WRAPPINGS_PER_TEXT, made in the generation's pool on first need
    Glyph_Placements placements;  // the renderer's, for the unwrapped and wrapped glyphs alike
};

struct Shaped_Text_Generation {
    Flat_Pool pool;
    Shaped_Text* slots;  // SHAPED_TEXT_SLOTS at the start of the pool; none until first used
    s64 count;
    s64 lent_in_frame;   // the last frame (plus one) whose nodes were lent glyphs from it
};

struct Shaped_Text_Cache {
    Shaped_Text_Generation generations[2];
    s64 current;
};

struct Cached_Glyphs {
    Glyphs glyphs;
    bool found;
};

// The cached shaping of `text`, lent. A generation that lent glyphs in the current frame is
// not dropped in it: past the current generation's room, texts of that frame are not kept.
Cached_Glyphs find_shaped_text(Shaped_Text_Cache* cache, const Font* font, u16 weight, Text_Wrapping wrapping,
                               String text);
void remember_shaped_text(Shaped_Text_Cache* cache, const Font* font, u16 weight, Text_Wrapping wrapping,
                          String text, const Glyphs& glyphs);
// At the weight last applied to the font.
Cached_Glyphs find_shaped_text(Shaped_Text_Cache* cache, const Font* font, Text_Wrapping wrapping, String text);
void remember_shaped_text(Shaped_Text_Cache* cache, const Font* font, Text_Wrapping wrapping, String text,
                          const Glyphs& glyphs);

// ---- The context ----------------------------------------------------------------------------

struct Shaping_Context {
    hb_buffer_t* buffer;  // reused by every call; it keeps its storage
    Array<Weight_Instance> instances;
    Shaped_Text_Cache cache;
};

Shaping_Context* create_shaping_context();
// A HarfBuzz font over `face` whose positions come out in font units, unhinted.
hb_font_t* create_unhinted_font(hb_face_t* face);

struct Shaping_Result {
    Glyphs glyphs;
    bool complete;  // false when a glyph had to be dropped (and was reported)
};
// What `shape_text` returns, always from HarfBuzz, never from the cache.
Shaping_Result shape_text_afresh(Font* font, Text_Wrapping text_wrapping, String text);

}  // namespace tessary
