// The glyph atlas: every glyph the renderer draws, rasterised once per font, glyph, pixel size
// and weight into one 1024 × 1024 single-channel texture by a shelf packer, and found again
// through a hash table. The atlas only grows: nothing is evicted.
//
// Order of use (the renderer's, per glyph): `glyph_atlas_key`, `glyph_atlas_find`; on a miss
// `set_weight`, `set_font_size`, `font_raster_glyph`, `glyph_atlas_place`, the upload of the
// bitmap, `glyph_atlas_insert`.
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

u64 glyph_atlas_key(const Font* font, u32 glyph_index, u16 size, u16 weight);
Raster_Glyph font_raster_glyph(Font* font, u32 glyph_index);
Atlas_Placement glyph_atlas_place(Glyph_Atlas* atlas, s32 width, s32 height);

Glyph_Atlas_Entry* glyph_atlas_find(Glyph_Atlas* atlas, u64 key);
void glyph_atlas_insert(Glyph_Atlas* atlas, u64 key, const Glyph_Atlas_Entry& entry);

}  // namespace tessary
