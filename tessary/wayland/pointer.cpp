// The pointer: wl_pointer events become the window's pointer position and button edges.
#include "tessary/wayland/input.h"

namespace tessary {

// Linux input codes of the eight buttons the UI knows: BTN_LEFT (272) to BTN_TASK (279).
static constexpr u32 FIRST_BUTTON_CODE = 272;

// Coordinates arrive as 24.8 fixed point.
static Vector2 from_fixed(s32 x, s32 y) { return {f32(x) * 0.00390625f, f32(y) * 0.00390625f}; }

void update_pointer(Wayland_EGL_Window* window, const Wayland_Event& event) {
    Mouse_State* state = &window->mouse_state;
    if (const auto* enter = event_as<Wl_Pointer_Event_Enter>(event)) {
        if (enter->surface != window->wl_surface_id) return;
        state->serial = enter->serial;
        state->inside = true;
        state->position = from_fixed(enter->surface_x, enter->surface_y);
    } else if (const auto* leave = event_as<Wl_Pointer_Event_Leave>(event)) {
        // The position and the buttons stay: a drag may come back before its release.
        if (leave->surface == window->wl_surface_id) state->inside = false;
    } else if (const auto* warp = event_as<Wl_Pointer_Event_Warp>(event)) {
        state->position = from_fixed(warp->surface_x, warp->surface_y);
    } else if (const auto* motion = event_as<Wl_Pointer_Event_Motion>(event)) {
        state->position = from_fixed(motion->surface_x, motion->surface_y);
    } else if (const auto* button = event_as<Wl_Pointer_Event_Button>(event)) {
        u32 index = button->button - FIRST_BUTTON_CODE;  // codes below 272 wrap to large values
        if (index >= u32(MOUSE_BUTTON_COUNT)) return;
        if (button->state == Wl_Pointer_Button_State::PRESSED) {
            state->button_serial = button->serial;
            mouse_press(state, Mouse_Button(index), state->position);
        } else if (button->state == Wl_Pointer_Button_State::RELEASED) {
            mouse_release(state, Mouse_Button(index));
        }
    }
}

}  // namespace tessary
