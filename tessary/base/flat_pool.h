// A flat pool: one private anonymous reservation, bump allocation, wholesale reset.
// The address range is reserved once and kept for the life of the process; resetting
// can hand the used pages back to the kernel while the range stays reserved.
#pragma once

#include "tessary/base/types.h"

namespace tessary {

struct Flat_Pool {
    s32 alignment = 8;
    u8* current_point = nullptr;
    u8* memory_base = nullptr;
    u8* uncommitted_page = nullptr;  // the highest address touched so far, rounded up to a page
    u8* address_limit = nullptr;
};

inline constexpr s64 FLAT_POOL_DEFAULT_RESERVATION = 64ll << 20;

// Reserves `bytes` of address space. Logs "In Flat_Pool, mmap failed with code %: %" and returns
// false when the kernel refuses; the pool then stays empty.
bool flat_pool_reserve(Flat_Pool* pool, s64 bytes);

// Bump allocation aligned to the pool's alignment; reserves the default 64 MiB on first use.
// Running out of the reservation is fatal: a pool never hands out memory it does not have.
void* flat_pool_allocate(Flat_Pool* pool, s64 size);

// Grows the most recent allocation in place when it is the last one, else copies.
void* flat_pool_resize(Flat_Pool* pool, void* memory, s64 old_size, s64 new_size);

// Moves the current point back to the base. With `release_pages` the used pages go back to the
// kernel (MADV_DONTNEED); without, they stay mapped for the next round.
void flat_pool_reset(Flat_Pool* pool, bool release_pages);

inline s64 flat_pool_used(const Flat_Pool* pool) { return pool->current_point - pool->memory_base; }

}  // namespace tessary
