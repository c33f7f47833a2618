#include "tessary/text/glyph_atlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace tessary {

u64 glyph_atlas_key(const Font* font, u32 glyph_index, u16 size, u16 weight) {
    return (u64(font->key) << 48) | (u64(glyph_index & 0xFFFF) << 32) | (u64(size) << 16) | u64(weight);
}

Raster_Glyph font_raster_glyph(Font* font, u32 glyph_index) {
    FT_Face face = font->raster_face;
    FT_Load_Glyph(face, glyph_index & 0xFFFF, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    s32 pitch = bitmap.pitch;
    s64 bytes = s64(bitmap.rows) * (pitch < 0 ? -pitch : pitch);
    Raster_Glyph glyph;
    glyph.bitmap = bitmap.buffer && bytes > 0 ? View<const u8>{bytes, bitmap.buffer} : View<const u8>{0, nullptr};
    glyph.left = face->glyph->bitmap_left;
    glyph.top = face->glyph->bitmap_top;
    glyph.width = bitmap.width;
    glyph.height = bitmap.rows;
    glyph.pitch = pitch;
    return glyph;
}

Atlas_Placement glyph_atlas_place(Glyph_Atlas* atlas, s32 width, s32 height) {
    // One texel of gap right of and below every glyph keeps nearest sampling from bleeding.
    if (atlas->cursor_x + width + 1 > GLYPH_ATLAS_SIZE) {
        atlas->cursor_x = 0;
        atlas->cursor_y += atlas->row_height + 1;
        atlas->row_height = 0;
    }
    if (atlas->cursor_y + height + 1 > GLYPH_ATLAS_SIZE) return {0, 0, false};
    Atlas_Placement placement{atlas->cursor_x, atlas->cursor_y, true};
    atlas->cursor_x += width + 1;
    if (height > atlas->row_height) atlas->row_height = height;
    return placement;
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
    s64 mask = table.capacity - 1;
    s64 i = s64(mix(key) & u64(mask));
    while (table.filled[i] && table.keys[i] != key) i = (i + 1) & mask;
    return i;
}

Glyph_Atlas_Entry* glyph_atlas_find(Glyph_Atlas* atlas, u64 key) {
    Glyph_Table& table = atlas->table;
    if (table.capacity == 0) return nullptr;
    s64 i = find_slot(table, key);
    return table.filled[i] ? &table.entries[i] : nullptr;
}

static void grow_table(Glyph_Table* table) {
    Glyph_Table old = *table;
    s64 capacity = old.capacity * 2 < 32 ? 32 : old.capacity * 2;
    Allocator allocator = old.allocator.kind == Allocator_Kind::NONE ? current_allocator() : old.allocator;
    table->allocator = allocator;
    table->capacity = capacity;
    table->keys = allocate_zeroed<u64>(capacity, allocator);
    table->entries = allocate_zeroed<Glyph_Atlas_Entry>(capacity, allocator);
    table->filled = allocate_zeroed<u8>(capacity, allocator);
    for (s64 i = 0; i < old.capacity; i += 1) {
        if (!old.filled[i]) continue;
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
    if ((table.count + 1) * 100 >= table.capacity * 70) grow_table(&table);
    s64 i = find_slot(table, key);
    if (!table.filled[i]) table.count += 1;
    table.filled[i] = 1;
    table.keys[i] = key;
    table.entries[i] = entry;
}

}  // namespace tessary
