/*
 * Draws client-side window decorations and routes their pointer input to the compositor.
 * Decorated_Window_Block opens a full-size vertical window element, adds a title bar when
 * client_side_bar_shown allows it, and opens a content element for the caller's UI; its destructor
 * closes both. The title bar holds the title and three bar_button buttons, and turns its own
 * presses into xdg_toplevel requests: a drag becomes a move, a double-click toggles maximized, and
 * a right press opens the window menu. Presses on the edges of a resizable window set a resize
 * cursor and send a resize request.
 */
#include "tessary/app/decorations.h"

#include <initializer_list>

#include "tessary/render/backend.h"
#include "tessary/wayland/window.h"

namespace tessary {

// Two presses closer than this in time and distance are a double-click; a held press that
// moves farther starts a move.
static constexpr f64 DOUBLE_CLICK_SECONDS = 0.4;
// Compared with the squared distance: a drag of (3, 3) gives 18 > 16 and starts a move, while (2,
// 2) gives 8 and does not.
static constexpr f32 CLICK_SLOP = 4;

// xdg_toplevel.resize_edge values.
enum class Resize_Edge : u32 {
    // Bit flags, so sides combine: TOP | LEFT = 1 | 4 = 5 = TOP_LEFT, which lets edge_at OR the
    // sides and cast.
    NONE = 0, TOP = 1, BOTTOM = 2, LEFT = 4, TOP_LEFT = 5, BOTTOM_LEFT = 6, RIGHT = 8, TOP_RIGHT = 9,
    BOTTOM_RIGHT = 10,
};

namespace bar_palette {
constexpr Vector4 active = rgb(36, 40, 46), inactive = rgb(24, 27, 31), line = rgb(12, 13, 15);
constexpr Vector4 title = rgb(225, 230, 236), title_inactive = rgb(110, 122, 135);
constexpr Vector4 hover = rgb(56, 63, 72), close_hover = rgb(196, 64, 64);
}  // namespace bar_palette

// True only when the app asked for client-side decorations, the compositor gave none, and the
// window is not fullscreen.
bool client_side_bar_shown(bool client_side) {
    const Wayland_EGL_Window* window = current_tessary->window;
    return client_side && !window->server_side_decorations && !has_state(window, Toplevel_State::FULLSCREEN);
}

static Wayland_Connection* connection() { return &current_tessary->backend->connection; }

static void toggle_maximized(const Wayland_EGL_Window* window) {
    if (has_state(window, Toplevel_State::MAXIMIZED)) {
        send_wayland_message(connection(), window->xdg_toplevel_id, Xdg_Toplevel_Request_Unset_Maximized{});
    } else {
        send_wayland_message(connection(), window->xdg_toplevel_id, Xdg_Toplevel_Request_Set_Maximized{});
    }
}

// In any of these states edge_at reports no edge, so no resize cursor shows and no resize is sent.
static bool fixed_size(const Wayland_EGL_Window* window) {
    for (Toplevel_State state : {Toplevel_State::MAXIMIZED, Toplevel_State::FULLSCREEN, Toplevel_State::TILED_LEFT,
                                 Toplevel_State::TILED_RIGHT, Toplevel_State::TILED_TOP, Toplevel_State::TILED_BOTTOM}) {
        if (has_state(window, state)) return true;
    }
    return false;
}

// A point within RESIZE_BORDER of both the top and the left sets 1 and 4, giving 5, TOP_LEFT; any
// point farther in on every side gives NONE.
static Resize_Edge edge_at(const Wayland_EGL_Window* window, Vector2 point) {
    if (fixed_size(window)) return Resize_Edge::NONE;
    u32 edge = 0;
    if (point.y < RESIZE_BORDER) edge |= u32(Resize_Edge::TOP);
    if (point.y >= f32(window->logical_height) - RESIZE_BORDER) edge |= u32(Resize_Edge::BOTTOM);
    if (point.x < RESIZE_BORDER) edge |= u32(Resize_Edge::LEFT);
    if (point.x >= f32(window->logical_width) - RESIZE_BORDER) edge |= u32(Resize_Edge::RIGHT);
    return Resize_Edge(edge);
}

// NONE, and any mix of flags not listed, falls to the default cursor.
static Cursor_Shape edge_cursor(Resize_Edge edge) {
    switch (edge) {
        case Resize_Edge::TOP: return Cursor_Shape::N_RESIZE;
        case Resize_Edge::BOTTOM: return Cursor_Shape::S_RESIZE;
        case Resize_Edge::LEFT: return Cursor_Shape::W_RESIZE;
        case Resize_Edge::RIGHT: return Cursor_Shape::E_RESIZE;
        case Resize_Edge::TOP_LEFT: return Cursor_Shape::NW_RESIZE;
        case Resize_Edge::TOP_RIGHT: return Cursor_Shape::NE_RESIZE;
        case Resize_Edge::BOTTOM_LEFT: return Cursor_Shape::SW_RESIZE;
        case Resize_Edge::BOTTOM_RIGHT: return Cursor_Shape::SE_RESIZE;
        default: return Cursor_Shape::DEFAULT;
    }
}

// One button of the bar; true when clicked.
static bool bar_button(String key, Vector4 hover_color, const Wayland_EGL_Window* window, void (*glyph)(Vector4)) {
    bool clicked = false;
    // Three buttons 40 wide take 120 at the bar's right end, the strip that on_bar leaves out.
    ELEMENT({.cursor = Cursor::POINTER, .width = fixed(40), .height = grow(1), .x_justification = Alignment::CENTER,
             .y_justification = Alignment::CENTER},
            key) {
        bool hovered = is_mouse_inside();
        clicked = on_click(Mouse_Button::LEFT);
        // The glyph stays bright while the window is active or the pointer is over the button, and
        // dims otherwise.
        Vector4 ink = has_state(window, Toplevel_State::ACTIVATED) || hovered ? bar_palette::title
                                                                              : bar_palette::title_inactive;
        // Hover changes only this frame's node, so the highlight disappears in the first frame the
        // pointer is not inside.
        if (hovered) get_node()->style.background = color(hover_color);
        glyph(ink);
    }
    return clicked;
}

static void minimize_glyph(Vector4 ink) { ELEMENT({.background = color(ink), .width = fixed(10), .height = fixed(2)}) {} }
static void maximize_glyph(Vector4 ink) {
    ELEMENT({.border_color = ink, .border_width = all(1.5f), .width = fixed(10), .height = fixed(10)}) {}
}
static void restore_glyph(Vector4 ink) {
    ELEMENT({.border_color = ink, .border_width = all(1.5f), .width = fixed(8), .height = fixed(8)}) {}
}
static void close_glyph(Vector4 ink) { text("\xC3\x97", {.color = ink, .font_weight = 400, .font_size = 18}); }

static void title_bar(Wayland_EGL_Window* window, String title) {
    bool active = has_state(window, Toplevel_State::ACTIVATED);
    ELEMENT({.background = color(active ? bar_palette::active : bar_palette::inactive),
             .border_color = bar_palette::line,
             .border_width = {{0, 0}, {0, 1}},
             .width = grow(1),
             .height = fixed(TITLE_BAR_HEIGHT),
             .padding = left(12),
             .y_justification = Alignment::CENTER},
            "tessary-title-bar") {
        // Kept under the bar's key across frames; -1 means no first click is waiting for a second.
        f64* last_press = state<f64>(-1.0);
        bool* dragging = state<bool>(false);
        Mouse_State* mouse = &window->mouse_state;
        // Presses are placed where they happened: the pointer may have moved on in the same frame.
        Measurement_Lookup bar = get_measurement();
        // A press in this frame counts only if it lies within the bar's measured height, left of
        // the 120-wide button strip, and off any resize edge; with no measurement yet, nothing
        // counts.
        auto on_bar = [&](Mouse_Button button) {
            Vector2 at = mouse->press_position[s64(button)];
            return mouse->pressed[s64(button)] && bar.found && mouse->inside && bar.measurement.position.y <= at.y &&
                   at.y < bar.measurement.position.y + bar.measurement.size.y &&
                   at.x < f32(window->logical_width) - 120 && edge_at(window, at) == Resize_Edge::NONE;
        };

        text(title, {.color = active ? bar_palette::title : bar_palette::title_inactive, .font_size = 13,
                     .text_wrapping = Text_Wrapping::NONE});
        ELEMENT({.width = grow(1)}) {}
        bool maximized = has_state(window, Toplevel_State::MAXIMIZED);
        if (bar_button("minimize", bar_palette::hover, window, minimize_glyph)) {
            send_wayland_message(connection(), window->xdg_toplevel_id, Xdg_Toplevel_Request_Set_Minimized{});
        }
        if (bar_button("maximize", bar_palette::hover, window, maximized ? restore_glyph : maximize_glyph)) {
            toggle_maximized(window);
        }
        if (bar_button("close", bar_palette::close_hover, window, close_glyph)) {
            window->running = false;
            window->waiting_for_vblank = false;
        }

        // Presses on the bar itself (not its three buttons at the right end, not a resize edge):
        // drag, double-click, menu.
        u32 seat = connection()->wl_seat_id;
        // A first press records its time and arms a drag; a second press within 0.4 s toggles
        // maximized and resets to -1, so a third press starts over.
        if (on_bar(Mouse_Button::LEFT)) {
            f64 now = seconds_since_start();
            if (*last_press >= 0 && now - *last_press < DOUBLE_CLICK_SECONDS) {
                toggle_maximized(window);
                *last_press = -1.0;
            } else {
                *last_press = now;
                *dragging = true;
            }
        }
        // Releasing the button disarms the drag, so later pointer movement without a press moves
        // nothing.
        if (!mouse->held[s64(Mouse_Button::LEFT)]) *dragging = false;
        Vector2 from = mouse->press_position[s64(Mouse_Button::LEFT)];
        Vector2 moved = {mouse->position.x - from.x, mouse->position.y - from.y};
        // Distance is taken from where the press happened, not from last frame's position.
        if (*dragging && (moved.x * moved.x + moved.y * moved.y) > CLICK_SLOP * CLICK_SLOP) {
            // Once the move request is sent, both flags are cleared, so the same press neither
            // repeats the move nor counts toward a double-click.
            send_wayland_message(connection(), window->xdg_toplevel_id,
                                 Xdg_Toplevel_Request_Move{.seat = seat, .serial = mouse->button_serial});
            *dragging = false;
            *last_press = -1.0;
        }
        // The window menu opens at the right press's position, cut to whole pixels.
        if (on_bar(Mouse_Button::RIGHT)) {
            send_wayland_message(connection(), window->xdg_toplevel_id,
                                 Xdg_Toplevel_Request_Show_Window_Menu{.seat = seat, .serial = mouse->button_serial,
                                                                       .x = s32(mouse->press_position[s64(Mouse_Button::RIGHT)].x),
                                                                       .y = s32(mouse->press_position[s64(Mouse_Button::RIGHT)].y)});
        }
    }
}

Decorated_Window_Block::Decorated_Window_Block(String title, bool client_side) {
    Wayland_EGL_Window* window = current_tessary->window;
    this->window = open_element({.width = grow(1), .height = grow(1), .direction = Direction::VERTICAL},
                                node_key("tessary-window", {}));
    // Resize edges are handled only while the bar is drawn, so server-side or fullscreen windows
    // get neither bar nor edges.
    if (client_side_bar_shown(client_side)) {
        title_bar(window, title);
        Mouse_State* mouse = &window->mouse_state;
        // With the pointer outside the window, no edge is taken and the cursor is left alone.
        Resize_Edge edge = mouse->inside ? edge_at(window, mouse->position) : Resize_Edge::NONE;
        if (edge != Resize_Edge::NONE) {
            window->cursor_override = edge_cursor(edge);
            // pressed, not held, so a resize is requested once per press rather than in every
            // frame the button is down.
            if (mouse->pressed[s64(Mouse_Button::LEFT)]) {
                send_wayland_message(connection(), window->xdg_toplevel_id,
                                     Xdg_Toplevel_Request_Resize{.seat = connection()->wl_seat_id,
                                                                 .serial = mouse->button_serial,
                                                                 .edges = u32(edge)});
            }
        }
    }
    // Opened after the bar inside the vertical window element, so the caller's content sits below
    // it and fills the rest.
    content = open_element({.width = grow(1), .height = grow(1)}, node_key("tessary-window-content", {}));
}

// Closed in the reverse order of opening, so the content element nests inside the window element.
Decorated_Window_Block::~Decorated_Window_Block() {
    close_element(content);
    close_element(window);
}

}  // namespace tessary
