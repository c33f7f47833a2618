#include "tessary/render/draw_list.h"

#include <cmath>

#include "tessary/text/glyph_atlas.h"
#include "tessary/wayland/window.h"

namespace tessary {

static Draw_Instance node_instance(const Node& node) {
    const Complete_Style& style = node.style;
    Draw_Instance instance = {};
    instance.position = node.position;
    instance.size = node.size;
    // Gradients are not drawn yet: their fill stays transparent.
    if (style.background.kind == Background_Kind::COLOR) instance.color = style.background.color;
    instance.border_width = {style.border_width.x.x, style.border_width.x.y, style.border_width.y.x,
                             style.border_width.y.y};
    instance.border_color = style.border_color;
    f32 radius = style.border_radius;
    if (node.size.x < radius) radius = node.size.x;
    if (node.size.y < radius) radius = node.size.y;
    instance.border_radius = radius;
    instance.kind = Draw_Instance_Kind::NODE;
    instance.z = node.z;
    return instance;
}

// The atlas entry of a glyph, rasterising and placing it on a miss; none when the atlas is full.
static const Glyph_Atlas_Entry* atlas_entry(Glyph_Atlas* atlas, Font* font, u32 glyph_index, u16 pixel_size,
                                            u16 weight, Array<Atlas_Upload>* uploads) {
    u64 key = glyph_atlas_key(font, glyph_index, pixel_size, weight);
    if (const Glyph_Atlas_Entry* found = glyph_atlas_find(atlas, key)) return found;

    set_weight(font, weight);
    set_font_size(font, pixel_size);
    Raster_Glyph raster = font_raster_glyph(font, glyph_index);
    Atlas_Placement placement = glyph_atlas_place(atlas, s32(raster.width), s32(raster.height));
    if (!placement.placed) {
        log_error("the atlas is full, glyph index % will not be rendered", glyph_index);
        return nullptr;
    }
    if (raster.bitmap.count > 0) {
        // The glyph slot is overwritten by the next load, so the bytes travel with the upload.
        u8* bytes = static_cast<u8*>(allocate(raster.bitmap.count, current_allocator()));
        memcpy(bytes, raster.bitmap.data, size_t(raster.bitmap.count));
        s32 row_length = raster.pitch < 0 ? -raster.pitch : raster.pitch;
        array_add(uploads, Atlas_Upload{placement.x, placement.y, s32(raster.width), s32(raster.height), row_length,
                                        bytes});
    }
    const f32 size = f32(GLYPH_ATLAS_SIZE);
    Glyph_Atlas_Entry entry;
    entry.bearing = {f32(raster.left), -f32(raster.top)};
    entry.size = {f32(raster.width), f32(raster.height)};
    entry.uv_min = {f32(placement.x) / size, f32(placement.y) / size};
    entry.uv_max = {f32(placement.x + s32(raster.width)) / size, f32(placement.y + s32(raster.height)) / size};
    glyph_atlas_insert(atlas, key, entry);
    return glyph_atlas_find(atlas, key);
}

Draw_List build_draw_list() {
    Tessary* t = current_tessary;
    Array<Node>& tree = t->node_tree;
    Draw_List list = {};

    // Counting sort by z: count per z, then turn the counts into start offsets.
    Array<u32> z_offsets = {};
    array_reserve(&z_offsets, tree.count > 0 ? tree.count : 1);
    s64 total = 0;
    for (const Node& node : tree) {
        if (node.kind == Kind::SCOPE) continue;
        if (node.z >= z_offsets.count) array_resize(&z_offsets, s64(node.z) + 1);
        u32 count = u32(1 + node.glyphs.array.count);
        z_offsets.data[node.z] += count;
        total += count;
    }
    if (total == 0) return list;
    Draw_Instance* instances = static_cast<Draw_Instance*>(allocate(total * s64(sizeof(Draw_Instance)), current_allocator()));
    u32 running = 0;
    for (u32& offset : z_offsets) {
        u32 count = offset;
        offset = running;
        running += count;
    }
    ASSERT(running == total);

    const f32 scale = f32(t->window->scale);
    for (const Node& node : tree) {
        if (node.kind == Kind::SCOPE) continue;
        instances[z_offsets.data[node.z]++] = node_instance(node);
        if (node.glyphs.array.count == 0) continue;

        const Complete_Style& style = node.style;
        ASSERT(style.font, "a text element needs a font");
        ASSERT(scale * style.font_size <= 65535.0f, "font sizes need to be packed to u16");
        u16 pixel_size = u16(floorf(scale * style.font_size + 0.5f));
        f32 f = f32(pixel_size) / f32(font_units_per_em(style.font)) / scale;
        for (const Glyph& glyph : node.glyphs.array) {
            const Glyph_Atlas_Entry* entry = atlas_entry(&t->glyph_atlas, style.font, u32(glyph.index), pixel_size,
                                                         style.font_weight, &list.uploads);
            Draw_Instance instance = {};
            instance.kind = Draw_Instance_Kind::GLYPH;
            instance.z = node.z;
            instance.color = style.color;
            instance.position = node.position;
            if (entry) {
                // Snapped to whole device pixels so each atlas texel lands on exactly one pixel.
                f32 x = floorf(scale * (glyph.position.x * f + node.position.x + entry->bearing.x / scale) + 0.5f);
                f32 y = floorf(scale * ((node.glyphs.ascent + glyph.position.y) * f + node.position.y +
                                        entry->bearing.y / scale) +
                               0.5f);
                instance.position = {x / scale, y / scale};
                instance.size = {entry->size.x / scale, entry->size.y / scale};
                instance.uv_min = entry->uv_min;
                instance.uv_max = entry->uv_max;
            }
            instances[z_offsets.data[node.z]++] = instance;
        }
    }
    list.instances = {total, instances};
    return list;
}

}  // namespace tessary
