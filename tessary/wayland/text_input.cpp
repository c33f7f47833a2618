// Input methods through zwp_text_input_v3. The input method's events are double-buffered: they
// pile up until `done`, which applies them together. `done` carries the number of our commits
// the compositor had seen; when it is behind, the edits still apply (they are what the user
// typed) but our state waits, so that the input method is not told about a text it never saw
// in between.
#include <cstring>

#include "tessary/wayland/text_input.h"
#include "tessary/wayland/wayland.h"
#include "tessary/wayland/window.h"

namespace tessary {

// Created lazily from update_text_input, and only once (while id is 0), once both the seat and the
// manager are bound.
static void create_text_input(Wayland_Connection* connection, Text_Input* input) {
    if (input->id != 0 || connection->wl_seat_id == 0 || connection->zwp_text_input_manager_id == 0) return;
    input->id = new_wayland_client_object(connection, Interface_Id::ZWP_TEXT_INPUT_V3);
    send_wayland_message(connection, connection->zwp_text_input_manager_id,
                         Zwp_Text_Input_Manager_V3_Request_Get_Text_Input{.id = input->id, .seat = connection->wl_seat_id});
}

// Cuts `text` to `limit` bytes at a character's start (as far as its bytes tell).
static s64 cut(String text, s64 limit) {
    // Example: "aé" is the bytes 61 C3 A9; with a limit of 2, byte 2 is a continuation byte, so
    // the count backs up to 1.
    if (text.count <= limit) return text.count;
    s64 count = limit;
    while (count > 0 && (u8(text.data[count]) & 0xC0) == 0x80) count -= 1;
    return count;
}

static void set_bytes(Array<char>* bytes, String text) {
    // The array takes the heap allocator on first use.
    if (bytes->allocator.kind == Allocator_Kind::NONE) bytes->allocator = heap_allocator();
    array_resize(bytes, text.count);
    if (text.count > 0) memcpy(bytes->data, text.data, size_t(text.count));
}

// commits counts our commit requests; done events carry this count back so that apply_done can
// tell whether the compositor is behind.
static void commit(Wayland_Connection* connection, Text_Input* input) {
    send_wayland_message(connection, input->id, Zwp_Text_Input_V3_Request_Commit{});
    input->commits += 1;
}

static void forget_pending(Text_Input* input) {
    input->pending_preedit.count = 0;
    // A cursor of -1 means the preedit cursor is hidden.
    input->pending_preedit.cursor_begin = input->pending_preedit.cursor_end = -1;
    input->pending_edit = {};
    input->pending_commit.count = 0;
}

// The input method's state for us is gone: a new focus or enable starts it afresh.
static void reset(Text_Input* input) {
    input->enabled = false;
    input->holding = false;
    input->preedit.count = 0;
    forget_pending(input);
    input->sent_text.count = 0;
    // Setting the sent values to -1 stops a later report from matching them.
    input->sent_cursor = input->sent_anchor = -1;
}

static void apply_done(Text_Input* input, u32 serial) {
    // Example: after 5 commits, a done with serial 4 sets holding, and report_text_input then
    // sends nothing until a done with serial 5 arrives or our own key or button input clears it.
    input->holding = serial != input->commits;
    // The preedit is replaced as a whole, so a done with no preedit event clears it.
    input->preedit = input->pending_preedit;
    Text_Input_Edit edit = input->pending_edit;
    // Only a deletion or commit text becomes an edit.
    if (edit.delete_before != 0 || edit.delete_after != 0 || input->pending_commit.count > 0) {
        Array<char>* bytes = &input->commit_bytes;
        // The frame's caps. overflowed limits the log to once per frame, since
        // end_text_input_frame clears it.
        if (input->edits.count >= TEXT_INPUT_BATCHES ||
            bytes->count + input->pending_commit.count > TEXT_INPUT_COMMIT_LIMIT) {
            if (!input->overflowed) log_error("the input method sent more than a frame can take, the rest is left out");
            input->overflowed = true;
        } else {
            if (input->edits.allocator.kind == Allocator_Kind::NONE) input->edits.allocator = heap_allocator();
            if (bytes->allocator.kind == Allocator_Kind::NONE) bytes->allocator = heap_allocator();
            // Edits refer to their text by offset into the shared commit_bytes buffer, which can
            // move as it grows.
            edit.commit_at = bytes->count;
            edit.commit_count = input->pending_commit.count;
            array_grow_for(bytes, bytes->count + edit.commit_count);
            if (edit.commit_count > 0) memcpy(bytes->data + bytes->count, input->pending_commit.data, size_t(edit.commit_count));
            bytes->count += edit.commit_count;
            array_add(&input->edits, edit);
        }
    }
    // The pending state is cleared whether or not the edit fit.
    forget_pending(input);
}

void update_text_input(Wayland_Connection* connection, Wayland_EGL_Window* window, const Wayland_Event& event) {
    if (!event.something) return;
    Text_Input* input = &window->text_input;
    create_text_input(connection, input);
    // Events for other objects only matter here as our own key or button input.
    if (event.object_id != input->id || input->id == 0) {
        // Our own input counts as a fresh start: the state goes out again.
        if (event_as<Wl_Keyboard_Event_Key>(event) || event_as<Wl_Pointer_Event_Button>(event)) input->holding = false;
        return;
    }
    if (const auto* enter = event_as<Zwp_Text_Input_V3_Event_Enter>(event)) {
        if (enter->surface != window->wl_surface_id) return;
        reset(input);
        input->entered_surface = enter->surface;
    } else if (const auto* leave = event_as<Zwp_Text_Input_V3_Event_Leave>(event)) {
        if (leave->surface != input->entered_surface) return;
        reset(input);
        input->entered_surface = 0;
    } else if (const auto* preedit = event_as<Zwp_Text_Input_V3_Event_Preedit_String>(event)) {
        Preedit* pending = &input->pending_preedit;
        // The preedit is cut at a character to PREEDIT_LIMIT bytes and copied into its fixed
        // buffer.
        pending->count = cut(preedit->text, PREEDIT_LIMIT);
        if (pending->count > 0) memcpy(pending->bytes, preedit->text.data, size_t(pending->count));
        // Either cursor being negative hides both.
        bool hidden = preedit->cursor_begin < 0 || preedit->cursor_end < 0;
        pending->cursor_begin = hidden ? -1 : s64(preedit->cursor_begin);
        pending->cursor_end = hidden ? -1 : s64(preedit->cursor_end);
    } else if (const auto* commit = event_as<Zwp_Text_Input_V3_Event_Commit_String>(event)) {
        // A second commit_string before done replaces the first; it does not add to it.
        set_bytes(&input->pending_commit, {cut(commit->text, TEXT_INPUT_COMMIT_LIMIT), commit->text.data});
    } else if (const auto* deletion = event_as<Zwp_Text_Input_V3_Event_Delete_Surrounding_Text>(event)) {
        // Both lengths are in bytes, and a repeated event overwrites the earlier one.
        input->pending_edit.delete_before = deletion->before_length;
        input->pending_edit.delete_after = deletion->after_length;
    } else if (const auto* done = event_as<Zwp_Text_Input_V3_Event_Done>(event)) {
        // Only the focus we have: what came for a surface that has left is void.
        if (input->entered_surface == 0) {
            forget_pending(input);
            return;
        }
        apply_done(input, done->serial);
    }
}

// Called for the focused field's state; reported tells end_text_input_frame that a field wanted
// input this frame, even if nothing is sent.
void report_text_input(Wayland_Connection* connection, Wayland_EGL_Window* window, const Text_Input_State& state) {
    Text_Input* input = &window->text_input;
    input->reported = true;
    if (input->id == 0 || input->entered_surface == 0) return;
    // On an owner change, the disable is committed and the state reset, so the enabling path below
    // re-enables for the new field in this same call.
    if (input->enabled && input->owner != state.owner) {
        // What the input method was composing belonged to the other field.
        send_wayland_message(connection, input->id, Zwp_Text_Input_V3_Request_Disable{});
        commit(connection, input);
        reset(input);
    }
    bool enabling = !input->enabled;
    // While holding, nothing is sent until the compositor has seen our commits.
    if (!enabling && input->holding) return;
    if (enabling) {
        send_wayland_message(connection, input->id, Zwp_Text_Input_V3_Request_Enable{});
        send_wayland_message(connection, input->id,
                             Zwp_Text_Input_V3_Request_Set_Content_Type{
                                 .hint = state.multi_line ? Zwp_Text_Input_V3_Content_Hint::MULTILINE
                                                          : Zwp_Text_Input_V3_Content_Hint::NONE,
                                 .purpose = Zwp_Text_Input_V3_Content_Purpose::NORMAL});
        input->enabled = true;
        input->owner = state.owner;
        input->holding = false;
    }
    bool changed = enabling;
    String sent = {input->sent_text.count, input->sent_text.data};
    if (enabling || !(sent == state.text) || state.cursor != input->sent_cursor ||
        state.anchor != input->sent_anchor) {
        // A window of the text around the caret, cut at characters.
        s64 low = state.cursor < state.anchor ? state.cursor : state.anchor;
        s64 start = 0, end = state.text.count;
        // Long texts send only a window around the caret. With, say, a limit of 4000 and a caret
        // at 10000, start is 8000, moved back to a character start, and end lies at most 4000
        // bytes beyond it.
        if (end > SURROUNDING_LIMIT) {
            start = low - SURROUNDING_LIMIT / 2;
            if (start < 0) start = 0;
            while (start > 0 && (u8(state.text.data[start]) & 0xC0) == 0x80) start -= 1;
            end = start + cut({state.text.count - start, state.text.data + start}, SURROUNDING_LIMIT);
        }
        // Positions are made relative to the window and clamped to its ends.
        auto inside = [&](s64 at) { return s32((at < start ? start : at > end ? end : at) - start); };
        send_wayland_message(connection, input->id,
                             Zwp_Text_Input_V3_Request_Set_Text_Change_Cause{
                                 .cause = state.edited_by_input_method ? Zwp_Text_Input_V3_Change_Cause::INPUT_METHOD
                                                                       : Zwp_Text_Input_V3_Change_Cause::OTHER});
        send_wayland_message(connection, input->id,
                             Zwp_Text_Input_V3_Request_Set_Surrounding_Text{
                                 .text = {end - start, state.text.data + start},
                                 .cursor = inside(state.cursor),
                                 .anchor = inside(state.anchor)});
        // The whole text is stored, not just the window, so the next comparison covers every
        // change.
        set_bytes(&input->sent_text, state.text);
        input->sent_cursor = state.cursor;
        input->sent_anchor = state.anchor;
        changed = true;
    }
    if (enabling || memcmp(state.rectangle, input->sent_rectangle, sizeof state.rectangle) != 0) {
        send_wayland_message(connection, input->id,
                             Zwp_Text_Input_V3_Request_Set_Cursor_Rectangle{.x = state.rectangle[0],
                                                                            .y = state.rectangle[1],
                                                                            .width = state.rectangle[2],
                                                                            .height = state.rectangle[3]});
        memcpy(input->sent_rectangle, state.rectangle, sizeof state.rectangle);
        changed = true;
    }
    // All of the changes go out under a single commit.
    if (changed) commit(connection, input);
}

void end_text_input_frame(Wayland_Connection* connection, Wayland_EGL_Window* window) {
    Text_Input* input = &window->text_input;
    // No field reported this frame, so the input method is disabled.
    if (!input->reported && input->enabled && input->entered_surface != 0) {
        send_wayland_message(connection, input->id, Zwp_Text_Input_V3_Request_Disable{});
        commit(connection, input);
        input->enabled = false;
        input->preedit.count = 0;
        input->sent_text.count = 0;
        input->sent_cursor = input->sent_anchor = -1;
    }
    if (!input->enabled) input->preedit.count = 0;
    input->reported = false;
    // This frame's edits and commit bytes are dropped here, so they must be read before this call.
    input->edits.count = 0;
    input->commit_bytes.count = 0;
    input->overflowed = false;
}

}  // namespace tessary
