#include "tessary/render/draw_list.h"

#include <cmath>

#include "tessary/text/glyph_atlas.h"
#include "tessary/wayland/window.h"

namespace tessary {

// Written field by field into its slot: a whole record built aside and copied over stalls on
// reading back its own narrow stores.
static void fill_node_instance(Draw_Instance* instance, const Node& node, u16 clip) {
    const Complete_Style& style = node.style;
    instance->position = node.position;
    instance->size = node.size;
    // Gradients are not drawn yet: their fill stays transparent.
    instance->color = style.background.kind == Background_Kind::COLOR ? pack_color(style.background.color) : Packed_Color{};
    instance->border_color = pack_color(style.border_color);
    u64 widths[2];
    static_assert(sizeof(style.border_width) == sizeof widths);
    memcpy(widths, &style.border_width, sizeof widths);
    if ((widths[0] | widths[1]) != 0) {  // most elements have no border
        instance->border_width[0] = pack_half(style.border_width.x.x);
        instance->border_width[1] = pack_half(style.border_width.x.y);
        instance->border_width[2] = pack_half(style.border_width.y.x);
        instance->border_width[3] = pack_half(style.border_width.y.y);
    } else {
        memset(instance->border_width, 0, sizeof instance->border_width);
    }
    f32 radius = style.border_radius;
    if (node.size.x < radius) radius = node.size.x;
    if (node.size.y < radius) radius = node.size.y;
    instance->border_radius = radius;
    instance->kind = Draw_Instance_Kind::NODE;
    instance->unused = 0;
    instance->clip = clip;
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

// std::floor for a value within the window's reach (a visible glyph's), without the call.
static f64 floor_near(f64 value) {
    f64 truncated = f64(s64(value));
    return truncated > value ? truncated - 1 : truncated;
}

static bool outside(const Node& node, Vector4 clip) {
    if (clip.x != clip.x) return false;
    return node.position.x + node.size.x <= clip.x || node.position.x >= clip.z ||
           node.position.y + node.size.y <= clip.y || node.position.y >= clip.w;
}

inline constexpr Vector4 SCROLL_THUMB_COLOR = {0.55f, 0.57f, 0.6f, 0.8f};

static Draw_Instance thumb_instance(Vector4 thumb, u16 clip) {
    Draw_Instance instance = {};
    instance.position = {thumb.x, thumb.y};
    instance.size = {thumb.z - thumb.x, thumb.w - thumb.y};
    instance.color = pack_color(SCROLL_THUMB_COLOR);
    f32 thickness = instance.size.x < instance.size.y ? instance.size.x : instance.size.y;
    instance.border_radius = thickness * 0.5f;
    instance.kind = Draw_Instance_Kind::NODE;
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
            s32 depth = 1 + (clip > 0 ? s32(list.clips.data[clip - 1].depth) : 0);
            array_add(&list.clips, Draw_Clip{padding_box(node), inner_radius(node), f32(clip), f32(depth), 0});
            if (depth > list.clip_depth) list.clip_depth = depth;
            children_clip[i] = s32(list.clips.count);
        }
        if (node.z >= z_offsets.count) array_resize(&z_offsets, s64(node.z) + 1);
        u32 count = u32(1 + glyphs_of(node).array.count);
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

    const f64 scale = t->window->scale;
    // What the window shows, in logical pixels: a glyph wholly outside it costs nothing.
    const Vector2 shown = {f32(t->window->width / scale), f32(t->window->height / scale)};
    Glyph_Atlas* atlas = &t->glyph_atlas;
    glyph_atlas_begin_frame(atlas);
    s64 missing = 0;
    for (s64 i = 0; i < tree.count; i += 1) {
        const Node& node = tree.data[i];
        if (node.kind == Kind::SCOPE || node_clip[i] < 0) continue;
        u16 clip = u16(node_clip[i]);
        fill_node_instance(&instances[z_offsets.data[node.z]++], node, clip);
        if (scrolls(node.style.overflow)) {
            const Scroll_State& state = *scroll_state_of(node);
            if (scroll_bars_shown(state, t->time)) {
                for (Direction d : {Direction::HORIZONTAL, Direction::VERTICAL}) {
                    Scroll_Bar bar = scroll_bar(node, state, d);
                    if (bar.exists) instances[--z_ends.data[node.z]] = thumb_instance(bar.thumb, u16(children_clip[i]));
                }
            }
        }
        if (glyphs_of(node).array.count == 0) continue;

        const Complete_Style& style = node.style;
        ASSERT(style.font, "a text element needs a font");
        Raster_Size raster = raster_size(style.font_size, scale);
        f64 f = logical_per_font_unit(style.font, style.font_size);
        // Where a glyph's ink can be, around its origin: the font's glyph box, and a pixel more
        // for hinting.
        Vector4 box = font_bounding_box(style.font);
        f32 ink_left = f32(box.x * f) - 1, ink_right = f32(box.z * f) + 1;
        f32 ink_top = f32(-box.w * f) - 1, ink_bottom = f32(-box.y * f) + 1;
        // Nor does one wholly outside the clips around the element.
        Vector4 seen = {0, 0, shown.x, shown.y};
        Vector4 cut = node.clipping_rectangle;
        if (cut.x == cut.x) {
            seen = {std::fmax(seen.x, cut.x), std::fmax(seen.y, cut.y), std::fmin(seen.z, cut.z), std::fmin(seen.w, cut.w)};
        }
        // Where a glyph's origin must be for some of its ink to show.
        const f64 origin_left = f64(seen.x) - f64(ink_right), origin_right = f64(seen.z) - f64(ink_left);
        const f64 origin_top = f64(seen.y) - f64(ink_bottom), origin_bottom = f64(seen.w) - f64(ink_top);
        const Packed_Color glyph_color = pack_color(style.color);
        const Glyphs& glyphs = glyphs_of(node);
        // Where the atlas held the text's glyphs when it was last drawn at this size: good while
        // the atlas has emptied no page since. Otherwise found again, and kept for the next frame.
        u64 kept_for = glyph_atlas_key(style.font, 0, u16(raster.size), style.font_weight);
        Glyph_Placements* kept = raster.size > 0 ? glyph_placements(glyphs) : nullptr;
        if (kept && (kept->key != kept_for || kept->stamp != atlas->emptied + 1)) {
            for (s64 g = 0; g < glyphs.array.count; g += 1) kept->items[g].page = GLYPH_UNPLACED;
            kept->key = kept_for;
        }
        const u64 emptied = atlas->emptied;
        Glyph_Placement fresh;
        for (s64 g = 0; g < glyphs.array.count; g += 1) {
            const Glyph& glyph = glyphs.array.data[g];
            Draw_Instance& instance = instances[z_offsets.data[node.z]++];
            instance = {};
            instance.kind = Draw_Instance_Kind::GLYPH;
            instance.color = glyph_color;
            instance.clip = clip;
            instance.position = node.position;
            f64 x = node.position.x + glyph.position.x * f;
            f64 baseline = node.position.y + (glyphs.ascent + glyph.position.y) * f;
            bool visible = x > origin_left && x < origin_right && baseline > origin_top && baseline < origin_bottom;
            if (!visible || raster.size == 0) continue;
            // Read where it is kept: a copy on the stack would be read back before its stores land.
            const Glyph_Placement* placed = &fresh;
            Glyph_Placement* memo = kept ? &kept->items[g] : nullptr;
            if (memo && memo->page != GLYPH_UNPLACED && memo->glyph == u16(glyph.index)) {
                placed = memo;
                glyph_atlas_touch(atlas, memo->page);
            } else if (const Glyph_Atlas_Entry* entry =
                           atlas_entry(atlas, style.font, u32(glyph.index), raster.size, style.font_weight, &list.uploads)) {
                fresh.bearing = entry->bearing;
                fresh.size = entry->size;
                fresh.texels[0] = u16(entry->x);
                fresh.texels[1] = u16(entry->y);
                fresh.texels[2] = u16(entry->x + entry->width);
                fresh.texels[3] = u16(entry->y + entry->rows);
                fresh.glyph = u16(glyph.index);
                fresh.page = u16(glyph_atlas_page(*entry));
                if (memo) *memo = fresh;
            } else {
                missing += 1;
                continue;
            }
            // Snapped to whole device pixels so each atlas texel lands on exactly one pixel.
            f64 device_x = floor_near(scale * x + placed->bearing.x * raster.stretch + 0.5);
            f64 device_y = floor_near(scale * baseline + placed->bearing.y * raster.stretch + 0.5);
            instance.position = {f32(device_x / scale), f32(device_y / scale)};
            instance.size = {f32(placed->size.x * raster.stretch / scale), f32(placed->size.y * raster.stretch / scale)};
            memcpy(instance.texels, placed->texels, sizeof placed->texels);
        }
        // Kept placements of glyphs not drawn in this frame may sit on a page it emptied.
        if (kept) kept->stamp = atlas->emptied == emptied ? emptied + 1 : 0;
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
