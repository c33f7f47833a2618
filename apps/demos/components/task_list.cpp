/*
 * Task_List keeps a growing array of tasks, seeded once with four entries, and a 40-byte typing
 * buffer. Each frame it first appends the typed text as whole UTF-8 characters and handles
 * Backspace and Enter. It then draws a header with the done count, the input box with a blinking
 * caret, and one row per task. A left click on a row toggles it done; a right click marks it for
 * removal, which happens after every row is drawn.
 */
#include <cmath>

#include "components.h"

namespace demo {

// Continuation bytes have the form 10xxxxxx, which is 0x80 to 0xBF.
static bool is_continuation(u8 byte) { return (byte & 0xC0) == 0x80; }

// The byte count of the well-formed UTF-8 character at `at`, 0 when the bytes there are not
// one (a stray continuation, a cut sequence, an overlong form, a surrogate, past U+10FFFF).
static s64 utf8_character_length(String text, s64 at) {
    // The caller passes an `at` below text.count.
    u8 lead = u8(text.data[at]);
    if (lead < 0x80) return 1;
    // C0 and C1 would only start overlong forms, and leads above F4 would pass U+10FFFF, so those
    // get length 0.
    s64 length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || at + length > text.count) return 0;
    u8 second = u8(text.data[at + 1]);
    // The second byte's range depends on the lead: after E0 it starts at A0 and after F0 at 0x90,
    // which rules out overlong forms; after ED it ends at 9F, which rules out surrogates; after F4
    // it ends at 8F, which rules out values past U+10FFFF.
    u8 low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    u8 high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return 0;
    // The third and fourth bytes only need to be continuations.
    for (s64 i = 2; i < length; i += 1) {
        if (!is_continuation(u8(text.data[at + i]))) return 0;
    }
    return length;
}

Task task(String text) {
    Task t = {};
    // A 45-byte text is cut to 40 bytes; if byte 40 is a continuation, the count steps back to the
    // lead, for example to 39 when a two-byte character starts there.
    t.count = text.count < 40 ? text.count : 40;
    // Never half a character.
    while (t.count < text.count && t.count > 0 && is_continuation(u8(text.data[t.count]))) t.count -= 1;
    // The bytes past count stay zero from the initialiser.
    memcpy(t.text, text.data, size_t(t.count));
    return t;
}

// Only the first input_count bytes of this buffer hold text.
struct Task_Input {
    char bytes[40];
};

void Task_List() {
    Array<Task>* tasks = state<Array<Task>>();
    bool* seeded = state<bool>(false);
    Task_Input* input = state<Task_Input>();
    s64* input_count = state<s64>(0);
    f32* caret_time = state<f32>(0.0f);
    f64 dt = COMPONENT(use_delta_time);

    // Seeding happens on the first frame only, since the array lives in state.
    if (!*seeded) {
        for (const char* text : {"write log entry 004", "record a demo", "C bindings", "take over the world or nothing"}) {
            array_add(tasks, task(text));
        }
        *seeded = true;
    }

    *caret_time += f32(dt);
    // Whole characters only: malformed bytes are skipped, and a character that would cross
    // the 40-byte limit is dropped rather than cut.
    String typed = get_text_input();
    for (s64 i = 0; i < typed.count;) {
        s64 length = utf8_character_length(typed, i);
        // Malformed bytes are skipped one at a time, and so are control characters below 0x20,
        // such as a newline.
        if (length == 0 || u8(typed.data[i]) < 0x20) {
            i += 1;
            continue;
        }
        // With 39 bytes held, a two-byte character (41) is dropped, but a one-byte character later
        // in the same input still fits.
        if (*input_count + length <= 40) {
            memcpy(input->bytes + *input_count, typed.data + i, size_t(length));
            *input_count += length;
            *caret_time = 0;
        }
        i += length;
    }
    // Bytes are removed back to the character's lead byte, so a three-byte character takes three
    // steps.
    if (on_key_down(Key::BACKSPACE, true) && *input_count > 0) {
        // One character, with all its bytes.
        do {
            *input_count -= 1;
        } while (*input_count > 0 && is_continuation(u8(input->bytes[*input_count])));
        *caret_time = 0;
    }
    // task() copies the bytes, so the buffer can be emptied and reused at once.
    if (on_key_down(Key::ENTER) && *input_count > 0) {
        array_add(tasks, task({*input_count, input->bytes}));
        *input_count = 0;
    }
    s64 done_count = 0;
    // Each done flag adds 1 and each open one adds 0.
    for (const Task& t : *tasks) done_count += t.done;

    ELEMENT({.background = color(palette::card),
             .border_radius = 10,
             .width = fixed(380),
             .height = grow(1),
             .padding = all(16),
             .direction = Direction::VERTICAL}) {
        ELEMENT({.width = grow(1), .margin = bottom(12), .y_justification = Alignment::CENTER}) {
            text("tasks", {.color = palette::white, .font_size = 20});
            ELEMENT({.width = grow(1)}) {}
            text(format("% of % done", done_count, tasks->count), {.color = palette::muted});
        }

        ELEMENT({.background = color(palette::page),
                 .border_radius = 6,
                 .border_color = palette::gold,
                 .border_width = all(1),
                 .text_wrapping = Text_Wrapping::NONE,
                 .width = grow(1),
                 .padding = in_line(block(10), 12),
                 .margin = bottom(12),
                 .y_justification = Alignment::CENTER}) {
            if (*input_count > 0) text({*input_count, input->bytes}, {.color = palette::white});
            // Solid for half a second after every edit, then blinking with a period of one second.
            bool caret_visible = s64(std::floor(*caret_time * 2)) % 2 == 0;
            // The frame is set for the next half-second boundary: at 0.3 s it comes 0.2 s later,
            // and at 1.2 s it comes 0.3 s later.
            request_frame_after((std::floor(*caret_time * 2) + 1) / 2 - *caret_time);
            ELEMENT({.background = color(caret_visible ? palette::white : palette::page),
                     .width = fixed(2),
                     .height = fixed(18),
                     .margin = left(1)}) {}
            if (*input_count == 0) text("type a task and press enter", {.color = palette::muted});
        }

        // -1 means that no row was right-clicked this frame.
        s64 remove = -1;
        for (s64 i = 0; i < tasks->count; i += 1) {
            Task& t = (*tasks)[i];
            // Rows are keyed by position, so after a removal the rows below it take the keys of
            // their new positions.
            ELEMENT({.border_radius = 6,
                     .width = grow(1),
                     .padding = in_line(block(8), 10),
                     .margin = bottom(4),
                     .y_justification = Alignment::CENTER},
                    numbered_key("task-", i)) {
                if (is_mouse_inside()) {
                    get_node()->style.background =
                        color(is_mouse_held(Mouse_Button::LEFT) ? palette::hovered : palette::raised);
                }
                // Writes through the reference into the stored task, so the toggle lasts into
                // later frames.
                if (on_click(Mouse_Button::LEFT)) t.done = !t.done;
                if (on_click(Mouse_Button::RIGHT)) remove = i;
                ELEMENT({.background = color(t.done ? palette::gold : palette::card),
                         .border_radius = 4,
                         .border_color = t.done ? palette::gold : palette::muted,
                         .border_width = all(1),
                         .width = fixed(16),
                         .height = fixed(16),
                         .margin = right(10)}) {}
                text({t.count, t.text}, {.color = t.done ? palette::muted : palette::body});
            }
        }
        // The row was drawn this frame; it disappears in the next.
        if (remove != -1) array_remove_ordered(tasks, remove);

        // Growing spacer that pushes the hint line to the bottom of the panel.
        ELEMENT({.height = grow(1)}) {}
        text("click to complete, right click to remove", {.color = palette::muted});
    }
}

}  // namespace demo
