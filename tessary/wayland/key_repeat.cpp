// Key repeat, produced by the client from the compositor's rate and delay and run at the start
// of every frame, so a frame receives every repeat that fell due since the previous one.
#include <cmath>

#include "tessary/base/clock.h"
#include "tessary/wayland/input.h"

namespace tessary {

void repeat_keys(Wayland_Connection* connection, Wayland_EGL_Window* window) {
    Keyboard_State* state = &window->keyboard_state;
    if (state->repeating_key_code == 0) return;
    // A rate taken back to 0 (or a nonsensical negative one) ends the repeat rather than
    // scheduling it forever; without a keymap the key types nothing we could repeat.
    if (state->repeat_rate <= 0 || !connection->key_state) {
        state->repeating_key_code = 0;
        return;
    }
    f64 now = seconds_since_start();
    f64 interval = f64(1.0f / f32(state->repeat_rate));
    while (now >= state->next_repeat) {
        if (state->events.count >= KEY_EVENTS_PER_FRAME || state->backlog.entry_count > 0) {
            // After a long pause (a hidden window draws no frames) the due repeats would flood
            // the frames: what does not fit this one is skipped, keeping the schedule's phase.
            // Typed input still waiting for a frame comes first.
            state->next_repeat += (std::floor((now - state->next_repeat) / interval) + 1) * interval;
            // Rounding, or an interval below the clock's resolution, must not leave it due.
            if (state->next_repeat <= now) state->next_repeat = now + interval;
            break;
        }
        add_key_event(state, {Key_Event::REPEATED, state->repeating_key});
        char utf8[KEY_TEXT_SIZE] = {};
        add_typed_text(window, key_text(connection->key_state, state->repeating_key_code, utf8, KEY_TEXT_SIZE));
        state->next_repeat += interval;
    }
}

}  // namespace tessary
