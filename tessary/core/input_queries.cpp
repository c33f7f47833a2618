#include "tessary/core/tessary.h"
#include "tessary/wayland/window.h"

namespace tessary {

static bool hit(const Node_Measurement& m, Vector2 point) {
    return m.position.x <= point.x && point.x <= m.position.x + m.size.x && m.position.y <= point.y &&
           point.y <= m.position.y + m.size.y;
}

static const Mouse_State& mouse() { return current_tessary->window->mouse_state; }

static bool inside_clip(const Node_Measurement& m, Vector2 point) {
    Vector4 c = m.clipping_rectangle;
    return c.x != c.x || (c.x <= point.x && point.x <= c.z && c.y <= point.y && point.y <= c.w);
}

// Under the pointer, inside its clips, and not covered by an element drawn over it.
bool is_mouse_inside() {
    Measurement_Lookup last = get_measurement();
    if (!last.found || !mouse().inside) return false;
    if (!hit(last.measurement, mouse().position) || !inside_clip(last.measurement, mouse().position)) return false;
    const Tessary* t = current_tessary;
    if (t->pointer_cover == -1) return true;
    for (s64 i = 0; i < t->pointer_path_count; i += 1) {
        if (t->pointer_path[i] == last.index) return true;
    }
    u16 z = get_node()->z;
    return z > t->pointer_cover_z || (z == t->pointer_cover_z && last.index > t->pointer_cover);
}

bool is_mouse_held(Mouse_Button button) { return mouse().held[s64(button)] && mouse().inside; }

bool on_mouse_up(Mouse_Button button) { return mouse().released[s64(button)] && is_mouse_inside(); }

bool on_click(Mouse_Button button) {
    if (!on_mouse_up(button)) return false;
    Measurement_Lookup last = get_measurement();
    ASSERT(last.found, "the measurement should exist if is_mouse_inside is true");
    return hit(last.measurement, mouse().press_position[s64(button)]);
}

bool on_key_down(Key key, bool on_repeat) {
    for (const Key_Event& event : current_tessary->window->keyboard_state.events) {
        if (event.key != key) continue;
        if (event.kind == Key_Event::PRESSED || (on_repeat && event.kind == Key_Event::REPEATED)) return true;
    }
    return false;
}

String get_text_input() { return current_tessary->window->text; }

Vector2 get_viewport_size() {
    const Wayland_EGL_Window* window = current_tessary->window;
    f32 reciprocal = f32(1.0 / window->scale);
    return {f32(window->width) * reciprocal, f32(window->height) * reciprocal};
}

}  // namespace tessary
