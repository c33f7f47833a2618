#include <cstring>

#include "tessary/core/tessary.h"
#include "tessary/text/shaping_context.h"

namespace tessary {

static u64 hash_of(const Font* font, Text_Wrapping wrapping, String text) {
    u64 hash = fnv1a(text.data, text.count);
    hash = fnv1a_u64(reinterpret_cast<u64>(font->shaping_font), hash);
    hash = fnv1a_u64((u64(font->weight) << 8) | u64(wrapping), hash);
    return hash | 1;  // 0 marks an empty slot
}

static bool same(const Shaped_Text& entry, u64 hash, const Font* font, Text_Wrapping wrapping, String text) {
    return entry.glyphs.hash == hash && entry.glyphs.length == text.count && entry.shaping_font == font->shaping_font &&
           entry.raster_face == font->raster_face && entry.weight == font->weight && entry.wrapping == wrapping &&
           (text.count == 0 || memcmp(entry.text, text.data, size_t(text.count)) == 0);
}

static const Shaped_Text* find_in(const Shaped_Text_Generation& generation, u64 hash, const Font* font,
                                  Text_Wrapping wrapping, String text) {
    if (!generation.slots) return nullptr;
    for (s64 i = s64(hash & u64(SHAPED_TEXT_SLOTS - 1));; i = (i + 1) & (SHAPED_TEXT_SLOTS - 1)) {
        const Shaped_Text& entry = generation.slots[i];
        if (entry.glyphs.hash == 0) return nullptr;
        if (same(entry, hash, font, wrapping, text)) return &entry;
    }
}

// The array as `array_add` would have grown it from empty: capacity 8, doubled as needed.
template <typename T>
static Array<T> copy_grown(const Array<T>& from) {
    Array<T> to = {};
    if (from.count == 0) return to;
    s64 capacity = 8;
    while (capacity < from.count) capacity *= 2;
    array_reserve(&to, capacity);
    memcpy(static_cast<void*>(to.data), from.data, size_t(from.count) * sizeof(T));
    to.count = from.count;
    return to;
}

// The record exactly as shaping afresh returns it: arrays in the current allocator, the
// reserved fields zero.
static Glyphs handed_out(const Glyphs& cached) {
    Glyphs glyphs = cached;
    glyphs.hash = 0;
    glyphs.length = 0;
    glyphs.array = copy_grown(cached.array);
    glyphs.pre_break_indices = copy_grown(cached.pre_break_indices);
    return glyphs;
}

static bool open_generation(Shaped_Text_Generation* generation) {
    if (generation->slots) return true;
    if (!flat_pool_reserve(&generation->pool, SHAPED_TEXT_GENERATION_BYTES)) return false;
    generation->slots = allocate_zeroed<Shaped_Text>(SHAPED_TEXT_SLOTS, flat_pool_allocator(&generation->pool));
    return true;
}

static void drop_generation(Shaped_Text_Generation* generation) {
    flat_pool_reset(&generation->pool, true);
    generation->slots = nullptr;
    generation->count = 0;
}

template <typename T>
static Array<T> copy_exact(const Array<T>& from, Flat_Pool* pool) {
    Array<T> to = {};
    if (from.count == 0) return to;
    to.count = to.allocated = from.count;
    to.data = static_cast<T*>(flat_pool_allocate(pool, from.count * s64(sizeof(T))));
    memcpy(static_cast<void*>(to.data), from.data, size_t(from.count) * sizeof(T));
    return to;
}

void remember_shaped_text(Shaped_Text_Cache* cache, const Font* font, Text_Wrapping wrapping, String text,
                          const Glyphs& glyphs) {
    // Alignment of the three copies included.
    s64 bytes = text.count + glyphs.array.count * s64(sizeof(Glyph)) +
                glyphs.pre_break_indices.count * s64(sizeof(s64)) + 24;
    s64 room = SHAPED_TEXT_GENERATION_BYTES - SHAPED_TEXT_SLOTS * s64(sizeof(Shaped_Text));
    if (bytes > room) return;  // larger than a whole generation: shaped afresh every time

    Shaped_Text_Generation* generation = &cache->generations[cache->current];
    if (!open_generation(generation)) return;
    if (generation->count + 1 > SHAPED_TEXT_ENTRIES || flat_pool_used(&generation->pool) + bytes > SHAPED_TEXT_GENERATION_BYTES) {
        cache->current = 1 - cache->current;
        generation = &cache->generations[cache->current];
        drop_generation(generation);
        if (!open_generation(generation)) return;
    }

    u64 hash = hash_of(font, wrapping, text);
    s64 i = s64(hash & u64(SHAPED_TEXT_SLOTS - 1));
    while (generation->slots[i].glyphs.hash != 0) i = (i + 1) & (SHAPED_TEXT_SLOTS - 1);
    Shaped_Text& entry = generation->slots[i];
    char* copy = static_cast<char*>(flat_pool_allocate(&generation->pool, text.count));
    if (text.count > 0) memcpy(copy, text.data, size_t(text.count));
    entry.glyphs = glyphs;
    entry.glyphs.hash = hash;
    entry.glyphs.length = s32(text.count);
    entry.glyphs.array = copy_exact(glyphs.array, &generation->pool);
    entry.glyphs.pre_break_indices = copy_exact(glyphs.pre_break_indices, &generation->pool);
    entry.text = copy;
    entry.shaping_font = font->shaping_font;
    entry.raster_face = font->raster_face;
    entry.weight = font->weight;
    entry.wrapping = wrapping;
    generation->count += 1;
}

Cached_Glyphs find_shaped_text(Shaped_Text_Cache* cache, const Font* font, Text_Wrapping wrapping, String text) {
    u64 hash = hash_of(font, wrapping, text);
    if (const Shaped_Text* entry = find_in(cache->generations[cache->current], hash, font, wrapping, text)) {
        return {handed_out(entry->glyphs), true};
    }
    if (const Shaped_Text* entry = find_in(cache->generations[1 - cache->current], hash, font, wrapping, text)) {
        // Moved up from the copy handed out: remembering may drop the generation it came from.
        Glyphs glyphs = handed_out(entry->glyphs);
        remember_shaped_text(cache, font, wrapping, text, glyphs);
        return {glyphs, true};
    }
    return {{}, false};
}

}  // namespace tessary
