/*
 * Brackets each frame. begin_frame must run before any element opens: it turns the tree just drawn
 * into measurements that the new frame's queries read, updates pointer, scroll, keyboard and
 * clipboard input, flips the state buffers and empties the trees. end_frame, after the tree is
 * built, settles focus and the cursor and clears the frame's one-shot input. request_frame_after
 * only ever lowers next_frame_wanted, the earliest time another frame is wanted.
 */
#include <cstring>

#include "tessary/core/tessary.h"
#include "tessary/render/backend.h"
#include "tessary/wayland/cursor.h"
#include "tessary/wayland/input.h"
#include "tessary/wayland/window.h"

namespace tessary {

void begin_frame() {
    Tessary* t = current_tessary;
    // The tree just drawn becomes last frame's measurements.
    if (t->measurements.allocator.kind == Allocator_Kind::NONE) t->measurements.allocator = t->persistent_allocator;
    array_resize(&t->measurements, t->node_tree.count);
    for (s64 i = 0; i < t->node_tree.count; i += 1) {
        // Copies the leading sizeof(Node_Measurement) bytes of each node, so the measurement's
        // fields must match the start of Node's layout.
        memcpy(static_cast<void*>(&t->measurements.data[i]), &t->node_tree.data[i], sizeof(Node_Measurement));
    }
    t->time = seconds_since_start();
    // Before the scroll areas update: a running fling asks for the next frame there.
    t->next_frame_wanted = __builtin_inf();
    if (t->window) {
        // Runs before the tree is emptied below, so the path is found in the tree just drawn.
        find_pointer_path();
        update_scroll_areas();
    }
    release_idle_pools();
    if (t->backend && t->window) {
        Keyboard_State* keyboard = &t->window->keyboard_state;
        // Counts taken before repeat_keys let stamp_text_offsets touch only the events it adds.
        s64 first = keyboard->events.count, text_offset = t->window->text.count;
        repeat_keys(&t->backend->connection, t->window);
        stamp_text_offsets(keyboard, first, text_offset);
    }
    if (t->window) pump_clipboard(t->window);
    // Flips between the two state buffers and restarts use of the current one.
    t->state_current = 1 - t->state_current;
    t->state_used = 0;
    // Counts drop to zero but the storage stays for the new frame to refill.
    t->node_tree.count = 0;
    t->layout_boxes.count = 0;
    t->glyphs.count = 0;
    t->scroll_areas_opened = 0;
    t->frame += 1;
}

// The style of the last element in tree order (the innermost, or the later of siblings) under
// the pointer decides the cursor; a part clipped away is not under it.
static Cursor_Shape hovered_cursor(const Wayland_EGL_Window* window) {
    Cursor cursor = Cursor::DEFAULT;
    if (!window->mouse_state.inside) return Cursor_Shape::DEFAULT;
    Vector2 at = window->mouse_state.position;
    for (const Node& node : current_tessary->node_tree) {
        if (node.kind != Kind::ELEMENT) continue;
        Vector4 clip = node.clipping_rectangle;
        // A NaN clip x means the node has no clip.
        bool clipped = clip.x == clip.x && (at.x < clip.x || at.x >= clip.z || at.y < clip.y || at.y >= clip.w);
        if (!clipped && node.position.x <= at.x && at.x < node.position.x + node.size.x && node.position.y <= at.y &&
            at.y < node.position.y + node.size.y) {
            // Later matches overwrite earlier ones, so the last hit in tree order wins.
            cursor = node.style.cursor;
        }
    }
    switch (cursor) {
        case Cursor::TEXT: return Cursor_Shape::TEXT;
        case Cursor::POINTER: return Cursor_Shape::POINTER;
        default: return Cursor_Shape::DEFAULT;
    }
}

void end_frame() {
    Wayland_EGL_Window* window = current_tessary->window;
    if (!window) return;
    update_focus();
    // An override set during the frame beats the hovered style and lasts this frame only.
    window->cursor = window->cursor_override != Cursor_Shape(0) ? window->cursor_override : hovered_cursor(window);
    window->cursor_override = Cursor_Shape(0);
    // An fd of -1 means no open connection, so nothing is sent.
    if (current_tessary->backend && current_tessary->backend->connection.fd != -1) {
        show_cursor(current_tessary->backend, window);
        end_text_input_frame(&current_tessary->backend->connection, window);
    }
    // Presses, releases, scroll, text and pasted data count for one frame only; held buttons stay.
    window->keyboard_state.events.count = 0;
    window->text = {0, window->text_buffer};
    window->clipboard.pasted = {};
    for (s64 i = 0; i < MOUSE_BUTTON_COUNT; i += 1) {
        window->mouse_state.pressed[i] = false;
        window->mouse_state.released[i] = false;
    }
    window->mouse_state.scroll = {};
    // What a busy frame could not take goes first into the next.
    take_input_backlog(window);
}

void request_frame() { request_frame_after(0); }

void request_frame_after(f64 seconds) {
    Tessary* t = current_tessary;
    f64 at = seconds_since_start() + seconds;
    // Keeps the earliest request; begin_frame resets the value to infinity, so the first request
    // always sets it.
    if (at < t->next_frame_wanted) t->next_frame_wanted = at;
}

}  // namespace tessary
