// The resizable array: count, data, allocated capacity and allocator, 40 bytes.
// It stays a trivially copyable record because component state copies it byte-wise
// between frames; every operation is a free procedure.
#pragma once

#include <cstring>
#include <type_traits>

#include "tessary/base/allocator.h"
#include "tessary/base/assert.h"
#include "tessary/base/types.h"

namespace tessary {

template <typename T>
struct Array {
    s64 count;
    T* data;
    s64 allocated;
    Allocator allocator;  // NONE until the first growth, which takes the current allocator

    // Returns a mutable reference even through a const Array, because const applies to the record
    // and not to the items it points at.
    T& operator[](s64 index) const {
        ASSERT(index >= 0 && index < count, "array index % out of range 0..%", index, count);
        return data[index];
    }
    T* begin() const { return data; }
    T* end() const { return data + count; }
};

// Count, data and capacity take 8 bytes each, and the allocator takes 16.
static_assert(sizeof(Array<int>) == 40);
static_assert(std::is_trivially_copyable_v<Array<int>>);

template <typename T>
void array_reserve(Array<T>* array, s64 capacity) {
    static_assert(std::is_trivially_copyable_v<T>, "arrays move their items byte-wise");
    if (capacity <= array->allocated) return;
    // An array first grown inside a Push_Allocator scope keeps that scope's allocator for every
    // later growth, even after the scope has ended.
    if (array->allocator.kind == Allocator_Kind::NONE) array->allocator = current_allocator();
    array->data = static_cast<T*>(reallocate(array->data, array->allocated * s64(sizeof(T)),
                                             capacity * s64(sizeof(T)), array->allocator));
    array->allocated = capacity;
}

template <typename T>
void array_grow_for(Array<T>* array, s64 needed) {
    if (needed <= array->allocated) return;
    // Capacity doubles with a floor of 8. Growing from 0 to hold 1 item reserves 8, from 8 to hold
    // 9 reserves 16, and a jump from 16 to 40 reserves exactly 40.
    s64 capacity = array->allocated * 2;
    if (capacity < 8) capacity = 8;
    if (capacity < needed) capacity = needed;
    array_reserve(array, capacity);
}

template <typename T>
T* array_add(Array<T>* array, const T& item) {
    array_grow_for(array, array->count + 1);
    array->data[array->count] = item;
    return &array->data[array->count++];
}

// Sets the count; new items are zeroed.
template <typename T>
void array_resize(Array<T>* array, s64 count) {
    array_grow_for(array, count);
    if (count > array->count) {
        memset(static_cast<void*>(array->data + array->count), 0, size_t(count - array->count) * sizeof(T));
    }
    // Shrinking only lowers the count; the capacity and the memory stay.
    array->count = count;
}

template <typename T>
void array_remove_ordered(Array<T>* array, s64 index) {
    ASSERT(index >= 0 && index < array->count);
    // Shifts every later item down by one, so order is kept at a cost that grows with the length
    // of the tail.
    memmove(static_cast<void*>(array->data + index), array->data + index + 1,
            size_t(array->count - index - 1) * sizeof(T));
    array->count -= 1;
}

template <typename T>
void array_remove_unordered(Array<T>* array, s64 index) {
    ASSERT(index >= 0 && index < array->count);
    // Fills the hole with the last item, so that item's index changes; removing the last item
    // copies it onto itself.
    array->data[index] = array->data[array->count - 1];
    array->count -= 1;
}

template <typename T>
T pop(Array<T>* array) {
    ASSERT(array->count > 0);
    return array->data[--array->count];
}

// The view shares the array's memory, so after a growth that reallocates, the view still points at
// the old block.
template <typename T>
View<T> view(const Array<T>& array) { return {array.count, array.data}; }

}  // namespace tessary
