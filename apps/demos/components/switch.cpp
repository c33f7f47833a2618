#include <algorithm>
#include <cmath>

#include "components.h"

namespace demo {

// The same for every switch in every frame: made once, when the program is built.
static constexpr Style SWITCH_BOX = {.background = color(palette::page),
                                     .border_radius = 8,
                                     .border_color = palette::page,
                                     .border_width = all(1),
                                     .width = grow(1),
                                     .padding = all(12),
                                     .margin = all(4),
                                     .x_justification = Alignment::CENTER};

void Switch(s64 index, bool shuffle) {
    bool* on = state<bool>(false);
    f32* progress = state<f32>(0.0f);
    bool* flip_pending = state<bool>(false);
    f32* flip_delay = state<f32>(0.0f);
    f64 dt = COMPONENT(use_delta_time);

    // TAB sweeps a diagonal wave from the top-left switch to the bottom-right one.
    if (on_key_down(Key::TAB)) {
        *flip_pending = true;
        *flip_delay = f32(index / 8 + index % 8) * 0.03f;
    }
    if (shuffle && (random_next() & 1) == 0) *on = !*on;
    if (*flip_pending) {
        *flip_delay -= f32(dt);
        if (*flip_delay <= 0) {
            *on = !*on;
            *flip_pending = false;
        } else {
            request_frame_after(*flip_delay);
        }
    }

    ELEMENT(SWITCH_BOX) {
        if (is_mouse_inside()) {
            get_node()->style.border_color = palette::muted;
            if (is_mouse_held(Mouse_Button::LEFT)) get_node()->style.background = color(palette::raised);
        }
        if (on_click(Mouse_Button::LEFT)) *on = !*on;

        // Exponential approach, independent of the frame rate; a long frame lands on the target.
        f32 target = *on ? 1.0f : 0.0f;
        *progress += f32((target - *progress) * std::min(1.0, dt * 14));
        if (std::abs(target - *progress) > 0.002f) request_frame();

        ELEMENT({.background = color(blend(palette::raised, palette::gold, *progress)),
                 .border_radius = 12,
                 .width = fixed(44),
                 .height = fixed(24),
                 .padding = all(3)}) {
            ELEMENT({.background = color(palette::white),
                     .border_radius = 9,
                     .width = fixed(18),
                     .height = fixed(18),
                     .translate = {*progress * 20, 0}}) {}
        }
    }
}

}  // namespace demo
