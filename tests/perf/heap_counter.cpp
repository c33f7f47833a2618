#include "perf/heap_counter.h"

#include <execinfo.h>

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define TESSARY_HEAP_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARY_HEAP_HOOKS 1
#endif
#endif

#if TESSARY_HEAP_HOOKS
// From the sanitizer runtime; declared here because not every compiler ships its header.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
#endif

namespace tessary::testing_support {

static Heap_Count counted;
static bool armed = false;
// Taking a stack trace may allocate; what happens inside it is not the code under test.
static thread_local bool inside_counter = false;

static void note_allocation(u64 size) {
    if (!armed || inside_counter) return;
    inside_counter = true;
    counted.calls += 1;
    counted.bytes += s64(size);
    if (counted.recorded < RECORDED_ALLOCATIONS) {
        Heap_Allocation& a = counted.first[counted.recorded++];
        a.size = size;
        a.frame_count = backtrace(a.frames, RECORDED_FRAMES);
    }
    inside_counter = false;
}

#if TESSARY_HEAP_HOOKS
static void on_malloc(const volatile void*, size_t size) { note_allocation(size); }
static void on_free(const volatile void*) {}
#endif

void arm_heap_counter() {
#if TESSARY_HEAP_HOOKS
    static bool hooked = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    (void)hooked;
#endif
    // The unwinder loads and allocates on its first use; do that before counting.
    void* warm[4];
    backtrace(warm, 4);
    counted = {};
    armed = true;
}

Heap_Count disarm_heap_counter() {
    armed = false;
    return counted;
}

std::string stack_of(const Heap_Allocation& allocation) {
    std::string text;
    char** names = backtrace_symbols(allocation.frames, allocation.frame_count);
    // The first frame is the counter itself.
    for (s32 f = 1; f < allocation.frame_count; f += 1) text += std::string("    ") + (names ? names[f] : "?") + "\n";
    free(names);
    return text;
}

std::string describe(const Heap_Count& count) {
    std::string text = std::to_string(count.calls) + " allocations, " + std::to_string(count.bytes) + " bytes";
    for (s64 i = 0; i < count.recorded; i += 1) {
        text += "\n  " + std::to_string(count.first[i].size) + " bytes from:\n" + stack_of(count.first[i]);
    }
    return text;
}

}  // namespace tessary::testing_support

#if !TESSARY_HEAP_HOOKS
// glibc's allocator under its own names; everything below forwards to it, so memory from either
// side can be freed by the other, and free() itself needs no replacement.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* memory, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size) {
    tessary::testing_support::note_allocation(size);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    tessary::testing_support::note_allocation(count * size);
    return __libc_calloc(count, size);
}
void* realloc(void* memory, size_t size) {
    if (size > 0) tessary::testing_support::note_allocation(size);
    return __libc_realloc(memory, size);
}
void* memalign(size_t alignment, size_t size) {
    tessary::testing_support::note_allocation(size);
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** memory, size_t alignment, size_t size) {
    void* result = memalign(alignment, size);
    if (!result) return 12;  // ENOMEM
    *memory = result;
    return 0;
}
}

// operator new reaches malloc above; replacing it only keeps a failure from throwing into code
// built without exceptions.
void* operator new(size_t size) {
    void* memory = malloc(size ? size : 1);
    if (!memory) std::abort();
    return memory;
}
void* operator new[](size_t size) { return operator new(size); }
void operator delete(void* memory) noexcept { free(memory); }
void operator delete[](void* memory) noexcept { free(memory); }
void operator delete(void* memory, size_t) noexcept { free(memory); }
void operator delete[](void* memory, size_t) noexcept { free(memory); }
#endif
