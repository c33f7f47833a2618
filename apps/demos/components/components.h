// The demo page and its components: a header with a frame monitor, a task list, and a card of
// 64 switches that flip on click, in a TAB wave, or in a seeded shuffle once a second.
#pragma once

#include "tessary/core/tessary.h"
#include "tessary/wayland/window.h"

namespace demo {

using namespace tessary;

namespace palette {
inline constexpr Vector4 page = rgb(28, 31, 35);
inline constexpr Vector4 card = rgb(17, 19, 22);
inline constexpr Vector4 raised = rgb(44, 51, 59);
inline constexpr Vector4 hovered = rgb(56, 64, 74);
inline constexpr Vector4 muted = rgb(110, 122, 135);
inline constexpr Vector4 body = rgb(174, 184, 196);
inline constexpr Vector4 gold = rgb(184, 163, 106);
inline constexpr Vector4 white = rgb(255, 255, 255);
}  // namespace palette

// Each of red, green and blue is a × (1 − t) + b × t; alpha 1.
Vector4 blend(Vector4 a, Vector4 b, f32 t);

// Seconds since this component's previous frame; the whole time since start-up the first time.
f64 use_delta_time();

void App();
void Switch(s64 index, bool shuffle);
void Task_List();
void Frame_Monitor();

struct Task {
    char text[40];
    s64 count;
    bool done;
};

Task task(String text);

// "16.7" for 16.70: two decimals with trailing zeros removed, and no point for a whole number.
String format_milliseconds(f64 milliseconds);

}  // namespace demo
