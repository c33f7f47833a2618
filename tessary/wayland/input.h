// Keyboard and pointer input: the compositor's wl_keyboard and wl_pointer events become the
// window's key events, typed text (with compose sequences), held keys, pointer position and
// button edges; key repeat is produced here from the compositor's rate and delay.
//
// The window's event handling hands keyboard and pointer events to `update_keyboard` and
// `update_pointer`, and the seat's capabilities to `update_seat_devices`; `begin_frame` runs
// `repeat_keys` at the start of every frame.
#pragma once

#include "tessary/wayland/wayland.h"
#include "tessary/wayland/window.h"

struct xkb_state;

namespace tessary {

// Every call site gives the text of one key this much room.
inline constexpr s64 KEY_TEXT_SIZE = 64;

Key key_from_keysym(u32 symbol);
// The text a key types, written into `utf8` (KEY_TEXT_SIZE bytes); empty with Mod1 or Mod4.
String key_text(xkb_state* state, u32 key_code, char* utf8, s64 utf8_size);
void update_held_keys_by_modifiers(Wayland_Connection* connection, Keyboard_State* state);

void update_keyboard(Wayland_Connection* connection, Wayland_EGL_Window* window, const Wayland_Event& event);
void update_pointer(const Wayland_Connection* connection, Wayland_EGL_Window* window, const Wayland_Event& event);
// The keyboard left the window, or the seat lost its keyboard: nothing stays held or repeats,
// and a compose sequence in progress is abandoned.
void forget_keyboard_focus(Wayland_Connection* connection, Keyboard_State* state);
// The seat's capabilities changed: a keyboard or pointer that went away leaves no held key,
// running repeat or held button behind (`update_wayland_connection` has replaced the objects).
void update_seat_devices(Wayland_Connection* connection, Wayland_EGL_Window* window, const Wayland_Event& event);

// Adds the repeats that fell due since the last frame, with their text.
void repeat_keys(Wayland_Connection* connection, Wayland_EGL_Window* window);

}  // namespace tessary
