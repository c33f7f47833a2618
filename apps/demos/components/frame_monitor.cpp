/*
 * Frame_Monitor shows frames per second and the average frame time. Both are recomputed from
 * counts gathered over windows of at least half a second. format_milliseconds turns the average
 * into short text. It requests a frame on every run, so the page keeps redrawing while the monitor
 * is shown.
 */
#include <charconv>

#include "components.h"

namespace demo {

String format_milliseconds(f64 milliseconds) {
    char digits[64];
    // Fixed notation with exactly two decimals; result.ptr marks the end of the written digits.
    auto result = std::to_chars(digits, digits + sizeof digits, milliseconds, std::chars_format::fixed, 2);
    s64 count = result.ptr - digits;
    while (count > 0 && digits[count - 1] == '0') count -= 1;
    // The zero loop stops at the point, so 100.00 becomes 100 and not 1, and 0.00 becomes 0.
    if (count > 0 && digits[count - 1] == '.') count -= 1;
    return copy_string({count, digits});
}

void Frame_Monitor() {
    f64* frames = state<f64>(0.0);
    f64* elapsed = state<f64>(0.0);
    f64* last_update = state<f64>(0.0);
    f64* fps = state<f64>(0.0);
    f64* frame_ms = state<f64>(0.0);
    f64 dt = COMPONENT(use_delta_time);
    // Frames per second are only measured while frames come.
    request_frame();

    // Averages over at least half a second: the display changes at most twice a second.
    *frames += 1;
    f64 now = seconds_since_start();
    *elapsed += dt;
    // The first window runs from start-up. For example, 72 frames over 0.5 s give 144 FPS, and 0.5
    // s of dt over 72 frames gives 6.94 ms.
    if (now - *last_update >= 0.5) {
        *fps = *frames / (now - *last_update);
        *frame_ms = *elapsed / *frames * 1000;
        *frames = 0;
        *elapsed = 0;
        *last_update = now;
    }

    ELEMENT({.background = color(palette::card),
             .color = palette::gold,
             .border_radius = 6,
             .text_wrapping = Text_Wrapping::NONE,
             .min_width = 150,
             .padding = in_line(block(8), 12),
             .direction = Direction::VERTICAL}) {
        ELEMENT({.width = grow(1)}) {
            text("FPS:");
            ELEMENT({.width = grow(1)}) {}
            // The rate is truncated to a whole number for display.
            text(format("%", s64(*fps)));
        }
        ELEMENT({.width = grow(1)}) {
            text("frame:");
            ELEMENT({.width = grow(1)}) {}
            text(format("% ms", format_milliseconds(*frame_ms)));
        }
    }
}

}  // namespace demo
