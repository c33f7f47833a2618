// The pointer's image over the window. The frame decides the shape (`window->cursor`, from the
// hovered element's `cursor` style or the decorations); `show_cursor` sends it when it changed
// or the pointer entered anew: through wp_cursor_shape_v1 where the compositor offers it, else
// as an image of the Xcursor theme on a surface of its own (wl_pointer.set_cursor).
//
// The theme is $XCURSOR_THEME (else "default", then Debian's Adwaita), at $XCURSOR_SIZE logical
// pixels (else 24) times the window's scale rounded up, searched in $XCURSOR_PATH (else
// ~/.local/share/icons, ~/.icons, /usr/share/icons, /usr/share/pixmaps) and in the themes each
// one inherits. A shape no theme has keeps the previous image; a broken file is skipped.
#pragma once

#include "tessary/base/base.h"

namespace tessary {

struct Wayland_EGL_Backend;
struct Wayland_EGL_Window;
struct Cursor_Image;

void show_cursor(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window);

// One image of an Xcursor file: the one whose nominal size is nearest to `size`. False for a
// file that is not a cursor or breaks its own bounds. `pixels` points into `file`.
struct Xcursor_Image {
    u32 width, height, hot_x, hot_y, nominal_size;
    const u8* pixels;  // width × height premultiplied ARGB, 4 bytes each, native order
};
bool parse_xcursor(View<u8> file, u32 size, Xcursor_Image* image);

}  // namespace tessary
