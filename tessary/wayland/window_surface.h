// The window's surface: its protocol objects, and its size, scale and life state kept up to
// date from the compositor's events.
//
// `init_window` once after `init_backend`; it asks for the first configure and does not wait.
// The frame loop then hands every event to `update_window` after the connection has seen it:
// configures are acknowledged and (re)create the render buffers, scale changes resize them, the
// frame callback and buffer releases make the window drawable again, close ends the loop, and
// pointer and keyboard events go to the input handling (input.h).
#pragma once

#include "tessary/render/backend.h"
#include "tessary/wayland/window.h"

namespace tessary {

// Surface, xdg surface and toplevel with `title`, and the viewport and fractional-scale objects
// when the compositor offers both; `width` × `height` is the logical size until a configure.
void init_window(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, s32 width, s32 height, String title);
// The toplevel's app id, which desktops match with a .desktop file; applied with the next commit.
void set_app_id(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, String app_id);
void update_window(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, const Wayland_Event& event);

}  // namespace tessary
