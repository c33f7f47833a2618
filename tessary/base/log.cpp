/*
 * Writes text from a format with % placeholders through a Text_Sink, which either feeds a file
 * descriptor through a buffer, fills a fixed buffer and cuts, or only counts. Logging adds a
 * newline and goes to standard error for errors, standard output otherwise. format_arguments
 * measures the text before it allocates. fatal logs, then jumps to the failure trap or exits.
 * escape_for_terminal shows control bytes and malformed UTF-8 as \xNN.
 */
#include "tessary/base/log.h"

#include <unistd.h>

#include <charconv>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "tessary/base/allocator.h"

namespace tessary {

// Where formatted text goes: a file descriptor through a small buffer, a counter, or a buffer.
struct Text_Sink {
    int fd = -1;
    char* buffer = nullptr;
    s64 capacity = 0;
    s64 used = 0;
    // Counts every byte offered, including bytes cut from a full fixed buffer; format_arguments
    // uses it to size its second pass.
    s64 total = 0;
    // The last byte offered, which decides whether logging adds a newline.
    char last = 0;
};

static void flush(Text_Sink* sink) {
    if (sink->fd < 0) return;
    s64 done = 0;
    while (done < sink->used) {
        ssize_t n = write(sink->fd, sink->buffer + done, size_t(sink->used - done));
        // An error or a zero-byte write drops the rest of the buffer.
        if (n <= 0) break;
        done += n;
    }
    sink->used = 0;
}

static inline void put(Text_Sink* sink, const char* bytes, s64 count) {
    if (count <= 0) return;
    sink->total += count;
    // Counted before any cut, so total holds the full length even when the buffer is full.
    sink->last = bytes[count - 1];
    // The usual case, a few bytes that fit, without the loop.
    if (sink->buffer && count <= sink->capacity - sink->used) {
        memcpy(sink->buffer + sink->used, bytes, size_t(count));
        sink->used += count;
        return;
    }
    while (count > 0) {
        if (sink->buffer == nullptr) return;  // counting only
        s64 room = sink->capacity - sink->used;
        if (room == 0) {
            if (sink->fd < 0) return;  // a fixed buffer is full: cut
            flush(sink);
            room = sink->capacity;
        }
        s64 n = count < room ? count : room;
        memcpy(sink->buffer + sink->used, bytes, size_t(n));
        sink->used += n;
        bytes += n;
        count -= n;
    }
}

static void put_argument(Text_Sink* sink, const Format_Arg& arg) {
    char text[64];
    std::to_chars_result r{text, {}};
    switch (arg.kind) {
        case Format_Arg::SIGNED: r = std::to_chars(text, text + sizeof text, arg.s); break;
        case Format_Arg::UNSIGNED: r = std::to_chars(text, text + sizeof text, arg.u); break;
        // to_chars without a precision writes the shortest form that reads back as the same value.
        case Format_Arg::FLOAT: r = std::to_chars(text, text + sizeof text, arg.f); break;
        case Format_Arg::BOOL: put(sink, arg.b ? "true" : "false", arg.b ? 4 : 5); return;
        case Format_Arg::STRING: put(sink, arg.text.data, arg.text.count); return;
        case Format_Arg::POINTER:
            text[0] = '0';
            text[1] = 'x';
            r = std::to_chars(text + 2, text + sizeof text, uintptr_t(arg.pointer), 16);
            break;
    }
    put(sink, text, r.ptr - text);
}

static void put_formatted(Text_Sink* sink, String format, const Format_Arg* args, s64 count) {
    s64 next = 0, run = 0;
    for (s64 i = 0; i < format.count; i += 1) {
        // A % with no argument left is written as itself; extra arguments are ignored.
        if (format.data[i] == '%' && next < count) {
            put(sink, format.data + run, i - run);
            put_argument(sink, args[next++]);
            run = i + 1;
        }
    }
    put(sink, format.data + run, format.count - run);
}

void log_arguments(Log_Level level, String format, const Format_Arg* args, s64 count) {
    char buffer[1024];
    // Errors go to descriptor 2 and every other level to 1. A message longer than the 1024-byte
    // buffer goes out in several writes.
    Text_Sink sink{level == Log_Level::ERROR ? 2 : 1, buffer, sizeof buffer};
    put_formatted(&sink, format, args, count);
    if (sink.last != '\n') put(&sink, "\n", 1);
    flush(&sink);
}

String format_arguments(String format, const Format_Arg* args, s64 count) {
    // Most texts are short: formatted once on the stack; a long one is written again where it goes.
    char buffer[256];
    Text_Sink first{-1, buffer, sizeof buffer};
    put_formatted(&first, format, args, count);
    if (first.total <= s64(sizeof buffer)) {
        char* memory = static_cast<char*>(allocate(first.total, current_allocator()));
        if (first.total > 0) memcpy(memory, buffer, size_t(first.total));
        return {first.total, memory};
    }
    // Take 300 bytes of output: the first pass keeps 256 but counts 300, so 300 bytes are
    // allocated and the text is formatted again.
    char* memory = static_cast<char*>(allocate(first.total, current_allocator()));
    Text_Sink sink{-1, memory, first.total};
    put_formatted(&sink, format, args, count);
    return {sink.used, memory};
}

String format_into(char* buffer, s64 size, String format, const Format_Arg* args, s64 count) {
    Text_Sink sink{-1, buffer, size};
    put_formatted(&sink, format, args, count);
    return {sink.used, buffer};
}

void fatal_arguments(String format, const Format_Arg* args, s64 count) {
    log_arguments(Log_Level::ERROR, format, args, count);
    // Value 1 tells a trap that a fatal exit happened; _exit skips atexit handlers and does not
    // flush stdio.
    if (context.failure_trap) std::longjmp(*context.failure_trap, 1);
    _exit(FATAL_EXIT_STATUS);
}

// The length of the UTF-8 character at the start of `bytes`, 0 when it is none or a C1 control.
static s64 printable_character_length(const u8* bytes, s64 count) {
    u8 first = bytes[0];
    // Lead bytes 0x80 to 0xC1 are continuation bytes or overlong starts and give length 0. Bytes
    // 0xF5 and up get 3 here and are rejected on the next line.
    s64 length = first >= 0xF0 && first <= 0xF4 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 ? 2 : 0;
    if (first >= 0xF5 || length == 0 || length > count) return 0;
    // Keeps the payload bits of the lead byte: 5 for a 2-byte character, 4 for a 3-byte one, 3 for
    // a 4-byte one.
    u32 code = first & (0x7F >> length);
    for (s64 i = 1; i < length; i += 1) {
        if ((bytes[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (bytes[i] & 0x3F);
    }
    bool shortest = (length == 2 && code >= 0x80) || (length == 3 && code >= 0x800) || (length == 4 && code >= 0x10000);
    bool valid = shortest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
    // C3 A9 decodes to 0xE9 and gives 2. C2 85 decodes to 0x85, a C1 control, and gives 0, so each
    // of its bytes is escaped on its own.
    return valid && !(code >= 0x80 && code <= 0x9F) ? length : 0;
}

// One character of `text` at `at` as it is written: itself, or \xNN for a single byte.
struct Escaped_Piece {
    const char* bytes;  // null: the escape
    s64 length;
    s64 consumed;
    char escape[4];
};

static Escaped_Piece escaped_piece(String text, s64 at) {
    static const char digits[] = "0123456789abcdef";
    u8 byte = u8(text.data[at]);
    Escaped_Piece piece = {text.data + at, 1, 1, {'\\', 'x', digits[byte >> 4], digits[byte & 15]}};
    // Printable ASCII passes through as is, except the backslash, which is escaped too so that it
    // reads differently from an escape.
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') return piece;
    s64 character = byte >= 0x80 ? printable_character_length(reinterpret_cast<const u8*>(text.data) + at, text.count - at) : 0;
    if (character > 0) {
        piece.length = piece.consumed = character;
    } else {
        piece.bytes = nullptr;
        piece.length = 4;
    }
    return piece;
}

String escape_for_terminal(String text, char* buffer, s64 size) {
    s64 total = 0;
    for (s64 at = 0; at < text.count;) {
        Escaped_Piece piece = escaped_piece(text, at);
        total += piece.length;
        // This first pass measures the escaped length, so the second pass knows whether to leave
        // room for the mark.
        at += piece.consumed;
    }
    // Text that does not fit keeps room for the "..." that marks the cut.
    s64 room = total <= size ? size : size - 3;
    s64 used = 0;
    for (s64 at = 0; at < text.count;) {
        Escaped_Piece piece = escaped_piece(text, at);
        if (used + piece.length > room) break;
        memcpy(buffer + used, piece.bytes ? piece.bytes : piece.escape, size_t(piece.length));
        used += piece.length;
        at += piece.consumed;
    }
    // With size 10 and 12 printable characters, room is 7: seven are copied and the mark fills the
    // last 3 bytes.
    if (total > size && size >= 3) {
        memcpy(buffer + used, "...", 3);
        used += 3;
    }
    return {used, buffer};
}

}  // namespace tessary
