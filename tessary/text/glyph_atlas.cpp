/*
 * Keeps the glyph atlas's lookup table and packs its cells into pages. Glyphs are found by a
 * 64-bit key in an open-addressed table whose capacity is a power of two, probed linearly from a
 * mixed home slot. Cells are packed in shelves, page by page. When no page has room, the least
 * recently drawn page not stamped this frame is emptied; failing that, the atlas doubles its side.
 * `page_of` maps a cell's corner back to its page, which lets emptying a page remove exactly the
 * table entries whose cells lie in it. The frame counter that `glyph_atlas_begin_frame` advances
 * is the stamp that protects pages from eviction.
 */
#include "tessary/text/glyph_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace tessary {

u64 glyph_atlas_key(const Font* font, u32 glyph_index, u16 size, u16 weight) {
    // Font key in the top 16 bits, then the glyph index cut to 16 bits, then size and weight; font
    // key 1, glyph 0x41, size 1024 (16 px) and weight 400 give 0x0001004104000190.
    return (u64(font->key) << 48) | (u64(glyph_index & 0xFFFF) << 32) | (u64(size) << 16) | u64(weight);
}

Raster_Glyph font_raster_glyph(Font* font, u32 glyph_index) {
    FT_Face face = font->raster_face;
    // The index is masked as in the key, so the glyph rendered is the one keyed. FT_LOAD_RENDER
    // leaves an anti-aliased bitmap in the face's glyph slot.
    FT_Load_Glyph(face, glyph_index & 0xFFFF, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    s32 pitch = bitmap.pitch;
    // Pitch is negative for bottom-up bitmaps, so its absolute value is the row length; 12 rows of
    // pitch -16 make 192 bytes.
    s64 bytes = s64(bitmap.rows) * (pitch < 0 ? -pitch : pitch);
    Raster_Glyph glyph;
    // A blank glyph such as a space has no buffer, and it gets an empty view rather than a count
    // with a null pointer.
    glyph.bitmap = bitmap.buffer && bytes > 0 ? View<const u8>{bytes, bitmap.buffer} : View<const u8>{0, nullptr};
    glyph.left = face->glyph->bitmap_left;
    glyph.top = face->glyph->bitmap_top;
    glyph.width = bitmap.width;
    glyph.height = bitmap.rows;
    glyph.pitch = pitch;
    return glyph;
}

// A finaliser that spreads every key bit over the whole word, so linear probing stays short.
static u64 mix(u64 key) {
    key ^= key >> 30;
    key *= 0xbf58476d1ce4e5b9ull;
    key ^= key >> 27;
    key *= 0x94d049bb133111ebull;
    key ^= key >> 31;
    return key;
}

static s64 find_slot(const Glyph_Table& table, u64 key) {
    // The capacity is 32 or a doubling of it, so the mask wraps probe indices around the end.
    s64 mask = table.capacity - 1;
    s64 i = s64(mix(key) & u64(mask));
    while (table.filled[i] && table.keys[i] != key) i = (i + 1) & mask;
    return i;
}

// Backward-shift deletion: the entries after the slot in its probe run move up into the hole
// unless their home lies between the hole and where they are, so every lookup still finds them.
static void remove_slot(Glyph_Table* table, s64 slot) {
    s64 mask = table->capacity - 1;
    s64 hole = slot;
    // The probe run ends at the first empty slot; entries past it cannot have been displaced
    // across it.
    for (s64 j = (hole + 1) & mask; table->filled[j]; j = (j + 1) & mask) {
        s64 home = s64(mix(table->keys[j]) & u64(mask));
        // Cyclic range test: the entry stays if its home lies in (hole, j], allowing for wrap.
        // With capacity 32, hole 30 and j 1, home 31 stays and home 29 moves.
        bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
        if (stays) continue;
        table->keys[hole] = table->keys[j];
        table->entries[hole] = table->entries[j];
        hole = j;
    }
    // The final hole, not necessarily the slot first removed, becomes empty.
    table->filled[hole] = 0;
    table->count -= 1;
}

Glyph_Atlas_Entry* glyph_atlas_find(Glyph_Atlas* atlas, u64 key) {
    Glyph_Table& table = atlas->table;
    // A table never grown has no arrays to probe.
    if (table.capacity == 0) return nullptr;
    s64 i = find_slot(table, key);
    return table.filled[i] ? &table.entries[i] : nullptr;
}

// ---- Pages ----------------------------------------------------------------------------------

static constexpr s32 PAGE = GLYPH_ATLAS_PAGE_SIDE;

// Page row times the grid width plus page column. A cell never crosses a page edge, so its corner
// names its page.
static s32 page_of(const Glyph_Atlas_Entry& entry) { return entry.y / PAGE * GLYPH_ATLAS_GRID + entry.x / PAGE; }

static bool page_exists(const Glyph_Atlas* atlas, s32 page) {
    // A page exists once both its column start and its row start lie inside the current side; the
    // rest wait for the side to grow.
    return page % GLYPH_ATLAS_GRID * PAGE < atlas->side && page / GLYPH_ATLAS_GRID * PAGE < atlas->side;
}

Glyph_Atlas_Entry* glyph_atlas_use(Glyph_Atlas* atlas, u64 key) {
    Glyph_Atlas_Entry* entry = glyph_atlas_find(atlas, key);
    // The frame stamp keeps `glyph_atlas_place` from emptying this page while this frame's
    // instances point into it.
    if (entry) atlas->pages[page_of(*entry)].last_used = atlas->frame;
    return entry;
}

void glyph_atlas_begin_frame(Glyph_Atlas* atlas) {
    // A zeroed atlas has side 0, so the first frame gives it its starting size.
    if (atlas->side == 0) atlas->side = GLYPH_ATLAS_FIRST_SIDE;
    // A new stamp each frame; only pages whose last_used equals it are protected.
    atlas->frame += 1;
}

// A cell in the page's current shelf, or in a new shelf below it; the page then counts as
// drawn in this frame.
static Atlas_Placement place_in(Glyph_Atlas* atlas, s32 index, s32 cell_width, s32 cell_height) {
    Atlas_Page& page = atlas->pages[index];
    s32 x = page.cursor_x, y = page.cursor_y, row_height = page.row_height;
    // Shelf packing: a cell too wide for the rest of the row starts a new shelf below the tallest
    // cell so far. With the cursor at x 250, row height 12 and a cell 10 wide, the cell goes to x
    // 0 and y plus 12.
    if (x + cell_width > PAGE) {
        x = 0;
        y += row_height;
        row_height = 0;
    }
    // Nothing is stored on failure, so the page can still take a cell that fits in its current
    // row.
    if (y + cell_height > PAGE) return {0, 0, false};
    page.cursor_x = x + cell_width;
    page.cursor_y = y;
    page.row_height = row_height > cell_height ? row_height : cell_height;
    page.last_used = atlas->frame;
    // The next placement tries this page first.
    atlas->open_page = index;
    // The page's origin in the texture plus the offset inside the page.
    return {index % GLYPH_ATLAS_GRID * PAGE + x, index / GLYPH_ATLAS_GRID * PAGE + y, true};
}

static Atlas_Placement place_in_any(Glyph_Atlas* atlas, s32 cell_width, s32 cell_height) {
    // The page last placed into is tried first, then every existing page from index 0.
    Atlas_Placement placement = place_in(atlas, atlas->open_page, cell_width, cell_height);
    for (s32 page = 0; !placement.placed && page < GLYPH_ATLAS_PAGES; page += 1) {
        if (page_exists(atlas, page)) placement = place_in(atlas, page, cell_width, cell_height);
    }
    return placement;
}

// Its glyphs leave the table. Their texels stay until new cells, each uploaded whole with its
// gap, cover them; nothing samples a texel outside a cell.
static void empty_page(Glyph_Atlas* atlas, s32 index) {
    Glyph_Table& table = atlas->table;
    for (s64 i = 0; i < table.capacity; i += 1) {
        // A removal moves a later entry into the slot, which is then looked at again.
        while (table.filled[i] && page_of(table.entries[i]) == index) remove_slot(&table, i);
    }
    // Clearing the record puts the shelf cursor back at 0,0 and last_used at 0, so the whole page
    // is free.
    atlas->pages[index] = {};
    // Counts emptyings, which lets the renderer tell whether entries it kept from earlier frames
    // can still be trusted.
    atlas->emptied += 1;
}

Atlas_Placement glyph_atlas_place(Glyph_Atlas* atlas, s32 width, s32 height) {
    // The cell includes the gap, so with 256-texel pages the widest bitmap that fits is 255
    // texels.
    s32 cell_width = width + 1, cell_height = height + 1;
    if (width < 0 || height < 0 || cell_width > PAGE || cell_height > PAGE) return {0, 0, false};
    if (atlas->side == 0) atlas->side = GLYPH_ATLAS_FIRST_SIDE;
    Atlas_Placement placement = place_in_any(atlas, cell_width, cell_height);
    if (placement.placed) return placement;

    s32 oldest = -1;
    for (s32 page = 0; page < GLYPH_ATLAS_PAGES; page += 1) {
        // Pages stamped this frame are skipped. Among the rest the smallest stamp wins, and ties
        // go to the lowest index.
        if (!page_exists(atlas, page) || atlas->pages[page].last_used >= atlas->frame) continue;
        if (oldest == -1 || atlas->pages[page].last_used < atlas->pages[oldest].last_used) oldest = page;
    }
    if (oldest != -1) {
        empty_page(atlas, oldest);
        // An emptied page has its cursor at 0,0, so a cell that passed the size check always fits.
        return place_in(atlas, oldest, cell_width, cell_height);
    }
    // Every page holds glyphs of this frame.
    if (atlas->side >= GLYPH_ATLAS_MAX_SIDE) return {0, 0, false};
    // Page indices follow the fixed GLYPH_ATLAS_GRID, so existing cells keep their positions and
    // the doubling only opens new pages to the right and below.
    atlas->side *= 2;
    return place_in_any(atlas, cell_width, cell_height);
}

static void grow_table(Glyph_Table* table) {
    Glyph_Table old = *table;
    // Starts at 32 and doubles, which keeps the capacity a power of two for the mask.
    s64 capacity = old.capacity * 2 < 32 ? 32 : old.capacity * 2;
    // A zeroed table has no allocator yet. It takes the current one and keeps it for later growth
    // and releases.
    Allocator allocator = old.allocator.kind == Allocator_Kind::NONE ? current_allocator() : old.allocator;
    table->allocator = allocator;
    table->capacity = capacity;
    table->keys = allocate_zeroed<u64>(capacity, allocator);
    table->entries = allocate_zeroed<Glyph_Atlas_Entry>(capacity, allocator);
    table->filled = allocate_zeroed<u8>(capacity, allocator);
    for (s64 i = 0; i < old.capacity; i += 1) {
        if (!old.filled[i]) continue;
        // Each entry is probed again, because its home depends on the new mask.
        s64 j = find_slot(*table, old.keys[i]);
        table->filled[j] = 1;
        table->keys[j] = old.keys[i];
        table->entries[j] = old.entries[i];
    }
    release(old.keys, allocator);
    release(old.entries, allocator);
    release(old.filled, allocator);
}

void glyph_atlas_insert(Glyph_Atlas* atlas, u64 key, const Glyph_Atlas_Entry& entry) {
    Glyph_Table& table = atlas->table;
    // Grows before the load reaches 70%. An empty table grows on its first insert; at capacity 32,
    // inserting with 22 entries present grows first (2300 ≥ 2240).
    if ((table.count + 1) * 100 >= table.capacity * 70) grow_table(&table);
    s64 i = find_slot(table, key);
    // A key already present is overwritten without being counted twice.
    if (!table.filled[i]) table.count += 1;
    table.filled[i] = 1;
    table.keys[i] = key;
    table.entries[i] = entry;
}

}  // namespace tessary
