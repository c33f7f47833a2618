// Assertions: on in every build. A failure writes the source location, ": Assertion failed",
// ": " and the message (or "!" without one), then a stack trace, and stops the program with
// SIGABRT (exit status 134 in a shell), so that a debugger stops right there.
#pragma once

#include "tessary/base/log.h"

namespace tessary {

[[noreturn]] void assertion_failed(const char* file, int line, String format, const Format_Arg* args, s64 count);

template <typename... Args>
[[noreturn]] void assertion_failed_message(const char* file, int line, const char* format, Args... args) {
    Format_Arg list[sizeof...(Args) + 1] = {format_arg(args)...};
    assertion_failed(file, line, string(format), list, sizeof...(Args));
}

template <typename... Args>
[[noreturn]] void assertion_failed_message(const char* file, int line, String format, Args... args) {
    Format_Arg list[sizeof...(Args) + 1] = {format_arg(args)...};
    assertion_failed(file, line, format, list, sizeof...(Args));
}

template <typename... Args>
[[noreturn]] void assertion_failed_with(const char* file, int line, Args... args) {
    if constexpr (sizeof...(Args) == 0) {
        assertion_failed(file, line, {0, nullptr}, nullptr, 0);
    } else {
        assertion_failed_message(file, line, args...);
    }
}

}  // namespace tessary

// ASSERT(condition) or ASSERT(condition, "message with % placeholders", arguments...)
#define ASSERT(condition, ...)                                                      \
    do {                                                                            \
        if (!(condition)) [[unlikely]]                                              \
            ::tessary::assertion_failed_with(__FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__); \
    } while (0)
