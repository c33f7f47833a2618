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

// The atlas entry of a glyph at `size` (64ths of a pixel), rasterising and placing it on a
// miss; none when the atlas cannot take it in this frame.
static const Glyph_Atlas_Entry* atlas_entry(Glyph_Atlas* atlas, Font* font, u32 glyph_index, u32 size, u16 weight,
                                            Array<Atlas_Upload>* uploads) {
    u64 key = glyph_atlas_key(font, glyph_index, u16(size), weight);
    if (const Glyph_Atlas_Entry* found = glyph_atlas_use(atlas, key)) return found;

    set_weight(font, weight);
    set_font_size(font, size);
    Raster_Glyph raster = font_raster_glyph(font, glyph_index);
    // A glyph too large for a page (a tall stack of marks at the largest sizes) is rasterised
    // smaller and stretched back to its size when drawn.
    f32 stretch = 1;
    u32 largest = raster.width > raster.height ? raster.width : raster.height;
    if (largest >= u32(GLYPH_ATLAS_PAGE_SIDE)) {
        u32 smaller = u32(u64(size) * u32(GLYPH_ATLAS_PAGE_SIDE - 8) / largest);
        if (smaller == 0) return nullptr;
        set_font_size(font, smaller);
        raster = font_raster_glyph(font, glyph_index);
        stretch = f32(size) / f32(smaller);
    }
    Atlas_Placement placement = glyph_atlas_place(atlas, s32(raster.width), s32(raster.height));
    if (!placement.placed) return nullptr;
    if (raster.bitmap.count > 0) {
        // The glyph slot is overwritten by the next load, so the bytes travel with the upload.
        // The cell goes up whole, its gap included: nothing of a glyph evicted from the place shows.
        s32 width = s32(raster.width) + 1, rows = s32(raster.height) + 1;
        u8* cell = allocate_zeroed<u8>(s64(width) * rows, current_allocator());
        s64 pitch = raster.pitch < 0 ? -raster.pitch : raster.pitch;
        for (s64 row = 0; row < s64(raster.height); row += 1) {
            memcpy(cell + row * width, raster.bitmap.data + row * pitch, raster.width);
        }
        array_add(uploads, Atlas_Upload{placement.x, placement.y, width, rows, width, cell});
    }
    Glyph_Atlas_Entry entry;
    entry.bearing = {f32(raster.left) * stretch, -f32(raster.top) * stretch};
    entry.size = {f32(raster.width) * stretch, f32(raster.height) * stretch};
    entry.x = placement.x;
    entry.y = placement.y;
    entry.width = s32(raster.width);
    entry.rows = s32(raster.height);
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

    const f64 scale = t->window->scale;
    // What the window shows, in logical pixels: a glyph wholly outside it costs nothing.
    const Vector2 shown = {f32(t->window->width / scale), f32(t->window->height / scale)};
    Glyph_Atlas* atlas = &t->glyph_atlas;
    glyph_atlas_begin_frame(atlas);
    const f32 side = f32(atlas->side);
    s64 missing = 0;
    for (const Node& node : tree) {
        if (node.kind == Kind::SCOPE) continue;
        instances[z_offsets.data[node.z]++] = node_instance(node);
        if (node.glyphs.array.count == 0) continue;

        const Complete_Style& style = node.style;
        ASSERT(style.font, "a text element needs a font");
        Raster_Size raster = raster_size(style.font_size, scale);
        f64 f = logical_per_font_unit(style.font, style.font_size);
        // Where a glyph's ink can be, around its origin: the font's glyph box, and a pixel more
        // for hinting.
        Vector4 box = font_bounding_box(style.font);
        f32 ink_left = f32(box.x * f) - 1, ink_right = f32(box.z * f) + 1;
        f32 ink_top = f32(-box.w * f) - 1, ink_bottom = f32(-box.y * f) + 1;
        for (const Glyph& glyph : node.glyphs.array) {
            Draw_Instance instance = {};
            instance.kind = Draw_Instance_Kind::GLYPH;
            instance.z = node.z;
            instance.color = style.color;
            instance.position = node.position;
            f64 x = node.position.x + glyph.position.x * f;
            f64 baseline = node.position.y + (node.glyphs.ascent + glyph.position.y) * f;
            bool visible = raster.size > 0 && x + ink_right > 0 && x + ink_left < shown.x && baseline + ink_bottom > 0 &&
                           baseline + ink_top < shown.y;
            const Glyph_Atlas_Entry* entry =
                visible ? atlas_entry(atlas, style.font, u32(glyph.index), raster.size, style.font_weight, &list.uploads)
                        : nullptr;
            missing += visible && !entry;
            if (entry) {
                // Snapped to whole device pixels so each atlas texel lands on exactly one pixel.
                f64 device_x = std::floor(scale * x + entry->bearing.x * raster.stretch + 0.5);
                f64 device_y = std::floor(scale * baseline + entry->bearing.y * raster.stretch + 0.5);
                instance.position = {f32(device_x / scale), f32(device_y / scale)};
                instance.size = {f32(entry->size.x * raster.stretch / scale), f32(entry->size.y * raster.stretch / scale)};
                instance.uv_min = {f32(entry->x) / side, f32(entry->y) / side};
                instance.uv_max = {f32(entry->x + entry->width) / side, f32(entry->y + entry->rows) / side};
            }
            instances[z_offsets.data[node.z]++] = instance;
        }
    }
    // The atlas grew while the list was built; the texels of every entry stayed where they were.
    if (f32(atlas->side) != side) {
        f32 shrink = side / f32(atlas->side);
        for (s64 i = 0; i < total; i += 1) {
            if (instances[i].kind != Draw_Instance_Kind::GLYPH) continue;
            instances[i].uv_min = {instances[i].uv_min.x * shrink, instances[i].uv_min.y * shrink};
            instances[i].uv_max = {instances[i].uv_max.x * shrink, instances[i].uv_max.y * shrink};
        }
    }
    // Said once, until a frame has room for all its glyphs again.
    if (missing > 0 && !atlas->overfull) {
        log_error("the glyph atlas is full of this frame's glyphs, % of them are not drawn", missing);
    }
    atlas->overfull = missing > 0;
    list.atlas_side = atlas->side;
    list.instances = {total, instances};
    return list;
}

}  // namespace tessary
