// A form: text fields for a name and a role, a note that wraps, and the list they fill. Click a
// field or press Tab to move between them; the fields edit, select, undo, copy and paste, and
// take text from input methods. Enter in a one-line field or the button adds the entry; a
// row's "remove" drops it.
#include <cstring>

#include "tessary/app/run.h"

using namespace tessary;

constexpr Vector4 PAGE = rgb(24, 26, 31), FIELD = rgb(38, 42, 50), FOCUS = rgb(240, 200, 110);
constexpr Vector4 ROW = rgb(46, 52, 64), ACCENT = rgb(58, 99, 235), MUTED = rgb(128, 134, 146);

// The fields edit text the program owns.
char name_bytes[40], role_bytes[40], note_bytes[240];
Text_Buffer name = text_buffer(name_bytes), role = text_buffer(role_bytes), note = text_buffer(note_bytes);

// A copy of a field's text, kept in an entry.
struct Saved {
    char bytes[240];
    s64 count;
};

Saved save(const Text_Buffer& buffer) {
    Saved saved = {};
    memcpy(saved.bytes, buffer.data, size_t(buffer.count));
    saved.count = buffer.count;
    return saved;
}

Saved save(String text) { return save(Text_Buffer{const_cast<char*>(text.data), text.count, text.count}); }

String text_of(const Saved& saved) { return {saved.count, saved.bytes}; }

struct Entry {
    s64 id;  // the row's key: rows keep their identity when one above them goes
    Saved name, role, note;
};

void Form() {
    Array<Entry>* entries = state<Array<Entry>>();
    s64* next_id = state<s64>(0);
    bool* focus_name = state<bool>(true);  // in the first frame and after each entry
    if (*next_id == 0) {
        array_add(entries, {++*next_id, save("Ada Lovelace"), save("analyst"), save("Wrote the first program.")});
        array_add(entries, {++*next_id, save("Grace Hopper"), save("admiral"), save("Found the first bug.")});
    }
    set_tab_moves_focus(true);
    const Style box = {.background = color(FIELD), .margin = bottom(8)};

    ELEMENT({.background = color(PAGE),
             .font_size = 15,
             .width = grow(1),
             .height = grow(1),
             .padding = all(24),
             .direction = Direction::VERTICAL}) {
        text("New entry", {.font_size = 20, .margin = bottom(12)});
        bool add = text_field(&name, {.box = box, .placeholder = "name", .take_focus = *focus_name}).submitted;
        add |= text_field(&role, {.box = box, .placeholder = "role"}).submitted;
        text_field(&note, {.box = {.background = color(FIELD), .margin = bottom(12)},
                           .multi_line = true, .placeholder = "a note"});
        *focus_name = false;
        ELEMENT({.background = color(ACCENT), .border_radius = 6, .cursor = Cursor::POINTER,
                 .padding = in_line(block(8), 16), .margin = bottom(20)}) {
            if (on_click(Mouse_Button::LEFT)) add = true;
            text("add");
        }
        if (add && name.count > 0) {
            array_add(entries, {++*next_id, save(name), save(role), save(note)});
            name.count = role.count = note.count = 0;
            *focus_name = true;
        }

        s64 remove = -1;
        for (s64 i = 0; i < entries->count; i += 1) {
            const Entry& entry = (*entries)[i];
            ELEMENT({.background = color(ROW), .border_radius = 6, .width = grow(1),
                     .padding = in_line(block(8), 12), .margin = bottom(6), .direction = Direction::VERTICAL},
                    format("entry-%", entry.id)) {
                ELEMENT({.width = grow(1)}) {
                    ELEMENT({.width = fixed(180)}) { text(text_of(entry.name)); }
                    text(text_of(entry.role), {.color = MUTED});
                    ELEMENT({.width = grow(1)}) {}
                    ELEMENT({.cursor = Cursor::POINTER}) {
                        if (on_click(Mouse_Button::LEFT)) remove = i;
                        text("remove", {.color = is_mouse_inside() ? FOCUS : MUTED});
                    }
                }
                if (entry.note.count > 0) text(text_of(entry.note), {.color = MUTED, .font_size = 13});
            }
        }
        if (remove != -1) array_remove_ordered(entries, remove);
    }
}

int main() { return run({.title = "form", .width = 520, .height = 560}, Form); }
