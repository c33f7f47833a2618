#include "tessary/core/tessary.h"
#include "tessary/render/backend.h"
#include "tessary/wayland/input.h"
#include "tessary/wayland/window.h"

namespace tessary {

void begin_frame() {
    Tessary* t = current_tessary;
    // The tree just drawn becomes last frame's measurements.
    if (t->measurements.allocator.kind == Allocator_Kind::NONE) t->measurements.allocator = t->persistent_allocator;
    array_resize(&t->measurements, t->node_tree.count);
    for (s64 i = 0; i < t->node_tree.count; i += 1) {
        const Node& node = t->node_tree.data[i];
        t->measurements.data[i] = {node.size,         node.position,  node.clipping_rectangle, node.state_offset,
                                   node.state_size,   node.pool_slot, node.key};
    }
    release_idle_pools();
    if (t->backend && t->window) {
        Keyboard_State* keyboard = &t->window->keyboard_state;
        s64 first = keyboard->events.count, text_offset = t->window->text.count;
        repeat_keys(&t->backend->connection, t->window);
        stamp_key_events(keyboard, first, keyboard->modifiers, text_offset);
    }
    if (t->window) pump_clipboard(t->window);
    t->state_current = 1 - t->state_current;
    t->state_used = 0;
    t->node_tree.count = 0;
    t->frame += 1;
}

void end_frame() {
    Wayland_EGL_Window* window = current_tessary->window;
    if (!window) return;
    update_focus();
    window->keyboard_state.events.count = 0;
    window->keyboard_state.events_dropped = false;
    window->text = {0, window->text_buffer};
    window->clipboard.pasted = {};
    for (s64 i = 0; i < MOUSE_BUTTON_COUNT; i += 1) {
        window->mouse_state.pressed[i] = false;
        window->mouse_state.released[i] = false;
    }
}

}  // namespace tessary
