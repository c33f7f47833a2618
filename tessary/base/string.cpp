/*
 * Compares, trims, slices and copies counted strings; comparison, trim and slice return views into
 * the caller's bytes, while the copy functions allocate, one adding a terminating NUL in temporary
 * storage.
 */
#include "tessary/base/string.h"

#include <cstring>

#include "tessary/base/allocator.h"

namespace tessary {

bool operator==(String a, String b) {
    if (a.count != b.count) return false;
    // Empty strings compare equal before memcmp, so a null data pointer is never handed to it.
    return a.count == 0 || memcmp(a.data, b.data, size_t(a.count)) == 0;
}

bool starts_with(String text, String prefix) {
    // The count check comes first, so the slice never reaches past the end of text.
    return text.count >= prefix.count && slice(text, 0, prefix.count) == prefix;
}

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

String trim(String text) {
    s64 start = 0, end = text.count;
    while (start < end && is_blank(text.data[start])) start += 1;
    while (end > start && is_blank(text.data[end - 1])) end -= 1;
    // All-blank text yields an empty view where the two scans met: "  " gives count 0 at data + 2.
    return {end - start, text.data + start};
}

// No bounds check: start and count must lie within text, and the result shares its bytes.
String slice(String text, s64 start, s64 count) { return {count, text.data + start}; }

const char* temporary_c_string(String text) {
    // One extra byte holds the terminating NUL.
    char* copy = static_cast<char*>(allocate(text.count + 1, temporary_allocator()));
    if (text.count) memcpy(copy, text.data, size_t(text.count));
    copy[text.count] = 0;
    return copy;
}

String copy_string(String text) {
    char* copy = static_cast<char*>(allocate(text.count, current_allocator()));
    if (text.count) memcpy(copy, text.data, size_t(text.count));
    return {text.count, copy};
}

}  // namespace tessary
