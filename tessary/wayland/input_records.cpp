#include "tessary/wayland/window.h"

namespace tessary {

void init_keyboard_state(Keyboard_State* state) {
    state->events = {0, state->events_buffer};
    state->events_dropped = false;
}

void add_key_event(Keyboard_State* state, Key_Event key_event) {
    if (state->events.count >= KEY_EVENTS_PER_FRAME) {
        // A long pause (a hidden window draws no frames) can bring more repeats than a frame holds.
        if (!state->events_dropped) {
            log_error("more than % key events arrived in one frame, dropping the rest of this frame's",
                      KEY_EVENTS_PER_FRAME);
        }
        state->events_dropped = true;
        return;
    }
    state->events.data[state->events.count++] = key_event;
}

void append_text(String source, String* destination, char* buffer, s64 buffer_size) {
    if (source.count == 0) return;  // an empty text may have no bytes at all
    if (source.count == 1 && (u8(source.data[0]) < 0x20 || u8(source.data[0]) == 0x7F)) return;
    if (destination->count + source.count > buffer_size) {
        log_error("trying to append to a buffered string of size %, which exceeds the buffer size %. dropping it "
                  "entirely.",
                  source.count, buffer_size);
        return;
    }
    memcpy(buffer + destination->count, source.data, size_t(source.count));
    *destination = {destination->count + source.count, buffer};
}

void stamp_key_events(Keyboard_State* state, s64 first, u32 modifiers, s64 text_offset) {
    for (s64 i = first; i < state->events.count; i += 1) {
        state->events.data[i].modifiers = modifiers;
        state->events.data[i].text_offset = s32(text_offset);
    }
}

void mouse_press(Mouse_State* state, Mouse_Button button, Vector2 new_position) {
    s64 i = s64(button);
    state->position = new_position;
    state->press_position[i] = new_position;
    state->pressed[i] = true;
    state->held[i] = true;
}

void mouse_release(Mouse_State* state, Mouse_Button button) {
    s64 i = s64(button);
    state->released[i] = true;
    state->held[i] = false;
}

}  // namespace tessary
