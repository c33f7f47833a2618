// The glyph atlas: every glyph the renderer draws, rasterised once per font, glyph, size and
// weight into one single-channel texture, and found again through a hash table.
//
// The texture is a square of pages of 256 × 256 texels (text.h). Each page packs glyphs in
// shelves; a glyph that finds no room goes to a page that has room, else to the page least
// recently drawn, which is emptied for it (its glyphs leave the table), else the atlas doubles
// its side, up to GLYPH_ATLAS_MAX_SIDE. Pages drawn in the current frame are never emptied, so
// the frame's own glyphs stay where its instances point. Memory is bounded by the largest side.
//
// Order of use (the renderer's): `glyph_atlas_begin_frame` once per draw list; per glyph
// `glyph_atlas_key`, `glyph_atlas_use`; on a miss `set_weight`, `set_font_size`,
// `font_raster_glyph`, `glyph_atlas_place`, the upload of the bitmap, `glyph_atlas_insert`.
// A glyph whose entry the renderer kept from an earlier frame (while `emptied` stayed) needs
// only `glyph_atlas_touch` of its page.
#pragma once

#include "tessary/text/text.h"

namespace tessary {

// One rasterised glyph, pointing into FreeType's glyph slot: valid until the face loads another.
struct Raster_Glyph {
    View<const u8> bitmap;  // rows × |pitch| bytes; empty for a glyph without pixels
    s32 left;               // from the origin to the bitmap's left edge
    s32 top;                // from the baseline up to the bitmap's top edge
    u32 width;
    u32 height;
    s32 pitch;
};

struct Atlas_Placement {
    s32 x, y;
    bool placed;
};

// `size` in 64ths of a device pixel per em (MAX_RASTER_SIZE × 64 fits 16 bits).
u64 glyph_atlas_key(const Font* font, u32 glyph_index, u16 size, u16 weight);
Raster_Glyph font_raster_glyph(Font* font, u32 glyph_index);

void glyph_atlas_begin_frame(Glyph_Atlas* atlas);
// A cell for a bitmap of `width` × `height` and the one-texel gap right of and below it.
// Not placed when the bitmap is wider or taller than a page less its gap, or when every page
// of the largest atlas holds glyphs of this frame.
Atlas_Placement glyph_atlas_place(Glyph_Atlas* atlas, s32 width, s32 height);

Glyph_Atlas_Entry* glyph_atlas_find(Glyph_Atlas* atlas, u64 key);
// `glyph_atlas_find`, and the entry's page counts as drawn in this frame.
Glyph_Atlas_Entry* glyph_atlas_use(Glyph_Atlas* atlas, u64 key);
void glyph_atlas_insert(Glyph_Atlas* atlas, u64 key, const Glyph_Atlas_Entry& entry);

// The page holding the entry's cell.
inline s32 glyph_atlas_page(const Glyph_Atlas_Entry& entry) {
    return entry.y / GLYPH_ATLAS_PAGE_SIDE * GLYPH_ATLAS_GRID + entry.x / GLYPH_ATLAS_PAGE_SIDE;
}
// What `glyph_atlas_use` does for an entry kept elsewhere: its page counts as drawn in this frame.
inline void glyph_atlas_touch(Glyph_Atlas* atlas, s32 page) { atlas->pages[page].last_used = atlas->frame; }

}  // namespace tessary
