// The seat's devices as the window sees them. Compositors take the keyboard or the pointer
// capability away when the last device of its kind goes (a keyboard unplugged or asleep, a
// virtual keyboard closed) and announce it again when one comes back: the connection swaps the
// objects, and here the window lets go of whatever the old device held.
#include "tessary/wayland/input.h"

namespace tessary {

void update_seat_devices(Wayland_Connection* connection, Wayland_EGL_Window* window, const Wayland_Event& event) {
    const auto* seat = event_as<Wl_Seat_Event_Capabilities>(event);
    if (!seat) return;
    // Its release never comes from a device that is gone.
    if (!has_flag(seat->capabilities, Wl_Seat_Capability::KEYBOARD)) forget_keyboard_focus(connection, &window->keyboard_state);
    if (!has_flag(seat->capabilities, Wl_Seat_Capability::POINTER)) release_mouse_buttons(&window->mouse_state);
}

}  // namespace tessary
