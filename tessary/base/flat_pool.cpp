/*
 * Each pool owns one anonymous mapping, reserved once. Allocation bumps current_point through it,
 * resize extends the newest block in place when it can, and reset rewinds to the base.
 * uncommitted_page records the highest address touched, rounded up to a page, which sets how far a
 * releasing reset hands pages back.
 */
#include "tessary/base/flat_pool.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tessary/base/log.h"

namespace tessary {

static s64 page_size() {
    static const s64 size = sysconf(_SC_PAGESIZE);
    return size;
}

static u8* align_up(u8* p, s64 alignment) {
    uintptr_t a = uintptr_t(alignment);
    // The mask works only for a power-of-two alignment: 0x1003 with alignment 8 gives 0x1008.
    return reinterpret_cast<u8*>((uintptr_t(p) + a - 1) & ~(a - 1));
}

bool flat_pool_reserve(Flat_Pool* pool, s64 bytes) {
    // Reserving a second time keeps the first mapping and ignores the new size.
    if (pool->memory_base) return true;
    void* memory = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) {
        int error = errno;
        log_error("In Flat_Pool, mmap failed with code %: %\n", error, strerror(error));
        return false;
    }
    if (pool->alignment <= 0) pool->alignment = 8;
    pool->memory_base = static_cast<u8*>(memory);
    pool->current_point = pool->memory_base;
    pool->uncommitted_page = pool->memory_base;
    pool->address_limit = pool->memory_base + bytes;
    return true;
}

void* flat_pool_allocate(Flat_Pool* pool, s64 size) {
    if (!pool->memory_base && !flat_pool_reserve(pool, FLAT_POOL_DEFAULT_RESERVATION)) {
        fatal("a flat pool could not reserve its memory, % bytes requested", size);
    }
    u8* start = align_up(pool->current_point, pool->alignment);
    if (size < 0 || start + size > pool->address_limit) {
        fatal("flat pool is full: % bytes used, % more requested", flat_pool_used(pool), size);
    }
    pool->current_point = start + size;
    if (pool->current_point > pool->uncommitted_page) {
        // With 4096-byte pages, moving the current point to base+5000 raises the mark to
        // base+8192.
        pool->uncommitted_page = align_up(pool->current_point, page_size());
    }
    return start;
}

void* flat_pool_resize(Flat_Pool* pool, void* memory, s64 old_size, s64 new_size) {
    u8* old = static_cast<u8*>(memory);
    // Grows in place only when this block ends at the current point; shrinking takes this path
    // too.
    if (old && old + old_size == pool->current_point && old + new_size <= pool->address_limit) {
        pool->current_point = old + new_size;
        if (pool->current_point > pool->uncommitted_page) {
            pool->uncommitted_page = align_up(pool->current_point, page_size());
        }
        return old;
    }
    void* fresh = flat_pool_allocate(pool, new_size);
    // The old block stays behind as dead space until the pool is reset.
    if (old && old_size > 0) memcpy(fresh, old, size_t(old_size < new_size ? old_size : new_size));
    return fresh;
}

void flat_pool_reset(Flat_Pool* pool, bool release_pages) {
    if (!pool->memory_base) return;
    if (release_pages && pool->uncommitted_page > pool->memory_base) {
        madvise(pool->memory_base, size_t(pool->uncommitted_page - pool->memory_base), MADV_DONTNEED);
        pool->uncommitted_page = pool->memory_base;
    }
    pool->current_point = pool->memory_base;
}

}  // namespace tessary
