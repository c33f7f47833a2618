// A runner program whose font file is its first argument, for the runner's font tests.
#include "tessary/app/run.h"

using namespace tessary;

void Page() {
    ELEMENT({.background = color(rgb(24, 26, 31)), .width = grow(1), .height = grow(1), .padding = all(20)}) {
        text("the quick brown fox", {.font_size = 24});
    }
}

int main(int argument_count, char** arguments) {
    return run({.title = "font", .width = 320, .height = 120, .font_path = argument_count > 1 ? arguments[1] : ""},
               Page);
}
