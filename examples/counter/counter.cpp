// A counter: a button that counts its clicks and one that resets the count. The count lives in
// the component's state; each button is a component of its own, so each keeps its own key.
#include "tessary/app/run.h"

using namespace tessary;

// A button with a hover and a pressed look; true in the frame it was clicked.
bool Button(String label, Vector4 fill) {
    bool clicked = false;
    ELEMENT({.background = color(fill),
             .border_radius = 8,
             .border_color = fill,
             .border_width = all(2),
             .cursor = Cursor::POINTER,
             .padding = in_line(block(10), 18),
             .margin = all(6)}) {
        if (is_mouse_inside()) get_node()->style.border_color = rgb(255, 255, 255);
        clicked = on_click(Mouse_Button::LEFT);
        text(label);
    }
    return clicked;
}

void Counter() {
    s64* count = state<s64>(0);
    ELEMENT({.background = color(rgb(24, 26, 31)),
             .width = grow(1),
             .height = grow(1),
             .x_justification = Alignment::CENTER,
             .y_justification = Alignment::CENTER,
             .direction = Direction::VERTICAL}) {
        text(format("count: %", *count), {.font_size = 28, .margin = bottom(16)});
        ELEMENT({}) {
            if (COMPONENT(Button, "add one", rgb(58, 99, 235))) *count += 1;
            if (COMPONENT(Button, "reset", rgb(90, 96, 110))) *count = 0;
        }
    }
}

int main() { return run({.title = "counter", .width = 480, .height = 320}, Counter); }
