/*
 * Collects a frame's key events and typed text in the keyboard state's fixed buffers, and
 * per-button press and release edges in the mouse state. While the backlog is empty and no Tab
 * press has closed the frame, events and text go straight into the frame. Otherwise they queue in
 * the backlog, which take_input_backlog drains into later frames in order. A full backlog drops
 * input and logs once until a drain makes room.
 */
#include "tessary/wayland/window.h"

namespace tessary {

void init_keyboard_state(Keyboard_State* state) {
    state->events = {0, state->events_buffer};
    state->backlog.entry_count = 0;
    state->backlog.text_count = 0;
    state->backlog.overflowed = false;
    state->ends_at_tab = false;
}

static bool is_tab_down(const Key_Event& event) { return event.key == Key::TAB && event.kind != Key_Event::RELEASED; }

static void backlog_lost(Input_Backlog* backlog) {
    if (!backlog->overflowed) {
        log_error("more than % key events or % bytes of text are waiting for frames, dropping input until the next "
                  "frame",
                  BACKLOG_KEY_EVENTS, BACKLOG_TEXT_SIZE);
    }
    backlog->overflowed = true;
}

void add_key_event(Keyboard_State* state, Key_Event key_event) {
    // Taken now: by the time a later frame reads a backlogged key, other modifiers may be held.
    key_event.modifiers = state->modifiers;
    Input_Backlog* backlog = &state->backlog;
    // Events skip the backlog only when it is empty, so a new event never overtakes waiting ones;
    // after a Tab press, though not a release, every later event waits for the next frame.
    if (backlog->entry_count == 0 && !state->ends_at_tab && state->events.count < KEY_EVENTS_PER_FRAME) {
        state->events.data[state->events.count++] = key_event;
        state->ends_at_tab = is_tab_down(key_event);
        return;
    }
    // With the backlog full the event is dropped; backlog_lost logs only on the first loss.
    if (backlog->entry_count == BACKLOG_KEY_EVENTS) return backlog_lost(backlog);
    backlog->entries[backlog->entry_count++] = {key_event, 0};
}

static bool is_lone_control_byte(String text) {
    return text.count == 1 && (u8(text.data[0]) < 0x20 || u8(text.data[0]) == 0x7F);
}

// Puts text behind the backlog's last key event (the one that typed it), or in an entry of its
// own when there is none or that one's text would no longer fit a frame.
static void add_backlog_text(Input_Backlog* backlog, String text) {
    // The text of a key that was lost goes with it.
    if (backlog->overflowed) return;
    Backlog_Entry* last = backlog->entry_count > 0 ? &backlog->entries[backlog->entry_count - 1] : nullptr;
    // Text joins the last entry unless that entry's text would then exceed a frame's text buffer;
    // a new entry needs a free slot, and hitting either limit drops the text.
    bool own_entry = !last || last->text_count + text.count > TEXT_BUFFER_SIZE;
    if (backlog->text_count + text.count > BACKLOG_TEXT_SIZE || (own_entry && backlog->entry_count == BACKLOG_KEY_EVENTS)) {
        return backlog_lost(backlog);
    }
    if (own_entry) {
        last = &backlog->entries[backlog->entry_count++];
        *last = {{}, 0};
    }
    memcpy(backlog->text + backlog->text_count, text.data, size_t(text.count));
    backlog->text_count += text.count;
    last->text_count += text.count;
}

void add_typed_text(Wayland_EGL_Window* window, String text) {
    // A single byte below 0x20 or 0x7F, such as a tab or carriage return, is not text. append_text
    // returns false when the frame's text is full, and the text then goes to the backlog.
    if (text.count == 0 || is_lone_control_byte(text)) return;
    Input_Backlog* backlog = &window->keyboard_state.backlog;
    if (backlog->entry_count == 0 && !window->keyboard_state.ends_at_tab &&
        append_text(text, &window->text, window->text_buffer, TEXT_BUFFER_SIZE)) {
        return;
    }
    while (text.count > 0) {
        // A piece larger than a frame's text is cut between characters.
        s64 piece = text.count;
        // The cut moves back while the next piece would start on a UTF-8 continuation byte, at
        // most three bytes. If a three-byte character fills the buffer's last two bytes and the
        // first after it, the piece shrinks by two and the character moves whole into the next
        // piece.
        if (piece > TEXT_BUFFER_SIZE) {
            piece = TEXT_BUFFER_SIZE;
            while (piece > TEXT_BUFFER_SIZE - 4 && (u8(text.data[piece]) & 0xC0) == 0x80) piece -= 1;
        }
        add_backlog_text(backlog, {piece, text.data});
        text = {text.count - piece, text.data + piece};
    }
}

void take_input_backlog(Wayland_EGL_Window* window) {
    Keyboard_State* state = &window->keyboard_state;
    Input_Backlog* backlog = &state->backlog;
    state->ends_at_tab = false;
    s64 taken = 0, text_taken = 0;
    // Entries are taken in order until one no longer fits the frame's events or text; an entry
    // holding a Tab press is still taken and then ends the loop, as on the direct path in
    // add_key_event.
    for (; taken < backlog->entry_count && !state->ends_at_tab; taken += 1) {
        const Backlog_Entry& entry = backlog->entries[taken];
        bool has_event = entry.event.key != Key::NO_KEY;
        if (has_event && state->events.count >= KEY_EVENTS_PER_FRAME) break;
        if (window->text.count + entry.text_count > TEXT_BUFFER_SIZE) break;
        if (has_event) {
            // The entry's own text follows it, so the key sits at the end of the frame's text so far.
            Key_Event event = entry.event;
            event.text_offset = s32(window->text.count);
            state->events.data[state->events.count++] = event;
            state->ends_at_tab = is_tab_down(event);
        }
        memcpy(window->text_buffer + window->text.count, backlog->text + text_taken, size_t(entry.text_count));
        window->text = {window->text.count + entry.text_count, window->text_buffer};
        text_taken += entry.text_count;
    }
    // Only a drain that took something moves the rest to the front and clears `overflowed`, so a
    // later loss is logged again.
    if (taken == 0) return;
    backlog->entry_count -= taken;
    backlog->text_count -= text_taken;
    memmove(backlog->entries, backlog->entries + taken, size_t(backlog->entry_count) * sizeof(Backlog_Entry));
    memmove(backlog->text, backlog->text + text_taken, size_t(backlog->text_count));
    backlog->overflowed = false;
}

bool append_text(String source, String* destination, char* buffer, s64 buffer_size) {
    if (source.count == 0 || is_lone_control_byte(source)) return true;  // an empty text may have no bytes at all
    if (destination->count + source.count > buffer_size) return false;
    memcpy(buffer + destination->count, source.data, size_t(source.count));
    *destination = {destination->count + source.count, buffer};
    return true;
}

void stamp_text_offsets(Keyboard_State* state, s64 first, s64 text_offset) {
    for (s64 i = first; i < state->events.count; i += 1) state->events.data[i].text_offset = s32(text_offset);
}

void mouse_press(Mouse_State* state, Mouse_Button button, Vector2 new_position) {
    s64 i = s64(button);
    // The press also moves `position`, so the current and press positions agree in the frame of
    // the press.
    state->position = new_position;
    state->press_position[i] = new_position;
    state->pressed[i] = true;
    state->held[i] = true;
}

void mouse_release(Mouse_State* state, Mouse_Button button) {
    s64 i = s64(button);
    state->released[i] = true;
    state->held[i] = false;
    state->release_position[i] = state->inside ? state->position : Vector2{NaN, NaN};
}

void release_mouse_buttons(Mouse_State* state) {
    // `inside` is cleared before the releases, so each forced release records a NaN position
    // rather than the last one inside.
    state->inside = false;
    for (s64 i = 0; i < MOUSE_BUTTON_COUNT; i += 1) {
        if (state->held[i]) mouse_release(state, Mouse_Button(i));
    }
}

}  // namespace tessary
