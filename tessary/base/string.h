// Strings and views: a byte count and a pointer, never NUL-terminated.
#pragma once

#include <string_view>

#include "tessary/base/types.h"

namespace tessary {

struct String {
    s64 count = 0;
    const char* data = nullptr;

    constexpr String() = default;
    constexpr String(s64 count, const char* data) : count(count), data(data) {}
    constexpr String(const char* text);  // a NUL-terminated text, without its NUL
    constexpr String(std::string_view text) : count(s64(text.size())), data(text.data()) {}
    constexpr operator std::string_view() const { return {data, size_t(count)}; }
};

template <typename T>
struct View {
    s64 count;
    T* data;

    T& operator[](s64 index) const { return data[index]; }
    T* begin() const { return data; }
    T* end() const { return data + count; }
};

constexpr s64 c_string_length(const char* text) {
    s64 n = 0;
    while (text[n]) n += 1;
    return n;
}

constexpr String::String(const char* text) : count(c_string_length(text)), data(text) {}
constexpr String string(const char* text) { return {c_string_length(text), text}; }
constexpr String string(const char* data, s64 count) { return {count, data}; }

namespace literals {
constexpr String operator""_s(const char* text, size_t count) { return {s64(count), text}; }
}  // namespace literals

bool operator==(String a, String b);
inline bool operator!=(String a, String b) { return !(a == b); }

bool starts_with(String text, String prefix);
String trim(String text);  // spaces, tabs, carriage returns and line feeds at both ends
String slice(String text, s64 start, s64 count);

// A NUL-terminated copy in the temporary storage, for system calls that want one.
const char* temporary_c_string(String text);

// A copy of the bytes in the current allocator.
String copy_string(String text);

}  // namespace tessary
