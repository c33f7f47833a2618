// Client-side decorations: where the compositor draws none (it offers no
// zxdg_decoration_manager_v1, or answers client-side), the window draws a small title bar of its
// own elements: the title, minimize, maximize and close buttons, drag to move, double-click to
// maximize, right-click for the compositor's window menu, and edges and corners to resize. The
// toplevel's states change the look: no bar when fullscreen, no resize edges when maximized or
// tiled, a dimmer bar when not activated.
//
// A frame wraps its root in the block; the program's interface goes inside, below the bar:
//
//     begin_frame();
//     DECORATED_WINDOW("my program") { COMPONENT(App); }
//     layout();
//
// The wrapping elements are there in every frame, bar or not, so the keys (and the state) of
// everything inside stay the same when the bar comes or goes. With `client_side` false no bar
// is ever drawn. The close button ends the frame loop as the compositor's close does.
#pragma once

#include "tessary/core/tessary.h"

namespace tessary {

inline constexpr f32 TITLE_BAR_HEIGHT = 32;  // logical pixels
inline constexpr f32 RESIZE_BORDER = 6;      // the band along the edges that resizes

// Whether this frame draws the bar: decorations are the client's and it is not fullscreen.
bool client_side_bar_shown(bool client_side);

struct Decorated_Window_Block {
    Element_Opening_Data window;
    Element_Opening_Data content;
    bool open = true;
    explicit Decorated_Window_Block(String title, bool client_side = true);
    ~Decorated_Window_Block();
    Decorated_Window_Block(const Decorated_Window_Block&) = delete;
    Decorated_Window_Block& operator=(const Decorated_Window_Block&) = delete;
};

}  // namespace tessary

// DECORATED_WINDOW(title) { root }  or  DECORATED_WINDOW(title, client_side) { root }
#define DECORATED_WINDOW(...)                                                                            \
    for (::tessary::Decorated_Window_Block TESSARY_CONCAT(decorated_window_, __LINE__){__VA_ARGS__};     \
         TESSARY_CONCAT(decorated_window_, __LINE__).open; TESSARY_CONCAT(decorated_window_, __LINE__).open = false)
