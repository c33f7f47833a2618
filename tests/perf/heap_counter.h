// Counts the heap allocations of the whole process while armed: malloc, calloc, realloc, the
// aligned forms and operator new, with their sizes and the call stacks of the first few. The
// optimised build replaces the allocator's entry points (forwarding to glibc's own); the
// sanitizer build, where AddressSanitizer owns them, uses its allocation hooks instead.
#pragma once

#include <string>

#include "tessary/base/types.h"

namespace tessary::testing_support {

inline constexpr s64 RECORDED_ALLOCATIONS = 8;
inline constexpr s32 RECORDED_FRAMES = 24;

struct Heap_Allocation {
    u64 size;
    void* frames[RECORDED_FRAMES];
    s32 frame_count;
};

struct Heap_Count {
    s64 calls;
    s64 bytes;
    s64 recorded;
    Heap_Allocation first[RECORDED_ALLOCATIONS];
};

void arm_heap_counter();
Heap_Count disarm_heap_counter();

// The symbolised call stack of one allocation, a frame per line.
std::string stack_of(const Heap_Allocation& allocation);

// "n allocations, b bytes" and, for each recorded one, its size and symbolised call stack.
std::string describe(const Heap_Count& count);

}  // namespace tessary::testing_support
