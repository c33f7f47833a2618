// Logging, formatting and fatal exits.
//
// Messages use `%` as the placeholder for each argument, filled in order with the argument's
// text form: integers in decimal, floats in their shortest exact form, booleans as true/false,
// strings as they are. Errors go to standard error, everything else to standard output, and a
// line feed is appended when the message does not end in one.
#pragma once

#include <type_traits>

#include "tessary/base/string.h"
#include "tessary/base/types.h"

namespace tessary {

struct Format_Arg {
    enum Kind : u8 { SIGNED, UNSIGNED, FLOAT, BOOL, STRING, POINTER } kind;
    union {
        s64 s;
        u64 u;
        f64 f;
        bool b;
        String text;
        const void* pointer;
    };
};

inline Format_Arg format_arg(String v) { Format_Arg a{Format_Arg::STRING, {}}; a.text = v; return a; }
inline Format_Arg format_arg(const char* v) { return format_arg(string(v ? v : "(null)")); }
inline Format_Arg format_arg(char* v) { return format_arg(static_cast<const char*>(v)); }
inline Format_Arg format_arg(bool v) { Format_Arg a{Format_Arg::BOOL, {}}; a.b = v; return a; }
inline Format_Arg format_arg(const void* v) { Format_Arg a{Format_Arg::POINTER, {}}; a.pointer = v; return a; }
template <typename T>
    requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
Format_Arg format_arg(T v) {
    Format_Arg a{Format_Arg::SIGNED, {}};
    if constexpr (std::is_enum_v<T>) {
        return format_arg(static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        a.kind = Format_Arg::FLOAT;
        a.f = f64(v);
    } else if constexpr (std::is_signed_v<T>) {
        a.s = s64(v);
    } else {
        a.kind = Format_Arg::UNSIGNED;
        a.u = u64(v);
    }
    return a;
}

enum class Log_Level { INFO, ERROR };

void log_arguments(Log_Level level, String format, const Format_Arg* args, s64 count);
String format_arguments(String format, const Format_Arg* args, s64 count);  // current allocator
[[noreturn]] void fatal_arguments(String format, const Format_Arg* args, s64 count);

// Writes the text of the message into `buffer` (cut at its size) and returns the written part.
String format_into(char* buffer, s64 size, String format, const Format_Arg* args, s64 count);

// Text from outside (a compositor's error message) made safe for a terminal in `buffer`: control
// characters (C0, DEL, C1), bytes that start no UTF-8 character and backslashes are written as
// \xNN, and text beyond `size` bytes is cut with "...".
String escape_for_terminal(String text, char* buffer, s64 size);

template <typename... Args>
void log_info(String format, Args... args) {
    Format_Arg list[sizeof...(Args) + 1] = {format_arg(args)...};
    log_arguments(Log_Level::INFO, format, list, sizeof...(Args));
}

template <typename... Args>
void log_error(String format, Args... args) {
    Format_Arg list[sizeof...(Args) + 1] = {format_arg(args)...};
    log_arguments(Log_Level::ERROR, format, list, sizeof...(Args));
}

// The formatted text in the current allocator (during a frame: the frame pool).
template <typename... Args>
String format(String format, Args... args) {
    Format_Arg list[sizeof...(Args) + 1] = {format_arg(args)...};
    return format_arguments(format, list, sizeof...(Args));
}

// Logs the error and ends the process at once with status 255, without clean-up.
template <typename... Args>
[[noreturn]] void fatal(String format, Args... args) {
    Format_Arg list[sizeof...(Args) + 1] = {format_arg(args)...};
    fatal_arguments(format, list, sizeof...(Args));
}

template <typename... Args> void log_info(const char* f, Args... args) { log_info(string(f), args...); }
template <typename... Args> void log_error(const char* f, Args... args) { log_error(string(f), args...); }
template <typename... Args> String format(const char* f, Args... args) { return format(string(f), args...); }
template <typename... Args> [[noreturn]] void fatal(const char* f, Args... args) { fatal(string(f), args...); }

inline constexpr int FATAL_EXIT_STATUS = 255;

}  // namespace tessary
