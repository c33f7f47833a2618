// Input methods through zwp_text_input_v3, where the compositor offers it: the focused text
// field tells the input method about itself (enable, its content type, the text around the
// caret, the caret's rectangle) and receives pre-edit text, committed text and deletions around
// the caret.
//
// `update_text_input` sees every event (the window's event handling passes them on) and gathers
// the input method's events until its `done`, which makes them this frame's `edits` and
// `preedit`. During the frame the focused text field applies the edits, shows the pre-edit text
// and calls `report_text_input` with its state; `end_text_input_frame` (end_frame) disables the
// input method when no field reported, and forgets the edits no field took.
#pragma once

#include "tessary/base/base.h"

namespace tessary {

struct Wayland_Connection;
struct Wayland_Event;
struct Wayland_EGL_Window;

// What the input method sends is cut to these sizes: a pre-edit, and the committed text that
// waits for the next frame. Past BATCHES unapplied `done`s, later ones are dropped with an error.
inline constexpr s64 PREEDIT_LIMIT = 1024;
inline constexpr s64 TEXT_INPUT_COMMIT_LIMIT = 65536;
inline constexpr s64 TEXT_INPUT_BATCHES = 256;
// Surrounding text sent around the caret; the protocol asks for less than 4000 bytes.
inline constexpr s64 SURROUNDING_LIMIT = 3800;

// One `done` of the input method, in the order it is applied: delete around the caret (bytes
// before its start and after its end, the selection excluded), then insert the committed text
// (which lies in `Text_Input::commit_bytes`) in place of the selection.
struct Text_Input_Edit {
    u32 delete_before;
    u32 delete_after;
    s64 commit_at;
    s64 commit_count;
};

struct Preedit {
    char bytes[PREEDIT_LIMIT];
    s64 count;
    s64 cursor_begin;  // bytes into the pre-edit; -1 when its cursor is hidden
    s64 cursor_end;
};

// What the focused field shows the input method.
struct Text_Input_State {
    String text;      // the whole text; `report_text_input` sends a window around the caret
    s64 cursor;       // bytes
    s64 anchor;
    bool multi_line;
    s32 rectangle[4];  // the caret: x, y, width, height in surface-local logical pixels
    bool edited_by_input_method;  // the change since the last report came from the input method
    u64 owner;  // the field's key: another field starts the input method afresh
};

struct Text_Input {
    u32 id = 0;                 // zwp_text_input_v3; 0 without the global or the seat
    u32 entered_surface = 0;    // the text input focus is on our surface: enter without leave
    bool enabled = false;       // as last committed
    u64 owner = 0;              // the key of the field it was enabled for
    u32 commits = 0;            // commit requests sent: `done` carries the count it answers
    bool holding = false;       // a `done` answered an older commit: our state waits for the next
    // Gathered since the last done.
    Preedit pending_preedit = {};
    Text_Input_Edit pending_edit = {};
    Array<char> pending_commit = {};
    // Applied at done, taken by the focused field in the frame.
    Preedit preedit = {};
    Array<Text_Input_Edit> edits = {};
    Array<char> commit_bytes = {};
    bool overflowed = false;
    // What was sent last, so that only changes go out.
    Array<char> sent_text = {};
    s64 sent_cursor = -1, sent_anchor = -1;
    s32 sent_rectangle[4] = {};
    bool reported = false;  // a field reported this frame
};

void update_text_input(Wayland_Connection* connection, Wayland_EGL_Window* window, const Wayland_Event& event);
// The focused field's state: enables the input method when needed and sends what changed, with
// a commit. Nothing without the global or while the text input focus is elsewhere.
void report_text_input(Wayland_Connection* connection, Wayland_EGL_Window* window, const Text_Input_State& state);
void end_text_input_frame(Wayland_Connection* connection, Wayland_EGL_Window* window);

}  // namespace tessary
