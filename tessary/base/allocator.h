// Allocators and the thread context.
//
// An allocator is a plain record naming where memory comes from: the heap or a flat pool.
// Every thread has a context with its current allocator (pushed and popped in scopes), the
// temporary storage that is reset once per frame, the random source and the clock override.
#pragma once

#include <csetjmp>

#include "tessary/base/flat_pool.h"
#include "tessary/base/random.h"
#include "tessary/base/types.h"

namespace tessary {

enum class Allocator_Kind : u64 { NONE = 0, HEAP = 1, FLAT_POOL = 2 };

struct Allocator {
    Allocator_Kind kind;
    void* data;  // the Flat_Pool for FLAT_POOL
};

inline Allocator heap_allocator() { return {Allocator_Kind::HEAP, nullptr}; }
inline Allocator flat_pool_allocator(Flat_Pool* pool) { return {Allocator_Kind::FLAT_POOL, pool}; }
inline bool operator==(Allocator a, Allocator b) { return a.kind == b.kind && a.data == b.data; }

struct Thread_Context {
    Allocator allocator = heap_allocator();
    Flat_Pool temporary_storage;
    Random_State random;
    f64 clock_override = NaN;         // tests drive time through this; NaN means the real clock
    std::jmp_buf* failure_trap = nullptr;  // when set, fatal exits and assertions jump here instead
};

extern thread_local Thread_Context context;

void* allocate(s64 size, Allocator allocator);
void* reallocate(void* memory, s64 old_size, s64 new_size, Allocator allocator);
void release(void* memory, Allocator allocator);  // single blocks of a flat pool are not freed

inline Allocator current_allocator() { return context.allocator; }
inline Allocator temporary_allocator() { return flat_pool_allocator(&context.temporary_storage); }
void reset_temporary_storage();

template <typename T>
T* allocate_zeroed(s64 count, Allocator allocator);

// Makes `allocator` the current one until the end of the enclosing block.
struct Push_Allocator {
    Allocator previous;
    explicit Push_Allocator(Allocator allocator) : previous(context.allocator) { context.allocator = allocator; }
    ~Push_Allocator() { context.allocator = previous; }
    Push_Allocator(const Push_Allocator&) = delete;
    Push_Allocator& operator=(const Push_Allocator&) = delete;
};

}  // namespace tessary

#include <cstring>

namespace tessary {
template <typename T>
T* allocate_zeroed(s64 count, Allocator allocator) {
    T* memory = static_cast<T*>(allocate(count * s64(sizeof(T)), allocator));
    memset(static_cast<void*>(memory), 0, size_t(count) * sizeof(T));
    return memory;
}
}  // namespace tessary
