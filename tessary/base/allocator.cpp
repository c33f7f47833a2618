/*
 * Routes allocate, reallocate and release to the heap or a flat pool by the allocator's kind,
 * treating NONE as the heap. The per-thread context holds the current allocator and the temporary
 * pool that is reset once per frame.
 */
#include "tessary/base/allocator.h"

#include <cstdlib>
#include <cstring>

#include "tessary/base/log.h"

namespace tessary {

thread_local Thread_Context context;

void* allocate(s64 size, Allocator allocator) {
    switch (allocator.kind) {
        case Allocator_Kind::FLAT_POOL: return flat_pool_allocate(static_cast<Flat_Pool*>(allocator.data), size);
        case Allocator_Kind::NONE:
        case Allocator_Kind::HEAP: {
            // A size of zero or less still asks malloc for one byte, so the caller gets a pointer
            // it can release.
            void* memory = malloc(size_t(size > 0 ? size : 1));
            if (!memory) fatal("out of memory: % bytes requested", size);
            return memory;
        }
    }
    // Reached only for a kind outside the enum.
    return nullptr;
}

void* reallocate(void* memory, s64 old_size, s64 new_size, Allocator allocator) {
    switch (allocator.kind) {
        case Allocator_Kind::FLAT_POOL:
            return flat_pool_resize(static_cast<Flat_Pool*>(allocator.data), memory, old_size, new_size);
        case Allocator_Kind::NONE:
        case Allocator_Kind::HEAP: {
            void* fresh = realloc(memory, size_t(new_size > 0 ? new_size : 1));
            if (!fresh) fatal("out of memory: % bytes requested", new_size);
            return fresh;
        }
    }
    return nullptr;
}

void release(void* memory, Allocator allocator) {
    // Flat-pool blocks stay in place; their memory comes back only when the whole pool is reset.
    if (allocator.kind == Allocator_Kind::HEAP || allocator.kind == Allocator_Kind::NONE) free(memory);
}

void reset_temporary_storage() { flat_pool_reset(&context.temporary_storage, false); }

}  // namespace tessary
