// The script: one command per line from --script FILE or standard input, run in order. A
// command that waits (frames, time, the client's exit) holds the rest back; the loop keeps
// serving clients meanwhile. Empty lines and lines starting with # are skipped. A command that
// cannot be carried out ends the compositor with status 255 and names the line.
//
//     wait-frames N        until N refresh ticks have answered frame callbacks (a client that
//                          draws only on change asks for none while idle: the wait never ends)
//     sleep MS
//     motion X Y           surface coordinates of the top window; enter and leave as it crosses
//     button B press|release, click B X Y (B: left, right, middle)
//     axis AXIS VALUE SOURCE   one scroll movement (AXIS: vertical, horizontal; SOURCE: finger,
//                          continuous, wheel), positive towards the end of the content
//     axis-stop AXIS       the fingers lift from the touchpad
//     wheel AXIS STEPS     wheel notches, with their discrete steps
//     key NAME press|release, tap NAME, type TEXT
//     preedit [TEXT [BEGIN END]]   the input method composes TEXT (none: stops), its cursor at the
//                          bytes BEGIN to END when the last two words are numbers (else at its end)
//     commit-text TEXT (all after the command's one space), delete-surrounding BEFORE AFTER   it commits text, deletes bytes around the
//                          cursor; each goes to the focused client's enabled text inputs with a done
//     remove-capability keyboard|pointer   the device goes away (unplugged: no leave, no releases)
//     add-capability keyboard|pointer      and comes back
//     configure W H        a toplevel configure to every window (0 lets the client choose)
//     scale N, buffer-scale N, hide, show, close (any scale the protocol can carry, so that
//                          clients can be tried with absurd ones)
//     screenshot PATH      the top window's committed buffer, in its own pixels
//     expect-exit CODE     until the --run client exits; another status fails the script
//     sample-client        one line with the --run client's processor time and memory
//     fault KIND [ARG]     misbehave on purpose (faults.cpp)
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "tools/headless-compositor/headless.h"

namespace tessary {

void open_script(Headless* headless) {
    Script* script = &headless->script;
    script->fd = 0;
    if (headless->options.script_path.count > 0) {
        script->fd = open(temporary_c_string(headless->options.script_path), O_RDONLY | O_CLOEXEC);
        if (script->fd == -1) fatal("could not open the script %: %", headless->options.script_path, errno);
    }
}

template <typename... Args>
[[noreturn]] static void script_failed(Headless* headless, const char* message, Args... args) {
    Push_Allocator temporary(temporary_allocator());
    fatal("script line %: %", headless->script.line_number, format(message, args...));
}

static bool parse_s64(String word, s64* value) {
    auto result = std::from_chars(word.data, word.data + word.count, *value);
    return word.count > 0 && result.ec == std::errc() && result.ptr == word.data + word.count;
}

static bool parse_f64(String word, f64* value) {
    auto result = std::from_chars(word.data, word.data + word.count, *value);
    return word.count > 0 && result.ec == std::errc() && result.ptr == word.data + word.count;
}

// Splits at spaces and tabs into at most `capacity` words; the last takes the rest of the line.
static s64 split_words(String line, String* words, s64 capacity) {
    s64 count = 0, at = 0;
    while (count < capacity) {
        while (at < line.count && (line.data[at] == ' ' || line.data[at] == '\t')) at += 1;
        if (at >= line.count) break;
        s64 end = at;
        if (count == capacity - 1) {
            end = line.count;
        } else {
            while (end < line.count && line.data[end] != ' ' && line.data[end] != '\t') end += 1;
        }
        words[count++] = slice(line, at, end - at);
        at = end;
    }
    return count;
}

static s64 integer_argument(Headless* headless, String word, s64 low, s64 high) {
    s64 value;
    if (!parse_s64(word, &value) || value < low || value > high) {
        script_failed(headless, "% is not a number from % to %", word, low, high);
    }
    return value;
}

static f64 coordinate_argument(Headless* headless, String word) {
    f64 value;
    if (!parse_f64(word, &value) || value < -8000000 || value > 8000000) script_failed(headless, "% is not a coordinate", word);
    return value;
}

static u32 button_argument(Headless* headless, String word) {
    if (word == "left") return 0x110;
    if (word == "right") return 0x111;
    if (word == "middle") return 0x112;
    script_failed(headless, "unknown button %, expected left, right or middle", word);
}

static u32 axis_argument(Headless* headless, String word) {
    if (word == "vertical") return 0;
    if (word == "horizontal") return 1;
    script_failed(headless, "unknown axis %, expected vertical or horizontal", word);
}

static u32 source_argument(Headless* headless, String word) {
    if (word == "wheel") return 0;
    if (word == "finger") return 1;
    if (word == "continuous") return 2;
    script_failed(headless, "unknown axis source %, expected wheel, finger or continuous", word);
}

static Wl_Seat_Capability capability_argument(Headless* headless, String word) {
    if (word == "keyboard") return Wl_Seat_Capability::KEYBOARD;
    if (word == "pointer") return Wl_Seat_Capability::POINTER;
    script_failed(headless, "unknown capability %, expected keyboard or pointer", word);
}

static bool pressed_argument(Headless* headless, String word) {
    if (word == "press") return true;
    if (word == "release") return false;
    script_failed(headless, "expected press or release, got %", word);
}

static u32 key_argument(Headless* headless, String word) {
    s32 code = key_code_from_name(headless, word);
    if (code < 0) script_failed(headless, "the keymap has no key %", word);
    return u32(code);
}

// Decodes one UTF-8 sequence at `*at`; 0xFFFFFFFF for a malformed one.
static u32 next_codepoint(String text, s64* at) {
    u8 lead = u8(text.data[*at]);
    s64 length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || *at + length > text.count) {
        *at += 1;
        return 0xFFFFFFFF;
    }
    u32 codepoint = length == 1 ? lead : lead & (0x7F >> length);
    for (s64 i = 1; i < length; i += 1) codepoint = (codepoint << 6) | (u8(text.data[*at + i]) & 0x3F);
    *at += length;
    return codepoint;
}

// Longer text would not fit one message.
static constexpr s64 INPUT_METHOD_TEXT_LIMIT = 4000;

static void trace_input_method_unheard(Headless* headless) {
    if (headless->options.trace) log_info("script line %: no text input is enabled", headless->script.line_number);
}

static void execute(Headless* headless, String line) {
    Script* script = &headless->script;
    Headless_Options* options = &headless->options;
    String words[4];
    s64 count = split_words(line, words, 4);
    if (count == 0 || words[0].data[0] == '#') return;
    String command = words[0];
    auto expect = [&](s64 arguments) {
        if (count != arguments + 1) script_failed(headless, "% takes % argument(s)", command, arguments);
    };

    if (command == "wait-frames") {
        expect(1);
        script->frames_left = integer_argument(headless, words[1], 0, 1000000);
        script->wait = Script_Wait::FRAMES;
    } else if (command == "sleep") {
        expect(1);
        script->wake_at = seconds_since_start() + f64(integer_argument(headless, words[1], 0, 3600000)) / 1000.0;
        script->wait = Script_Wait::SLEEP;
    } else if (command == "motion") {
        expect(2);
        pointer_motion(headless, coordinate_argument(headless, words[1]), coordinate_argument(headless, words[2]));
    } else if (command == "button") {
        expect(2);
        pointer_button(headless, button_argument(headless, words[1]), pressed_argument(headless, words[2]));
    } else if (command == "click") {
        expect(3);
        u32 button = button_argument(headless, words[1]);
        pointer_motion(headless, coordinate_argument(headless, words[2]), coordinate_argument(headless, words[3]));
        pointer_button(headless, button, true);
        pointer_button(headless, button, false);
    } else if (command == "axis") {
        expect(3);
        u32 axis = axis_argument(headless, words[1]);
        f64 value = coordinate_argument(headless, words[2]);
        if (value < -10000 || value > 10000) script_failed(headless, "% is not an axis value from -10000 to 10000", words[2]);
        pointer_axis(headless, axis, value, source_argument(headless, words[3]));
    } else if (command == "axis-stop") {
        expect(1);
        pointer_axis_stop(headless, axis_argument(headless, words[1]));
    } else if (command == "wheel") {
        expect(2);
        u32 axis = axis_argument(headless, words[1]);
        pointer_wheel(headless, axis, s32(integer_argument(headless, words[2], -100, 100)));
    } else if (command == "key") {
        expect(2);
        keyboard_key(headless, key_argument(headless, words[1]), pressed_argument(headless, words[2]));
    } else if (command == "tap") {
        expect(1);
        u32 code = key_argument(headless, words[1]);
        keyboard_key(headless, code, true);
        keyboard_key(headless, code, false);
    } else if (command == "type") {
        String rest[2];
        if (split_words(line, rest, 2) != 2) script_failed(headless, "type takes a text");
        for (s64 at = 0; at < rest[1].count;) {
            s64 start = at;
            u32 codepoint = next_codepoint(rest[1], &at);
            if (codepoint == 0xFFFFFFFF || !type_character(headless, codepoint)) {
                script_failed(headless, "the keymap cannot type %", slice(rest[1], start, at - start));
            }
        }
    } else if (command == "preedit") {
        String rest[2];
        String text = split_words(line, rest, 2) == 2 ? rest[1] : String();
        s64 cursor_begin = text.count, cursor_end = text.count;
        String body = text;
        s64 numbers[2];
        bool numbered = true;
        for (s64 k = 1; k >= 0 && numbered; k -= 1) {
            s64 space = body.count - 1;
            while (space >= 0 && body.data[space] != ' ' && body.data[space] != '\t') space -= 1;
            numbered = space > 0 && parse_s64(slice(body, space + 1, body.count - space - 1), &numbers[k]);
            body = trim(slice(body, 0, space > 0 ? space : 0));
        }
        if (numbered && body.count > 0) {
            text = body;
            cursor_begin = numbers[0];
            cursor_end = numbers[1];
        }
        if (text.count > INPUT_METHOD_TEXT_LIMIT) script_failed(headless, "the text is longer than % bytes", INPUT_METHOD_TEXT_LIMIT);
        if (cursor_begin < INT32_MIN || cursor_begin > INT32_MAX || cursor_end < INT32_MIN || cursor_end > INT32_MAX) {
            script_failed(headless, "the cursor does not fit 32 bits");
        }
        if (!input_method_preedit(headless, text, s32(cursor_begin), s32(cursor_end))) {
            trace_input_method_unheard(headless);
        }
    } else if (command == "commit-text") {
        // Everything after the one space that ends the command, so that the text may start with spaces.
        if (count < 2) script_failed(headless, "commit-text takes a text");
        String text = slice(line, command.count + 1, line.count - command.count - 1);
        if (text.count > INPUT_METHOD_TEXT_LIMIT) script_failed(headless, "the text is longer than % bytes", INPUT_METHOD_TEXT_LIMIT);
        if (!input_method_commit(headless, text)) trace_input_method_unheard(headless);
    } else if (command == "delete-surrounding") {
        expect(2);
        u32 before = u32(integer_argument(headless, words[1], 0, 0xFFFFFFFF));
        u32 after = u32(integer_argument(headless, words[2], 0, 0xFFFFFFFF));
        if (!input_method_delete(headless, before, after)) trace_input_method_unheard(headless);
    } else if (command == "remove-capability" || command == "add-capability") {
        expect(1);
        set_seat_capability(headless, capability_argument(headless, words[1]), command == "add-capability");
    } else if (command == "configure") {
        expect(2);
        options->width = s32(integer_argument(headless, words[1], 0, 100000));
        options->height = s32(integer_argument(headless, words[2], 0, 100000));
        for (Surface* surface : headless->surfaces) {
            Xdg_Surface* xdg = surface->xdg;
            if (xdg && xdg->toplevel_id && xdg->initial_commit_seen) send_configure(headless, xdg, options->width, options->height);
        }
    } else if (command == "scale") {
        expect(1);
        options->scale = u32(integer_argument(headless, words[1], 0, 0xFFFFFFFF));
        for (Surface* surface : headless->surfaces) {
            if (!surface->fractional_scale_id) continue;
            send_event(headless, surface->client, surface->fractional_scale_id,
                       Wp_Fractional_Scale_V1_Event_Preferred_Scale{.scale = options->scale});
        }
    } else if (command == "buffer-scale") {
        expect(1);
        options->buffer_scale = s32(integer_argument(headless, words[1], INT32_MIN, INT32_MAX));
        for (Surface* surface : headless->surfaces) {
            if (surface->version < 6) continue;
            send_event(headless, surface->client, surface->id,
                       Wl_Surface_Event_Preferred_Buffer_Scale{.factor = options->buffer_scale});
        }
    } else if (command == "hide") {
        expect(0);
        headless->hidden = true;
    } else if (command == "show") {
        expect(0);
        headless->hidden = false;
    } else if (command == "close") {
        expect(0);
        for (Surface* surface : headless->surfaces) {
            if (surface->xdg && surface->xdg->toplevel_id) {
                send_event(headless, surface->client, surface->xdg->toplevel_id, Xdg_Toplevel_Event_Close{});
            }
        }
    } else if (command == "screenshot") {
        String rest[2];
        if (split_words(line, rest, 2) != 2) script_failed(headless, "screenshot takes a path");
        Surface* surface = top_surface(headless);
        for (Surface* other : headless->surfaces) {
            if (!surface && other->buffer) surface = other;
        }
        if (!surface || !surface->buffer) script_failed(headless, "no surface shows a buffer");
        if (!write_screenshot(headless, surface->buffer, rest[1])) script_failed(headless, "could not write the screenshot %", rest[1]);
    } else if (command == "sample-client") {
        expect(0);
        sample_client(headless);
    } else if (command == "fault") {
        if (count < 2 || count > 3) script_failed(headless, "fault takes a kind and at most one argument");
        if (!inject_fault(headless, words[1], count == 3 ? words[2] : String())) {
            script_failed(headless, "unknown fault % or bad argument", words[1]);
        }
    } else if (command == "expect-exit") {
        expect(1);
        if (options->program.count == 0) script_failed(headless, "expect-exit needs a client started with --run");
        script->expected_status = s32(integer_argument(headless, words[1], 0, 255));
        script->wait = Script_Wait::EXIT;
    } else {
        script_failed(headless, "unknown command %", command);
    }
}

// Whether the command in progress is still waiting.
static bool waiting(Headless* headless) {
    Script* script = &headless->script;
    switch (script->wait) {
        case Script_Wait::NONE: return false;
        case Script_Wait::FRAMES:
            if (script->frames_left <= 0) break;
            if (headless->child_exited) {
                script_failed(headless, "the client exited with status % while % frame(s) were awaited",
                              headless->child_status, script->frames_left);
            }
            return true;
        case Script_Wait::SLEEP:
            if (seconds_since_start() < script->wake_at) return true;
            break;
        case Script_Wait::EXIT:
            if (!headless->child_exited) return true;
            if (headless->child_status != script->expected_status) {
                script_failed(headless, "expected the client to exit with status %, it exited with %",
                              script->expected_status, headless->child_status);
            }
            break;
    }
    script->wait = Script_Wait::NONE;
    return false;
}

void run_script(Headless* headless, bool readable) {
    Script* script = &headless->script;
    while (!script->done && !waiting(headless)) {
        u8* newline = script->pending.count == 0
                          ? nullptr
                          : static_cast<u8*>(memchr(script->pending.data, '\n', size_t(script->pending.count)));
        if (!newline && !script->end_of_input) {
            if (!readable) return;
            readable = false;  // one read per readiness report: the next may block
            u8 chunk[4096];
            ssize_t n = read(script->fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) return;
            if (n <= 0) {
                script->end_of_input = true;
            } else {
                s64 at = script->pending.count;
                array_resize(&script->pending, at + n);
                memcpy(script->pending.data + at, chunk, size_t(n));
            }
            continue;
        }
        s64 length = newline ? newline - script->pending.data : script->pending.count;
        if (!newline && length == 0) {
            script->done = true;
            return;
        }
        script->line_number += 1;
        String line = trim(String(length, reinterpret_cast<const char*>(script->pending.data)));
        {
            Push_Allocator heap(heap_allocator());
            line = copy_string(line);  // the pending bytes move below
        }
        s64 consumed = newline ? length + 1 : length;
        memmove(script->pending.data, script->pending.data + consumed, size_t(script->pending.count - consumed));
        script->pending.count -= consumed;
        execute(headless, line);
        release(const_cast<char*>(line.data), heap_allocator());
    }
}

void script_frames_answered(Headless* headless, s64 count) {
    if (headless->script.wait == Script_Wait::FRAMES && count > 0) headless->script.frames_left -= 1;
}

f64 script_timeout(Headless* headless) {
    const Script* script = &headless->script;
    if (script->done || script->wait != Script_Wait::SLEEP) return -1;
    f64 left = script->wake_at - seconds_since_start();
    return left > 0 ? left : 0;
}

}  // namespace tessary
