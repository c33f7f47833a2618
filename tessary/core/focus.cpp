// Keyboard focus: which element gets typed text and editing keys.
#include "tessary/core/tessary.h"
#include "tessary/wayland/window.h"

namespace tessary {

static u64 current_key() {
    const Node* node = get_node();
    return node ? node->key : 0;
}

static bool press_inside(const Node_Measurement& m, Vector2 point) {
    return m.position.x <= point.x && point.x <= m.position.x + m.size.x && m.position.y <= point.y &&
           point.y <= m.position.y + m.size.y;
}

// Adds the open element's key to this frame's focus order, so Tab order is the order of these
// calls, and returns whether that element holds focus; without an open node the key is 0 and
// nothing is added.
bool focusable() {
    Tessary* t = current_tessary;
    u64 key = current_key();
    if (key == 0) return false;
    Focus* focus = &t->focus;
    if (focus->focusable.allocator.kind == Allocator_Kind::NONE) focus->focusable.allocator = t->persistent_allocator;
    array_add(&focus->focusable, key);
    const Mouse_State& mouse = t->window->mouse_state;
    s64 left = s64(Mouse_Button::LEFT);
    // Nested focusable elements are called outer first, so the innermost one hit overwrites the
    // key last; press_taken stops update_focus from clearing focus for this press.
    if (mouse.pressed[left] && mouse.inside) {
        // The hit test uses last frame's measurement, so an element drawn for the first time
        // cannot take focus by a press.
        Measurement_Lookup last = get_measurement();
        if (last.found && press_inside(last.measurement, mouse.press_position[left])) {
            // A press on an element inside another focusable one belongs to the innermost.
            focus->focused_key = key;
            focus->press_taken = true;
        }
    }
    return focus->focused_key == key;
}

bool is_focused() {
    u64 key = current_key();
    return key != 0 && current_tessary->focus.focused_key == key;
}

void focus() { current_tessary->focus.focused_key = current_key(); }

void clear_focus() { current_tessary->focus.focused_key = 0; }

void set_tab_moves_focus(bool enabled) { current_tessary->focus.tab_moves_focus = enabled; }

bool is_modifier_held(Modifier modifier) {
    return (current_tessary->window->keyboard_state.modifiers & u32(modifier)) != 0;
}

// Linear search; returns -1 when the focused key was not added this frame, which includes key 0.
static s64 focused_index(const Focus& focus) {
    for (s64 i = 0; i < focus.focusable.count; i += 1) {
        if (focus.focusable.data[i] == focus.focused_key) return i;
    }
    return -1;
}

// Meant to run after every focusable() call of the frame, since it relies on the full list and
// then empties it for the next frame.
void update_focus() {
    Tessary* t = current_tessary;
    Focus* focus = &t->focus;
    const Wayland_EGL_Window* window = t->window;
    s64 at = focused_index(*focus);
    // An element that is no longer drawn cannot keep the focus.
    if (at == -1) focus->focused_key = 0;
    // A left press that no focusable element claimed clears focus.
    if (window->mouse_state.pressed[s64(Mouse_Button::LEFT)] && !focus->press_taken) focus->focused_key = 0;
    for (const Key_Event& event : window->keyboard_state.events) {
        if (event.kind == Key_Event::RELEASED) continue;
        // Only a fresh press clears focus; repeats of a held Escape do not.
        if (event.key == Key::ESCAPE && event.kind == Key_Event::PRESSED) focus->focused_key = 0;
        if (event.key != Key::TAB || !focus->tab_moves_focus || focus->focusable.count == 0) continue;
        s64 count = focus->focusable.count;
        at = focused_index(*focus);
        bool backwards = (event.modifiers & u32(Modifier::SHIFT)) != 0;
        if (at == -1) {
            // With nothing focused, Tab starts at the first element and Shift+Tab at the last.
            at = backwards ? count - 1 : 0;
        } else {
            // Adding count - 1 steps back without going negative: with 3 elements, Tab from index
            // 2 gives (2 + 1) % 3 = 0, and Shift+Tab from 0 gives (0 + 2) % 3 = 2.
            at = (at + (backwards ? count - 1 : 1)) % count;
        }
        focus->focused_key = focus->focusable.data[at];
    }
    // The list is rebuilt by focusable() calls in the next frame.
    focus->focusable.count = 0;
    focus->press_taken = false;
}

}  // namespace tessary
