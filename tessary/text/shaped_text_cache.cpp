/*
 * Caches shaped text across frames in two generations, each a flat pool holding a fixed slot table
 * and copies of the texts and glyph arrays. A lookup tries the current generation, then the
 * previous one; a hit in the previous generation is copied up into the current one. When the
 * current generation fills, the cache switches to the other generation and drops it, unless that
 * generation lent glyphs to this frame. Hits are lent rather than copied: the caller's Glyphs
 * point into the pool and carry a cache_entry. Through that entry, wrappings and glyph placements
 * of the same text are kept beside it in the same pool. Dropping a generation discards all of
 * these at once.
 */
#include <cstring>

#include "tessary/core/tessary.h"
#include "tessary/text/shaping_context.h"

namespace tessary {

// Eight bytes a step: byte by byte, hashing a long text cost more than the rest of a hit.
// Collisions only cost a comparison of the texts.
static constexpr u64 K = 0x9E3779B97F4A7C15ull;

static u64 mix(u64 hash, u64 word) {
    // XOR in the word, multiply by the odd constant, then fold the high bits down, so the low bits
    // that pick a slot depend on the whole word.
    hash = (hash ^ word) * K;
    return hash ^ (hash >> 29);
}

static u64 hash_bytes(const char* data, s64 count) {
    // Seeding with the length keeps apart texts that differ only by trailing zero bytes, which the
    // zero-padded tail would otherwise merge.
    u64 hash = FNV_OFFSET_BASIS ^ u64(count);
    s64 i = 0;
    for (; i + 8 <= count; i += 8) {
        u64 word;
        memcpy(&word, data + i, 8);
        hash = mix(hash, word);
    }
    u64 tail = 0;
    // The last one to seven bytes, zero-padded. An empty text, or one whose length is a multiple
    // of 8, mixes in a zero tail.
    if (i < count) memcpy(&tail, data + i, size_t(count - i));
    return mix(hash, tail);
}

static u64 hash_of(const Font* font, u16 weight, Text_Wrapping wrapping, String text) {
    u64 hash = hash_bytes(text.data, text.count);
    // The font is identified by its shaping font pointer, not by its contents.
    hash = mix(hash, reinterpret_cast<u64>(font->shaping_font));
    hash = mix(hash, (u64(weight) << 8) | u64(wrapping));
    return hash | 1;  // 0 marks an empty slot
}

static bool same(const Shaped_Text& entry, u64 hash, const Font* font, u16 weight, Text_Wrapping wrapping,
                 String text) {
    // The hash is compared first as a cheap rejection. The texts are compared last, and only when
    // the byte counts agree.
    return entry.glyphs.hash == hash && entry.glyphs.length == text.count && entry.shaping_font == font->shaping_font &&
           entry.raster_face == font->raster_face && entry.weight == weight && entry.wrapping == wrapping &&
           (text.count == 0 || memcmp(entry.text, text.data, size_t(text.count)) == 0);
}

static Shaped_Text* find_in(const Shaped_Text_Generation& generation, u64 hash, const Font* font, u16 weight,
                            Text_Wrapping wrapping, String text) {
    if (!generation.slots) return nullptr;
    // Probes from the hash's low bits, so SHAPED_TEXT_SLOTS has to be a power of two; the first
    // empty slot ends the search.
    for (s64 i = s64(hash & u64(SHAPED_TEXT_SLOTS - 1));; i = (i + 1) & (SHAPED_TEXT_SLOTS - 1)) {
        Shaped_Text& entry = generation.slots[i];
        if (entry.glyphs.hash == 0) return nullptr;
        if (same(entry, hash, font, weight, wrapping, text)) return &entry;
    }
}

// The entry's glyphs, lent: the arrays stay in the generation, marked as not the caller's to
// change (nothing allocated), and the generation is not dropped before the next frame.
static Glyphs lent(Shaped_Text_Generation* generation, const Shaped_Text& entry) {
    // Stores frame + 1 so that 0 can mean never lent; `lent_this_frame` compares the same way.
    generation->lent_in_frame = current_tessary->frame + 1;
    Glyphs glyphs = entry.glyphs;
    // Hash and length are the stored entry's lookup fields, and the caller's copy carries neither.
    glyphs.hash = 0;
    glyphs.length = 0;
    // The pool as allocator makes a `release` of them harmless.
    glyphs.array.allocated = 0;
    glyphs.array.allocator = flat_pool_allocator(&generation->pool);
    glyphs.pre_break_indices.allocated = 0;
    glyphs.pre_break_indices.allocator = glyphs.array.allocator;
    // This back-pointer is how `find_wrapping`, `keep_wrapping` and `glyph_placements` reach the
    // entry.
    glyphs.cache_entry = const_cast<Shaped_Text*>(&entry);
    return glyphs;
}

template <typename T>
static Array<T> copy_grown(const Array<T>& from) {
    Array<T> to = {};
    if (from.count == 0) return to;
    array_reserve(&to, from.count);
    memcpy(static_cast<void*>(to.data), from.data, size_t(from.count) * sizeof(T));
    to.count = from.count;
    return to;
}

// The record as shaping afresh returns it: arrays in the current allocator, the caller's.
static Glyphs copied(const Glyphs& cached) {
    Glyphs glyphs = cached;
    glyphs.hash = 0;
    glyphs.length = 0;
    glyphs.array = copy_grown(cached.array);
    glyphs.pre_break_indices = copy_grown(cached.pre_break_indices);
    // A copy has no entry, so no wrapping or placement is kept for it.
    glyphs.cache_entry = nullptr;
    return glyphs;
}

static bool lent_this_frame(const Shaped_Text_Generation& generation) {
    // True while the nodes built this frame may still read arrays lent from this generation.
    return generation.lent_in_frame == current_tessary->frame + 1;
}

static bool open_generation(Shaped_Text_Generation* generation) {
    if (generation->slots) return true;
    // If the pool cannot be reserved, nothing is cached, and callers keep their own glyphs.
    if (!flat_pool_reserve(&generation->pool, SHAPED_TEXT_GENERATION_BYTES)) return false;
    // The slot table is the first thing in the pool, which is why `remember` subtracts it from the
    // room left.
    generation->slots = allocate_zeroed<Shaped_Text>(SHAPED_TEXT_SLOTS, flat_pool_allocator(&generation->pool));
    return true;
}

static void drop_generation(Shaped_Text_Generation* generation) {
    // One reset frees every text, glyph array, wrapping and placement the generation held.
    flat_pool_reset(&generation->pool, true);
    generation->slots = nullptr;
    generation->count = 0;
    generation->lent_in_frame = 0;
}

template <typename T>
static Array<T> copy_exact(const Array<T>& from, Flat_Pool* pool) {
    Array<T> to = {};
    if (from.count == 0) return to;
    // The pool copy is sized to exactly count, with no spare room.
    to.count = to.allocated = from.count;
    to.data = static_cast<T*>(flat_pool_allocate(pool, from.count * s64(sizeof(T))));
    memcpy(static_cast<void*>(to.data), from.data, size_t(from.count) * sizeof(T));
    return to;
}

static Shaped_Text* remember(Shaped_Text_Cache* cache, const Font* font, u16 weight, Text_Wrapping wrapping,
                             String text, const Glyphs& glyphs) {
    // Alignment of the three copies included.
    s64 bytes = text.count + glyphs.array.count * s64(sizeof(Glyph)) +
                glyphs.pre_break_indices.count * s64(sizeof(s64)) + 24;
    // The pool's space after the slot table. A text needing more could not fit even in a freshly
    // dropped generation.
    s64 room = SHAPED_TEXT_GENERATION_BYTES - SHAPED_TEXT_SLOTS * s64(sizeof(Shaped_Text));
    if (bytes > room) return nullptr;  // larger than a whole generation: shaped afresh every time

    Shaped_Text_Generation* generation = &cache->generations[cache->current];
    if (!open_generation(generation)) return nullptr;
    // Full by entry count or by bytes: the cache switches generations instead of growing.
    if (generation->count + 1 > SHAPED_TEXT_ENTRIES || flat_pool_used(&generation->pool) + bytes > SHAPED_TEXT_GENERATION_BYTES) {
        // The frame's nodes still read what the other generation lent them.
        if (lent_this_frame(cache->generations[1 - cache->current])) return nullptr;
        // The old current generation becomes the previous one and keeps answering lookups until
        // the next switch drops it.
        cache->current = 1 - cache->current;
        generation = &cache->generations[cache->current];
        drop_generation(generation);
        if (!open_generation(generation)) return nullptr;
    }

    u64 hash = hash_of(font, weight, wrapping, text);
    s64 i = s64(hash & u64(SHAPED_TEXT_SLOTS - 1));
    while (generation->slots[i].glyphs.hash != 0) i = (i + 1) & (SHAPED_TEXT_SLOTS - 1);
    Shaped_Text& entry = generation->slots[i];
    // The text is copied because `same` compares against it long after the caller's string may be
    // gone.
    char* copy = static_cast<char*>(flat_pool_allocate(&generation->pool, text.count));
    if (text.count > 0) memcpy(copy, text.data, size_t(text.count));
    entry.glyphs = glyphs;
    // hash_of sets the low bit, so a stored hash is never 0 and marks the slot as filled.
    entry.glyphs.hash = hash;
    // The byte count that `same` compares against the text looked up.
    entry.glyphs.length = s32(text.count);
    entry.glyphs.array = copy_exact(glyphs.array, &generation->pool);
    entry.glyphs.pre_break_indices = copy_exact(glyphs.pre_break_indices, &generation->pool);
    entry.text = copy;
    entry.shaping_font = font->shaping_font;
    entry.raster_face = font->raster_face;
    entry.weight = weight;
    entry.wrapping = wrapping;
    // The stored record names no entry; `lent` sets one on each copy it hands out.
    entry.glyphs.cache_entry = nullptr;
    // Lets wrappings and placements be allocated later from this entry's own pool.
    entry.generation = generation;
    // Both are made on first use.
    entry.wrappings = nullptr;
    entry.placements = {};
    generation->count += 1;
    return &entry;
}

void remember_shaped_text(Shaped_Text_Cache* cache, const Font* font, u16 weight, Text_Wrapping wrapping,
                          String text, const Glyphs& glyphs) {
    // A text that could not be remembered simply stays uncached.
    remember(cache, font, weight, wrapping, text, glyphs);
}

Cached_Glyphs find_shaped_text(Shaped_Text_Cache* cache, const Font* font, u16 weight, Text_Wrapping wrapping,
                               String text) {
    u64 hash = hash_of(font, weight, wrapping, text);
    Shaped_Text_Generation* current = &cache->generations[cache->current];
    // A hit in the current generation is lent straight from the pool.
    if (const Shaped_Text* entry = find_in(*current, hash, font, weight, wrapping, text)) return {lent(current, *entry), true};
    Shaped_Text_Generation* previous = &cache->generations[1 - cache->current];
    if (const Shaped_Text* entry = find_in(*previous, hash, font, weight, wrapping, text)) {
        // Moved up, so that what is shown stays when the previous generation is dropped. From a
        // copy in the caller's memory: remembering may drop the generation the entry is in.
        Glyphs glyphs = copied(entry->glyphs);
        // The moved entry is in the current generation, even when remembering it caused a switch.
        if (const Shaped_Text* moved = remember(cache, font, weight, wrapping, text, glyphs)) {
            return {lent(&cache->generations[cache->current], *moved), true};
        }
        // Could not be moved: the caller gets the copy, which it owns and which has no cache
        // entry.
        return {glyphs, true};
    }
    return {{}, false};
}

static bool fits_kept(const Kept_Wrapping& kept, const Wrap_Key& key) {
    // used_in_frame 0 marks a slot never filled; scale, base and alignment have to match exactly.
    if (kept.used_in_frame == 0 || kept.key.scale != key.scale || kept.key.base.x != key.base.x ||
        kept.key.base.y != key.base.y || kept.key.alignment != key.alignment) {
        return false;
    }
    // Centred and right-aligned lines move with the width itself.
    if (key.alignment == Alignment::CENTER || key.alignment == Alignment::END) return kept.key.width == key.width;
    // Start-aligned lines wrap the same way for any width in the half-open range; fitting (120,
    // 180) serves fits 150, but not 180.
    return key.fits >= kept.fitting.x && key.fits < kept.fitting.y;
}

const Glyph* find_wrapping(const Glyphs& glyphs, const Wrap_Key& key, f32* height) {
    Shaped_Text* entry = glyphs.cache_entry;
    if (!entry || !entry->wrappings) return nullptr;
    for (s64 i = 0; i < WRAPPINGS_PER_TEXT; i += 1) {
        Kept_Wrapping& kept = entry->wrappings[i];
        if (!fits_kept(kept, key)) continue;
        // The stamp keeps `keep_wrapping` from replacing this wrapping this frame or the next.
        kept.used_in_frame = current_tessary->frame + 1;
        *height = kept.height;
        // The wrapped glyphs live in the generation's pool.
        return kept.glyphs;
    }
    return nullptr;
}

const Glyph* keep_wrapping(const Glyphs& glyphs, const Wrap_Key& key, Vector2 fitting, f32 height) {
    Shaped_Text* entry = glyphs.cache_entry;
    // Only lent glyphs carry an entry, and an empty text has nothing to keep.
    if (!entry || glyphs.array.count == 0) return nullptr;
    Flat_Pool* pool = &entry->generation->pool;
    s64 this_frame = current_tessary->frame + 1;
    if (!entry->wrappings) {
        // The 8 extra bytes allow for alignment. If the pool lacks room, the wrapping is simply
        // not kept.
        s64 bytes = WRAPPINGS_PER_TEXT * s64(sizeof(Kept_Wrapping)) + 8;
        if (flat_pool_used(pool) + bytes > SHAPED_TEXT_GENERATION_BYTES) return nullptr;
        entry->wrappings = allocate_zeroed<Kept_Wrapping>(WRAPPINGS_PER_TEXT, flat_pool_allocator(pool));
    }
    // The one used longest ago, and never one that this frame's nodes read. Nor one the last
    // frame used: a text at more widths than are kept would otherwise replace each wrapping
    // before its next use, and be wrapped again at every width in every frame.
    Kept_Wrapping* kept = nullptr;
    for (s64 i = 0; i < WRAPPINGS_PER_TEXT; i += 1) {
        Kept_Wrapping* candidate = &entry->wrappings[i];
        // With this frame's stamp at 10, slots stamped 9 or 10 are skipped, while one stamped 8,
        // or an unused slot at 0, can be taken.
        if (candidate->used_in_frame >= this_frame - 1) continue;
        if (!kept || candidate->used_in_frame < kept->used_in_frame) kept = candidate;
    }
    // Every slot is in recent use: nothing is kept, and the caller wraps again next time.
    if (!kept) return nullptr;
    // A slot's glyph storage is allocated from the pool the first time the slot is taken.
    if (!kept->glyphs) {
        s64 bytes = glyphs.array.count * s64(sizeof(Glyph)) + 8;
        if (flat_pool_used(pool) + bytes > SHAPED_TEXT_GENERATION_BYTES) return nullptr;
        kept->glyphs = static_cast<Glyph*>(flat_pool_allocate(pool, bytes - 8));
    }
    memcpy(static_cast<void*>(kept->glyphs), glyphs.array.data, size_t(glyphs.array.count) * sizeof(Glyph));
    kept->key = key;
    kept->fitting = fitting;
    kept->height = height;
    kept->used_in_frame = this_frame;
    return kept->glyphs;
}

Glyph_Placements* glyph_placements(const Glyphs& glyphs) {
    Shaped_Text* entry = glyphs.cache_entry;
    s64 count = glyphs.array.count;
    // The count has to match the entry's own array, so the placements belong to these glyphs.
    if (!entry || count == 0 || count != entry->glyphs.array.count) return nullptr;
    // The placements are allocated once per entry, on first request, from the entry's own pool.
    if (!entry->placements.items) {
        s64 bytes = count * s64(sizeof(Glyph_Placement)) + 8;
        Flat_Pool* pool = &entry->generation->pool;
        if (flat_pool_used(pool) + bytes > SHAPED_TEXT_GENERATION_BYTES) return nullptr;
        entry->placements.items = static_cast<Glyph_Placement*>(flat_pool_allocate(pool, bytes - 8));
        entry->placements.stamp = 0;
    }
    return &entry->placements;
}

Cached_Glyphs find_shaped_text(Shaped_Text_Cache* cache, const Font* font, Text_Wrapping wrapping, String text) {
    // Looks the text up at the font's current weight.
    return find_shaped_text(cache, font, font->weight, wrapping, text);
}

void remember_shaped_text(Shaped_Text_Cache* cache, const Font* font, Text_Wrapping wrapping, String text,
                          const Glyphs& glyphs) {
    remember_shaped_text(cache, font, font->weight, wrapping, text, glyphs);
}

}  // namespace tessary
