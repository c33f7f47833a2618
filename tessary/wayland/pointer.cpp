// The pointer: wl_pointer events become the window's pointer position and button edges.
#include "tessary/wayland/input.h"

namespace tessary {

// Linux input codes of the eight buttons the UI knows: BTN_LEFT (272) to BTN_TASK (279).
static constexpr u32 FIRST_BUTTON_CODE = 272;

// Coordinates arrive as 24.8 fixed point.
static Vector2 from_fixed(s32 x, s32 y) { return {f32(x) * 0.00390625f, f32(y) * 0.00390625f}; }

// wl_pointer.axis numbers vertical 0 and horizontal 1; the input keeps x first.
static s64 axis_index(u32 axis) { return axis == 0 ? 1 : 0; }

// One wl_pointer frame's axis events belong together: the source and the steps say how to read
// the values, so they are handed on only when the frame ends. A seat below version 5 sends no
// frames (nor sources or steps): there each axis event stands alone.
static void commit_scroll(Mouse_State* state) {
    Scroll_Input& into = state->scroll;
    const Scroll_Input& from = state->pending_scroll;
    into.pixels = {into.pixels.x + from.pixels.x, into.pixels.y + from.pixels.y};
    into.steps = {into.steps.x + from.steps.x, into.steps.y + from.steps.y};
    for (s64 i = 0; i < 2; i += 1) {
        into.has_steps[i] = into.has_steps[i] || from.has_steps[i];
        into.stopped[i] = into.stopped[i] || from.stopped[i];
    }
    into.source = from.source;
    if (from.time != 0) into.time = from.time;
    state->pending_scroll = {};
}

void update_pointer(const Wayland_Connection* connection, Wayland_EGL_Window* window, const Wayland_Event& event) {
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
    } else if (const auto* axis = event_as<Wl_Pointer_Event_Axis>(event)) {
        if (axis->axis > 1) return;
        f32 value = f32(axis->value) * 0.00390625f;
        state->pending_scroll.time = axis->time;
        if (axis_index(axis->axis) == 0) {
            state->pending_scroll.pixels.x += value;
        } else {
            state->pending_scroll.pixels.y += value;
        }
        if (connection->wl_seat_version < 5) commit_scroll(state);
    } else if (const auto* source = event_as<Wl_Pointer_Event_Axis_Source>(event)) {
        if (source->axis_source <= 3) state->pending_scroll.source = Scroll_Source(source->axis_source);
    } else if (const auto* stop = event_as<Wl_Pointer_Event_Axis_Stop>(event)) {
        if (stop->axis > 1) return;
        state->pending_scroll.stopped[axis_index(stop->axis)] = true;
        state->pending_scroll.time = stop->time;
    } else if (const auto* discrete = event_as<Wl_Pointer_Event_Axis_Discrete>(event)) {
        if (discrete->axis > 1) return;
        s64 i = axis_index(discrete->axis);
        (i == 0 ? state->pending_scroll.steps.x : state->pending_scroll.steps.y) += f32(discrete->discrete);
        state->pending_scroll.has_steps[i] = true;
    } else if (const auto* value120 = event_as<Wl_Pointer_Event_Axis_Value120>(event)) {
        if (value120->axis > 1) return;
        s64 i = axis_index(value120->axis);
        (i == 0 ? state->pending_scroll.steps.x : state->pending_scroll.steps.y) += f32(value120->value120) / 120.0f;
        state->pending_scroll.has_steps[i] = true;
    } else if (event_as<Wl_Pointer_Event_Frame>(event)) {
        commit_scroll(state);
    }
}

}  // namespace tessary
