/*
 * Gives a FreeType library an allocator that keeps blocks FreeType frees and hands them out again.
 * Each block is preceded by a 16-byte header holding its capacity, rounded up to a multiple of 16.
 * `take_block` hands out the smallest recycled block that fits, or a fresh one from the heap.
 * `give_back_block` keeps small blocks while the list has room and releases the rest.
 * `resize_block` keeps a block whose capacity already suffices. The list lives behind the memory
 * record's user pointer, which `create_freetype_library` sets before the library is made.
 */
#include "tessary/text/freetype_memory.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <cstring>

namespace tessary {

// Every block starts with its capacity; 16 bytes keep what follows aligned as malloc's is.
static constexpr s64 HEADER = 16;

static s64 capacity_of(void* block) { return *static_cast<s64*>(static_cast<void*>(static_cast<u8*>(block) - HEADER)); }

static void* fresh_block(s64 size) {
    // Rounds up to a multiple of 16: a size of 20 gets capacity 32, and a size of 0 gets 0.
    s64 capacity = (size + HEADER - 1) & ~(HEADER - 1);
    u8* memory = static_cast<u8*>(allocate(capacity + HEADER, heap_allocator()));
    *reinterpret_cast<s64*>(memory) = capacity;
    return memory + HEADER;
}

// The procedures FreeType's memory record names: its only way to take an allocator.
static void* take_block(FT_Memory memory, long size) {
    Recycled_Blocks* recycled = static_cast<Recycled_Blocks*>(memory->user);
    s64 best = -1;
    for (s64 i = 0; i < recycled->count; i += 1) {
        s64 capacity = capacity_of(recycled->blocks[i]);
        // Best fit: the smallest capacity that still holds `size`, so large blocks are not spent
        // on small requests.
        if (capacity >= size && (best == -1 || capacity < capacity_of(recycled->blocks[best]))) best = i;
    }
    if (best == -1) return fresh_block(size);
    void* block = recycled->blocks[best];
    // Swap-remove: the last entry fills the taken slot, since the list's order carries no meaning.
    recycled->blocks[best] = recycled->blocks[--recycled->count];
    return block;
}

static void give_back_block(FT_Memory memory, void* block) {
    if (!block) return;
    Recycled_Blocks* recycled = static_cast<Recycled_Blocks*>(memory->user);
    if (recycled->count < RECYCLED_BLOCK_COUNT && capacity_of(block) <= RECYCLED_BLOCK_LIMIT) {
        recycled->blocks[recycled->count++] = block;
        return;
    }
    release(static_cast<u8*>(block) - HEADER, heap_allocator());
}

static void* resize_block(FT_Memory memory, long current_size, long new_size, void* block) {
    // Growing within the rounded capacity keeps the block; a block of 20 bytes grown to 30 stays,
    // because both fit 32.
    if (block && new_size <= capacity_of(block)) return block;
    void* fresh = take_block(memory, new_size);
    if (block) {
        // Copies no more than the smaller size, so a shrinking move never reads past the new
        // block's end.
        memcpy(fresh, block, size_t(current_size < new_size ? current_size : new_size));
        give_back_block(memory, block);
    }
    return fresh;
}

FT_LibraryRec_* create_freetype_library(Allocator allocator) {
    FT_Memory memory = allocate_zeroed<FT_MemoryRec_>(1, allocator);
    memory->user = allocate_zeroed<Recycled_Blocks>(1, allocator);
    memory->alloc = take_block;
    memory->free = give_back_block;
    memory->realloc = resize_block;
    FT_Library library = nullptr;
    FT_New_Library(memory, &library);
    FT_Add_Default_Modules(library);
    FT_Set_Default_Properties(library);
    return library;
}

}  // namespace tessary
