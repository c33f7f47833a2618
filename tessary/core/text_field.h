// Text fields: a line or a wrapped block of editable text kept in a buffer the program owns.
//
//     char name_bytes[64];
//     Text_Buffer name = text_buffer(name_bytes);
//     ...
//     Text_Field_Result result = text_field(&name, {.placeholder = "your name"});
//     if (result.submitted) ...
//
// The field takes focus like any focusable element and reads typed text and editing keys only
// while it has it: arrows by character (by word with Control), Home and End (of the text with
// Control), up and down across wrapped lines, Shift to select, Control+A, Backspace and Delete
// by grapheme cluster (by word with Control), Control+Z and Control+Shift+Z. The pointer places
// the caret, drags a selection and selects a word with a double click. The caret and the
// selection are drawn at the shaped glyphs' positions. While focused the field talks to the
// compositor's input method, where there is one (tessary/wayland/text_input.h): it shows the
// pre-edit text underlined at the caret and takes committed text and deletions around the
// caret. The caret blinks, asking for a frame at each change. What the field keeps between frames
// (caret, selection, the undo history) lives in its state slots and its node pool.
#pragma once

#include "tessary/core/tessary.h"

namespace tessary {

// UTF-8 text in storage the program owns; a field never writes past `capacity` bytes.
struct Text_Buffer {
    char* data;
    s64 count;
    s64 capacity;
};

template <size_t N>
Text_Buffer text_buffer(char (&bytes)[N], s64 count = 0) {
    return {bytes, count, s64(N)};
}

inline String text_of(const Text_Buffer& buffer) { return {buffer.count, buffer.data}; }

// ---- Editing (text_buffer.cpp): offsets are bytes, boundaries fall between characters ----

s64 next_grapheme(String text, s64 at);
s64 previous_grapheme(String text, s64 at);
s64 next_word_end(String text, s64 at);          // Control+Right: past the next word
s64 previous_word_start(String text, s64 at);    // Control+Left: to the start of this or the previous word
struct Text_Range {
    s64 start;
    s64 end;
};
Text_Range word_around(String text, s64 at);     // the word, or the run of spaces, a double click selects
// Copies `source` into `destination` with each invalid sequence replaced by U+FFFD, stopping
// before a character that would not fit; returns the bytes written.
s64 repair_utf8(String source, char* destination, s64 capacity);
// Replaces [start, end) with as much of `insert` as fits (whole characters); returns the bytes
// inserted. `insert` must be valid UTF-8.
s64 replace_text(Text_Buffer* buffer, s64 start, s64 end, String insert);

// ---- The component (text_field.cpp) ------------------------------------------------------

struct Text_Field_Style {
    Style box = {};          // the field's own element; the defaults below fill what is unset
    Style text = {};         // the text inside it
    bool multi_line = false; // Enter inserts a line break and the text wraps
    String placeholder = {};
    bool take_focus = false;  // the field takes the focus in this frame
    Vector4 placeholder_color = {0.55f, 0.57f, 0.6f, 1};
    Vector4 caret_color = {1, 1, 1, 1};
    Vector4 selection_color = {0.35f, 0.55f, 0.95f, 0.45f};
};

struct Text_Field_Result {
    bool changed;    // the text changed this frame
    bool submitted;  // Enter in a single-line field
    bool focused;
};

// Undo keeps at most this many edits and bytes of edited text, dropping the oldest.
inline constexpr s64 UNDO_EDITS = 256;
inline constexpr s64 UNDO_BYTES = 65536;

Text_Field_Result text_field(Text_Buffer* buffer, const Text_Field_Style& style = {}, String key = {},
                             Call_Site site = {});

}  // namespace tessary
