// The glyph atlas per glyph: the hit path a warm frame takes for every glyph it draws (the key
// and one table lookup), and the cold path of a glyph drawn for the first time (weight and size
// set on the face, rasterised by FreeType, placed by the shelf packer, its bitmap copied for the
// upload, inserted). The cold path restarts with an empty atlas whenever it fills up.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>
#include <vector>

#include "bench_ui.h"
#include "tessary/text/glyph_atlas.h"

namespace tessary::bench {
namespace {

void empty_atlas(Glyph_Atlas* atlas) {
    Glyph_Table& table = atlas->table;
    if (table.capacity > 0) {
        memset(table.filled, 0, size_t(table.capacity));
        table.count = 0;
    }
    for (Atlas_Page& page : atlas->pages) page = {};
    atlas->open_page = 0;
}

struct Cold_Glyph {
    u16 size;  // 64ths of a pixel
    u32 index;
};

bool add_glyph(Glyph_Atlas* atlas, Font* font, Cold_Glyph glyph, u16 weight) {
    u64 key = glyph_atlas_key(font, glyph.index, glyph.size, weight);
    if (glyph_atlas_find(atlas, key)) return true;
    set_weight(font, weight);
    set_font_size(font, glyph.size);
    Raster_Glyph raster = font_raster_glyph(font, glyph.index);
    Atlas_Placement placement = glyph_atlas_place(atlas, s32(raster.width), s32(raster.height));
    if (!placement.placed) return false;
    if (raster.bitmap.count > 0) {
        u8* bytes = static_cast<u8*>(allocate(raster.bitmap.count, current_allocator()));
        memcpy(bytes, raster.bitmap.data, size_t(raster.bitmap.count));
        benchmark::DoNotOptimize(bytes);
    }
    Glyph_Atlas_Entry entry = {{f32(raster.left), -f32(raster.top)}, {f32(raster.width), f32(raster.height)},
                               placement.x, placement.y, s32(raster.width), s32(raster.height)};
    glyph_atlas_insert(atlas, key, entry);
    return true;
}

// The demo's sizes; glyph indices run through the whole font, so every key is new.
void atlas_cold(benchmark::State& state) {
    Bench_UI b;
    Glyph_Atlas* atlas = &b.ui.tessary.glyph_atlas;
    const u16 sizes[] = {14 * 64, 20 * 64, 28 * 64};
    u32 glyph_count = u32(b.font->raster_face->num_glyphs);
    u32 next = 1;
    s64 round = 0;
    for (auto _ : state) {
        flat_pool_reset(&b.ui.frame_pool, false);
        Cold_Glyph glyph = {sizes[round % 3], next};
        // The atlas keeps what fits and evicts only when full, so a key met again would be a hit.
        if (++next == glyph_count) next = 1, round += 1, empty_atlas(atlas);
        f64 start = now_seconds();
        bool placed = add_glyph(atlas, b.font, glyph, 600);
        f64 elapsed = now_seconds() - start;
        if (!placed) {
            empty_atlas(atlas);
            start = now_seconds();
            add_glyph(atlas, b.font, glyph, 600);
            elapsed = now_seconds() - start;
        }
        state.SetIterationTime(elapsed);
    }
}

// The glyphs of the demo page's texts at its three sizes, looked up in turn.
void atlas_hit(benchmark::State& state) {
    Bench_UI b;
    Glyph_Atlas* atlas = &b.ui.tessary.glyph_atlas;
    std::vector<u64> keys;
    for (u16 size : {u16(14 * 64), u16(20 * 64), u16(28 * 64)}) {
        Glyphs g = shape_text(b.font, Text_Wrapping::WORD, "tessary: state, components and events, all rebuilt every frame");
        for (const Glyph& glyph : g.array) {
            add_glyph(atlas, b.font, {size, u32(glyph.index)}, 600);
            keys.push_back(glyph_atlas_key(b.font, u32(glyph.index), size, 600));
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        u64 key = glyph_atlas_key(b.font, u32(keys[i] >> 32) & 0xFFFF, u16(keys[i] >> 16), 600);
        benchmark::DoNotOptimize(glyph_atlas_find(atlas, key));
        if (++i == keys.size()) i = 0;
    }
}

BENCHMARK(atlas_hit)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(atlas_cold)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tessary::bench
