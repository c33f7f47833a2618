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

static bool outside(const Node& node, Vector4 clip) {
    if (clip.x != clip.x) return false;
    return node.position.x + node.size.x <= clip.x || node.position.x >= clip.z ||
           node.position.y + node.size.y <= clip.y || node.position.y >= clip.w;
}

inline constexpr Vector4 SCROLL_THUMB_COLOR = {0.55f, 0.57f, 0.6f, 0.8f};

static Draw_Instance thumb_instance(Vector4 thumb, u16 z, u16 clip) {
    Draw_Instance instance = {};
    instance.position = {thumb.x, thumb.y};
    instance.size = {thumb.z - thumb.x, thumb.w - thumb.y};
    instance.color = SCROLL_THUMB_COLOR;
    f32 thickness = instance.size.x < instance.size.y ? instance.size.x : instance.size.y;
    instance.border_radius = thickness * 0.5f;
    instance.kind = Draw_Instance_Kind::NODE;
    instance.z = z;
    instance.clip = clip;
    return instance;
}

Draw_List build_draw_list() {
    Tessary* t = current_tessary;
    Array<Node>& tree = t->node_tree;
    Draw_List list = {};
    if (tree.count == 0) return list;

    // Per element: 1 + the clip entry around it (0 for none), or -1 when it lies wholly outside
    // its clip and adds nothing; and the entry its children are cut by. Parents come first.
    s32* node_clip = static_cast<s32*>(allocate(tree.count * s64(sizeof(s32)), current_allocator()));
    s32* children_clip = static_cast<s32*>(allocate(tree.count * s64(sizeof(s32)), current_allocator()));

    // Counting sort by z: count per z, then turn the counts into start offsets. Scroll bars go
    // last within their z, above the content they scroll.
    Array<u32> z_offsets = {};
    array_reserve(&z_offsets, tree.count);
    s64 total = 0;
    for (s64 i = 0; i < tree.count; i += 1) {
        const Node& node = tree.data[i];
        if (node.kind == Kind::SCOPE) continue;
        s32 clip = node.parent == -1 ? 0 : children_clip[node.parent];
        children_clip[i] = clip;
        if (outside(node, node.clipping_rectangle)) {
            node_clip[i] = -1;
            continue;
        }
        node_clip[i] = clip;
        // Past the table's capacity a clipping element's children are cut by the clips around it only.
        if (clips(node.style.overflow) && list.clips.count < CLIP_CAPACITY) {
            array_add(&list.clips, Draw_Clip{padding_box(node), inner_radius(node), f32(clip), {0, 0}});
            children_clip[i] = s32(list.clips.count);
        }
        if (node.z >= z_offsets.count) array_resize(&z_offsets, s64(node.z) + 1);
        u32 count = u32(1 + node.glyphs.array.count);
        if (scrolls(node.style.overflow)) {
            const Scroll_State& state = *scroll_state_of(node);
            if (scroll_bars_shown(state, t->time)) {
                for (Direction d : {Direction::HORIZONTAL, Direction::VERTICAL}) {
                    if (scroll_bar(node, state, d).exists) count += 1;
                }
            }
        }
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
    // Where each z ends; the bars fill their z from its end backwards.
    Array<u32> z_ends = {};
    array_resize(&z_ends, z_offsets.count);
    for (s64 z = 0; z < z_offsets.count; z += 1) z_ends.data[z] = z + 1 < z_offsets.count ? z_offsets.data[z + 1] : running;

    const f32 scale = f32(t->window->scale);
    for (s64 i = 0; i < tree.count; i += 1) {
        const Node& node = tree.data[i];
        if (node.kind == Kind::SCOPE || node_clip[i] < 0) continue;
        u16 clip = u16(node_clip[i]);
        Draw_Instance box = node_instance(node);
        box.clip = clip;
        instances[z_offsets.data[node.z]++] = box;
        if (scrolls(node.style.overflow)) {
            const Scroll_State& state = *scroll_state_of(node);
            if (scroll_bars_shown(state, t->time)) {
                for (Direction d : {Direction::HORIZONTAL, Direction::VERTICAL}) {
                    Scroll_Bar bar = scroll_bar(node, state, d);
                    if (bar.exists) instances[--z_ends.data[node.z]] = thumb_instance(bar.thumb, node.z, u16(children_clip[i]));
                }
            }
        }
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
            instance.clip = clip;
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
