/*
 * Builds an assertion report in a stack buffer and logs it, writes a stack trace to standard
 * error, then jumps to the thread's failure trap or aborts.
 */
#include "tessary/base/assert.h"

#include <execinfo.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdlib>

#include "tessary/base/allocator.h"

namespace tessary {

void assertion_failed(const char* file, int line, String format, const Format_Arg* args, s64 count) {
    char buffer[2048];
    Format_Arg where[2] = {format_arg(file), format_arg(line)};
    // A report longer than the 2048-byte buffer is cut at its end, because format_into stops
    // writing when the buffer is full.
    String location = format_into(buffer, sizeof buffer, string("%:%: Assertion failed"), where, 2);
    s64 used = location.count;
    if (format.data) {
        used += format_into(buffer + used, s64(sizeof buffer) - used, string(": "), nullptr, 0).count;
        used += format_into(buffer + used, s64(sizeof buffer) - used, format, args, count).count;
    } else {
        used += format_into(buffer + used, s64(sizeof buffer) - used, string("!"), nullptr, 0).count;
    }
    log_error(String{used, buffer});

    void* frames[64];
    int depth = backtrace(frames, 64);
    if (depth > 0) {
        backtrace_symbols_fd(frames, depth, 2);
    } else {
        log_error("Exiting.");
    }
    // Jump value 2 tells a trap that an assertion fired; fatal exits jump with 1.
    if (context.failure_trap) std::longjmp(*context.failure_trap, 2);
    abort();
}

}  // namespace tessary
