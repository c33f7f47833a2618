// A form: two text fields and the list they fill. Click a field (or press Tab) to type into
// it, Backspace erases, Enter or the button adds the entry; a row's "remove" drops it.
#include <cmath>
#include <cstring>

#include "tessary/app/run.h"

using namespace tessary;

constexpr Vector4 PAGE = rgb(24, 26, 31), FIELD = rgb(38, 42, 50), FOCUS = rgb(240, 200, 110);
constexpr Vector4 ROW = rgb(46, 52, 64), ACCENT = rgb(58, 99, 235), MUTED = rgb(128, 134, 146);

struct Field {
    char bytes[40];
    s64 count;
};

struct Entry {
    s64 id;  // the row's key: rows keep their identity when one above them goes
    Field name;
    Field role;
};

String text_of(const Field& field) { return {field.count, field.bytes}; }

void edit(Field* field) {
    String typed = get_text_input();
    bool printable = typed.count > 0;
    for (char c : std::string_view(typed)) printable = printable && u8(c) >= 0x20;
    // Whole pieces of text only, so a character is never cut in two.
    if (printable && field->count + typed.count <= s64(sizeof field->bytes)) {
        memcpy(field->bytes + field->count, typed.data, size_t(typed.count));
        field->count += typed.count;
    }
    if (on_key_down(Key::BACKSPACE, true)) {
        // One character: its continuation bytes, then its first byte.
        while (field->count > 0 && (u8(field->bytes[--field->count]) & 0xC0) == 0x80) {}
    }
}

// One line of text input; true when it was clicked.
bool Text_Field(Field* field, bool focused, String placeholder) {
    f64* opened = state<f64>(seconds_since_start());
    bool clicked = false;
    ELEMENT({.background = color(FIELD),
             .border_radius = 6,
             .border_color = focused ? FOCUS : FIELD,
             .border_width = all(2),
             .text_wrapping = Text_Wrapping::NONE,
             .cursor = Cursor::TEXT,
             .width = grow(1),
             .height = fixed(40),
             .padding = in_line(block(0), 10),
             .margin = bottom(8),
             .y_justification = Alignment::CENTER}) {
        clicked = on_click(Mouse_Button::LEFT);
        if (focused) edit(field);
        if (field->count > 0) text(text_of(*field));
        if (field->count == 0 && !focused) text(placeholder, {.color = MUTED});
        if (focused) {
            // The caret blinks once a second; the runner wakes for each change and no more.
            f64 age = seconds_since_start() - *opened;
            bool on = s64(std::floor(age * 2)) % 2 == 0;
            request_frame_after((std::floor(age * 2) + 1) / 2 - age);
            ELEMENT({.background = color(on ? FOCUS : FIELD), .width = fixed(2), .height = fixed(20)}) {}
        }
    }
    return clicked;
}

void Form() {
    Array<Entry>* entries = state<Array<Entry>>();
    s64* next_id = state<s64>(0);
    s64* focus = state<s64>(0);
    Field* name = state<Field>();
    Field* role = state<Field>();
    if (*next_id == 0) {
        array_add(entries, {++*next_id, {"Ada Lovelace", 12}, {"analyst", 7}});
        array_add(entries, {++*next_id, {"Grace Hopper", 12}, {"admiral", 7}});
    }
    if (on_key_down(Key::TAB)) *focus = 1 - *focus;
    bool add = on_key_down(Key::ENTER);

    ELEMENT({.background = color(PAGE),
             .font_size = 15,
             .width = grow(1),
             .height = grow(1),
             .padding = all(24),
             .direction = Direction::VERTICAL}) {
        text("New entry", {.font_size = 20, .margin = bottom(12)});
        if (COMPONENT(Text_Field, name, *focus == 0, "name")) *focus = 0;
        if (COMPONENT(Text_Field, role, *focus == 1, "role")) *focus = 1;
        ELEMENT({.background = color(ACCENT), .border_radius = 6, .cursor = Cursor::POINTER,
                 .padding = in_line(block(8), 16), .margin = bottom(20)}) {
            if (on_click(Mouse_Button::LEFT)) add = true;
            text("add");
        }
        if (add && name->count > 0) {
            array_add(entries, {++*next_id, *name, *role});
            *name = {};
            *role = {};
            *focus = 0;
        }

        s64 remove = -1;
        for (s64 i = 0; i < entries->count; i += 1) {
            const Entry& entry = (*entries)[i];
            ELEMENT({.background = color(ROW), .border_radius = 6, .width = grow(1),
                     .padding = in_line(block(8), 12), .margin = bottom(6)},
                    format("entry-%", entry.id)) {
                ELEMENT({.width = fixed(180)}) { text(text_of(entry.name)); }
                text(text_of(entry.role), {.color = MUTED});
                ELEMENT({.width = grow(1)}) {}
                ELEMENT({.cursor = Cursor::POINTER}) {
                    if (on_click(Mouse_Button::LEFT)) remove = i;
                    text("remove", {.color = is_mouse_inside() ? FOCUS : MUTED});
                }
            }
        }
        if (remove != -1) array_remove_ordered(entries, remove);
    }
}

int main() { return run({.title = "form", .width = 520, .height = 480}, Form); }
