#include "tessary/render/damage.h"

#include <cmath>
#include <stdlib.h>

#include "tessary/render/draw_list.h"

namespace tessary {

Damage_Mode damage_mode_from_environment() {
    const char* value = getenv("TESSARY_DAMAGE");
    String name = value ? string(value) : String();
    if (name.count == 0 || name == "tracked") return Damage_Mode::TRACKED;
    if (name == "full") return Damage_Mode::FULL;
    if (name == "check") return Damage_Mode::CHECK;
    fatal("unknown damage mode TESSARY_DAMAGE=%, expected tracked, full or check\n", name);
}

struct Pixel_Bounds {
    f64 left, top, right, bottom;
};

static u64 mix(u64 hash, u64 value) {
    hash = (hash ^ value) * 0x9E3779B97F4A7C15ull;
    return hash ^ (hash >> 31);
}

static u64 hash_words(const void* data, s64 bytes, u64 hash) {
    const u8* at = static_cast<const u8*>(data);
    for (s64 i = 0; i + 4 <= bytes; i += 4) {
        u32 word;
        memcpy(&word, at + i, 4);
        hash = mix(hash, word);
    }
    return hash;
}

bool draws_nothing(const Draw_Instance& instance) {
    if (instance.kind == Draw_Instance_Kind::GLYPH) return !(instance.size.x > 0 && instance.size.y > 0);
    const u16* w = instance.border_width;
    bool no_width = ((w[0] | w[1] | w[2] | w[3]) & 0x7FFF) == 0;  // -0 is none too
    return instance.color.a == 0 && (instance.border_color.a == 0 || no_width);
}

// The glyph's texels were written this frame: an atlas place evicted and refilled keeps its
// texture coordinates but not its pixels.
static bool reads_uploaded_texels(const Draw_Instance& glyph, const Draw_List& list) {
    s32 left = glyph.texels[0], top = glyph.texels[1], right = glyph.texels[2], bottom = glyph.texels[3];
    for (const Atlas_Upload& upload : list.uploads) {
        if (left < upload.x + upload.width && right > upload.x && top < upload.y + upload.rows && bottom > upload.y) {
            return true;
        }
    }
    return false;
}

// The quad covers the pixels whose centres it holds; a pixel more each side is cheap care.
static Pixel_Bounds pixel_bounds(const Draw_Instance& instance, f64 scale) {
    return {std::floor(f64(instance.position.x) * scale) - 1, std::floor(f64(instance.position.y) * scale) - 1,
            std::ceil(f64(instance.position.x + instance.size.x) * scale) + 1,
            std::ceil(f64(instance.position.y + instance.size.y) * scale) + 1};
}

bool reaches(const Draw_Instance& instance, View<Damage_Rectangle> rectangles, f64 scale) {
    Pixel_Bounds b = pixel_bounds(instance, scale);
    for (const Damage_Rectangle& r : rectangles) {
        if (b.left < r.x + r.width && b.right > r.x && b.top < r.y + r.height && b.bottom > r.y) return true;
    }
    return false;
}

static void resize_tiles(Damage_Tracker* damage, s32 width, s32 height) {
    damage->width = width;
    damage->height = height;
    s32 side = DAMAGE_TILE_SIDE;
    while ((width + side - 1) / side > DAMAGE_GRID_SIDE || (height + side - 1) / side > DAMAGE_GRID_SIDE) side *= 2;
    damage->tile_side = side;
    damage->columns = (width + side - 1) / side;
    damage->rows = (height + side - 1) / side;
}

// Tile rectangles: columns [x0, x1) and rows [y0, y1).
struct Tile_Box {
    s32 x0, y0, x1, y1;
};

static s64 area(Tile_Box box) { return s64(box.x1 - box.x0) * (box.y1 - box.y0); }

static Tile_Box united(Tile_Box a, Tile_Box b) {
    return {a.x0 < b.x0 ? a.x0 : b.x0, a.y0 < b.y0 ? a.y0 : b.y0, a.x1 > b.x1 ? a.x1 : b.x1, a.y1 > b.y1 ? a.y1 : b.y1};
}

// Boxes gathered before the merging; a run past them joins the box it wastes least with.
inline constexpr s64 DAMAGE_BOXES_MERGED = 128;
// Merging two boxes whose union covers at most this many pixels more than they do saves a draw
// for less than it costs to raster the extra pixels.
inline constexpr s64 DAMAGE_WASTE_FOR_FREE = 32 * 32;

// The stale tiles of one buffer as a few boxes: runs of a row, stacked while the rows below
// have the same run, then the boxes that waste least merged until few enough are left.
static void collect_boxes(Damage_Tracker* damage, u8 bit) {
    Tile_Box boxes[DAMAGE_BOXES_MERGED];
    s64 count = 0;
    for (s32 row = 0; row < damage->rows; row += 1) {
        u8* stale = damage->stale + s64(row) * damage->columns;
        for (s32 column = 0; column < damage->columns;) {
            if (!(stale[column] & bit)) {
                column += 1;
                continue;
            }
            s32 start = column;
            while (column < damage->columns && (stale[column] & bit)) {
                stale[column] &= u8(~bit);
                column += 1;
            }
            Tile_Box run = {start, row, column, row + 1};
            bool stacked = false;
            for (s64 i = count - 1; i >= 0 && !stacked; i -= 1) {
                Tile_Box& box = boxes[i];
                if (box.y1 == row && box.x0 == run.x0 && box.x1 == run.x1) {
                    box.y1 = row + 1;
                    stacked = true;
                }
            }
            if (stacked) continue;
            if (count < DAMAGE_BOXES_MERGED) {
                boxes[count++] = run;
                continue;
            }
            s64 best = 0, best_waste = INT64_MAX;
            for (s64 i = 0; i < count; i += 1) {
                s64 waste = area(united(boxes[i], run)) - area(boxes[i]) - area(run);
                if (waste < best_waste) best = i, best_waste = waste;
            }
            boxes[best] = united(boxes[best], run);
        }
    }
    const s64 tile_pixels = s64(damage->tile_side) * damage->tile_side;
    // Boxes may overlap (a merged box reaches over others): their waste is negative.
    while (count > 1) {
        s64 best_waste = INT64_MAX, best_i = 0, best_j = 0;
        for (s64 i = 0; i < count; i += 1) {
            for (s64 j = i + 1; j < count; j += 1) {
                s64 waste = area(united(boxes[i], boxes[j])) - area(boxes[i]) - area(boxes[j]);
                if (waste < best_waste) {
                    best_waste = waste;
                    best_i = i;
                    best_j = j;
                }
            }
        }
        if (count <= DAMAGE_RECTANGLES && best_waste * tile_pixels > DAMAGE_WASTE_FOR_FREE) break;
        boxes[best_i] = united(boxes[best_i], boxes[best_j]);
        boxes[best_j] = boxes[count - 1];
        count -= 1;
    }
    ASSERT(count <= DAMAGE_RECTANGLES);
    damage->rectangle_count = count;
    for (s64 i = 0; i < count; i += 1) {
        s32 side = damage->tile_side;
        s32 x0 = boxes[i].x0 * side, y0 = boxes[i].y0 * side;
        s32 x1 = boxes[i].x1 * side, y1 = boxes[i].y1 * side;
        if (x1 > damage->width) x1 = damage->width;
        if (y1 > damage->height) y1 = damage->height;
        damage->rectangles[i] = {x0, y0, x1 - x0, y1 - y0};
    }
}

void find_damage(Damage_Tracker* damage, const Draw_List& list, s32 width, s32 height, f64 scale,
                 Vector4 clearing_color, s64 buffer_index, bool fresh_buffer) {
    ASSERT(buffer_index >= 0 && buffer_index < DAMAGE_BUFFERS);
    ASSERT(width > 0 && height > 0);
    const u8 bit = u8(1u << buffer_index);
    damage->frame += 1;
    bool resized = width != damage->width || height != damage->height;
    if (resized) resize_tiles(damage, width, height);
    const Vector4& c = damage->clearing_color;
    bool everything = resized || !damage->known || scale != damage->scale || damage->mode == Damage_Mode::FULL ||
                      c.x != clearing_color.x || c.y != clearing_color.y || c.z != clearing_color.z ||
                      c.w != clearing_color.w || list.uploads.count > DAMAGE_MAX_UPLOADS;
    damage->scale = scale;
    damage->clearing_color = clearing_color;

    // Each clip entry's hash covers the chain around it; entries come after their parents.
    u64* chains = static_cast<u64*>(allocate((list.clips.count + 1) * s64(sizeof(u64)), current_allocator()));
    chains[0] = 0;
    for (s64 i = 0; i < list.clips.count; i += 1) {
        const Draw_Clip& clip = list.clips.data[i];
        s64 parent = s64(clip.parent);
        u64 around = parent >= 0 && parent <= i ? chains[parent] : 0;
        chains[i + 1] = hash_words(&clip, offsetof(Draw_Clip, depth), mix(around, 0xC11Full));
    }

    const s64 tiles = s64(damage->columns) * damage->rows;
    const u8 all = u8((1u << DAMAGE_BUFFERS) - 1);
    u64* next = allocate_zeroed<u64>(tiles, current_allocator());
    const s32 tile = damage->tile_side;
    for (const Draw_Instance& instance : list.instances) {
        if (draws_nothing(instance)) continue;
        u64 hash = hash_words(&instance, offsetof(Draw_Instance, kind), instance.clip <= list.clips.count ? chains[instance.clip] : 1);
        hash = mix(hash, u64(instance.kind));
        // Its pixels change though the instance does not: the tiles are stale for every buffer,
        // while the hash stays what it will be next frame.
        bool refilled = instance.kind == Draw_Instance_Kind::GLYPH && list.uploads.count > 0 &&
                        reads_uploaded_texels(instance, list);
        auto [left, top, right, bottom] = pixel_bounds(instance, scale);
        if (!(left < width && top < height && right > 0 && bottom > 0)) continue;  // also NaN
        s32 x0 = left > 0 ? s32(left) / tile : 0, y0 = top > 0 ? s32(top) / tile : 0;
        s32 x1 = right < width ? (s32(right) - 1) / tile : damage->columns - 1;
        s32 y1 = bottom < height ? (s32(bottom) - 1) / tile : damage->rows - 1;
        for (s32 y = y0; y <= y1; y += 1) {
            u64* row = next + s64(y) * damage->columns;
            for (s32 x = x0; x <= x1; x += 1) row[x] = mix(row[x], hash);
            if (refilled) memset(damage->stale + s64(y) * damage->columns + x0, all, size_t(x1 - x0 + 1));
        }
    }

    u8* stale = damage->stale;
    u64* last = damage->hashes;
    for (s64 i = 0; i < tiles; i += 1) {
        if (everything || next[i] != last[i]) stale[i] = all;
        if (fresh_buffer) stale[i] |= bit;
    }
    memcpy(last, next, size_t(tiles) * sizeof(u64));
    damage->known = true;
    release(next, current_allocator());
    release(chains, current_allocator());
    collect_boxes(damage, bit);
}

}  // namespace tessary
