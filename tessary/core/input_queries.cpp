/*
 * Answers an open element's input questions from last frame's measurement and the paths found in
 * begin_frame: whether the pointer is over it, whether a button went up or clicked on it, and
 * which keys, text and viewport size the frame has. The mouse queries go through inside_at, which
 * combines a box test, the clip and the cover found for the point.
 */
#include "tessary/core/tessary.h"
#include "tessary/wayland/window.h"

namespace tessary {

// Edges are inclusive.
static bool hit(const Node_Measurement& m, Vector2 point) {
    return m.position.x <= point.x && point.x <= m.position.x + m.size.x && m.position.y <= point.y &&
           point.y <= m.position.y + m.size.y;
}

static const Mouse_State& mouse() { return current_tessary->window->mouse_state; }

static bool inside_clip(const Node_Measurement& m, Vector2 point) {
    Vector4 c = m.clipping_rectangle;
    // A NaN x marks no clip, which counts as inside.
    return c.x != c.x || (c.x <= point.x && point.x <= c.z && c.y <= point.y && point.y <= c.w);
}

// At `point`, inside its clips, and not covered by an element drawn over it there (by the path
// found for that point).
static bool inside_at(Vector2 point, const s64* path, s64 path_count, s64 cover, u16 cover_z) {
    Measurement_Lookup last = get_measurement();
    if (!last.found) return false;
    if (!hit(last.measurement, point) || !inside_clip(last.measurement, point)) return false;
    if (cover == -1) return true;
    // An element on the path is never covered by the element the path was found for.
    for (s64 i = 0; i < path_count; i += 1) {
        if (path[i] == last.index) return true;
    }
    u16 z = get_node()->z;
    // Otherwise it is drawn over the cover only with a higher z, or the same z and a later index:
    // with cover 5 at z 0, an element at index 7, z 0 is not covered, one at index 3 is.
    return z > cover_z || (z == cover_z && last.index > cover);
}

bool is_mouse_inside() {
    const Tessary* t = current_tessary;
    if (!mouse().inside) return false;
    return inside_at(mouse().position, t->pointer_path, t->pointer_path_count, t->pointer_cover, t->pointer_cover_z);
}

// A held button counts only while the pointer is inside the window.
bool is_mouse_held(Mouse_Button button) { return mouse().held[s64(button)] && mouse().inside; }

// Where the button went up, which the pointer may have left before this frame.
bool on_mouse_up(Mouse_Button button) {
    const Mouse_State& state = mouse();
    Vector2 at = state.release_position[s64(button)];
    // A NaN release position carries no point, so nothing is hit.
    if (!state.released[s64(button)] || at.x != at.x) return false;
    const Tessary* t = current_tessary;
    // When the pointer has not moved since the release, the pointer path already answers for that
    // point.
    if (state.inside && at.x == state.position.x && at.y == state.position.y) return is_mouse_inside();
    // find_pointer_path keeps a path for only one release point away from the pointer.
    if (at.x == t->release_point.x && at.y == t->release_point.y) {
        return inside_at(at, t->release_path, t->release_path_count, t->release_cover, t->release_cover_z);
    }
    // A second button let go elsewhere in the same frame: its point has no path of its own.
    return inside_at(at, nullptr, 0, -1, 0);
}

bool on_click(Mouse_Button button) {
    if (!on_mouse_up(button)) return false;
    Measurement_Lookup last = get_measurement();
    ASSERT(last.found, "the measurement should exist if the button went up inside");
    // A click needs the press as well as the release inside the element.
    return hit(last.measurement, mouse().press_position[s64(button)]);
}

bool on_key_down(Key key, bool on_repeat) {
    for (const Key_Event& event : current_tessary->window->keyboard_state.events) {
        if (event.key != key) continue;
        // Repeat events count only when asked for.
        if (event.kind == Key_Event::PRESSED || (on_repeat && event.kind == Key_Event::REPEATED)) return true;
    }
    return false;
}

String get_text_input() { return current_tessary->window->text; }

Vector2 get_viewport_size() {
    const Wayland_EGL_Window* window = current_tessary->window;
    f32 reciprocal = f32(1.0 / window->scale);
    // Converts buffer pixels to logical units: 1600 by 1200 at scale 2 gives 800 by 600.
    return {f32(window->width) * reciprocal, f32(window->height) * reciprocal};
}

}  // namespace tessary
