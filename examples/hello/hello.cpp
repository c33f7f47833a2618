// A first window: one line of text in the middle of a dark page.
#include "tessary/app/run.h"

using namespace tessary;

void Hello() {
    ELEMENT({.background = color(rgb(24, 26, 31)),
             .width = grow(1),
             .height = grow(1),
             .x_justification = Alignment::CENTER,
             .y_justification = Alignment::CENTER}) {
        text("Hello, tessary!", {.color = rgb(240, 200, 110), .font_size = 32});
    }
}

int main() {
    return run({.title = "hello", .width = 480, .height = 320, .app_id = "org.tessary.hello"}, Hello);
}
