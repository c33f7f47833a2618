// Scroll areas: their state, their bars, and the input that moves them.
//
// The offset lives in a small table by the area's key. Layout clamps it to the content it finds
// (placement.cpp); here, at the start of each frame and over the tree just drawn, the frame's
// input moves it: wheel notches in line steps, touchpad movement pixel for pixel and a short
// fling once the fingers lift, a thumb dragged, PageUp/PageDown/Home/End, and requests to
// bring an element into view. Each goes to the innermost scroll area on the pointer path that
// can still move that way, so a nested area at its end hands the scroll to the one around it.
#include <cmath>

#include "tessary/core/tessary.h"
#include "tessary/wayland/window.h"

namespace tessary {

inline constexpr f32 LINE_STEP = 48;            // logical pixels per wheel notch
inline constexpr f64 BAR_LINGER = 0.8;          // seconds the bars stay after scrolling or hovering
inline constexpr f64 FLING_DECAY = 0.3;         // seconds for the fling's speed to fall by e
inline constexpr f32 FLING_START = 60;          // logical pixels per second; slower lifts do not fling
inline constexpr f32 FLING_END = 10;
inline constexpr u32 FINGER_PAUSE_MS = 150;     // a lift later than this after the last movement does not fling
inline constexpr f32 BAR_THICKNESS = 6;
inline constexpr f32 BAR_INSET = 2;
inline constexpr f32 THUMB_MINIMUM = 24;

static f32 larger(f32 a, f32 b) { return b > a ? b : a; }
static f32 smaller(f32 a, f32 b) { return b < a ? b : a; }
static constexpr Direction AXES[] = {Direction::HORIZONTAL, Direction::VERTICAL};

Vector4 padding_box(const Node& node) {
    const Sides& border = node.style.border_width;
    return {node.position.x + border.x.x, node.position.y + border.y.x, node.position.x + node.size.x - border.x.y,
            node.position.y + node.size.y - border.y.y};
}

// The outer radius less the widest border, as far as the padding box has room for it.
f32 inner_radius(const Node& node) {
    const Sides& border = node.style.border_width;
    f32 widest = larger(larger(border.x.x, border.x.y), larger(border.y.x, border.y.y));
    Vector4 box = padding_box(node);
    f32 room = smaller(box.z - box.x, box.w - box.y) * 0.5f;
    return larger(smaller(node.style.border_radius - widest, room), 0);
}

// Frames count from 1 while elements are opened, so a never-used entry (frame 0) is free.
static bool alive(const Scroll_Area& area, s64 frame) { return area.last_frame > 0 && area.last_frame >= frame - 1; }

Scroll_State* scroll_state_of(const Node& node) {
    Tessary* t = current_tessary;
    for (Scroll_Area& area : t->scroll_areas) {
        if (area.key == node.key && alive(area, t->frame)) return &area.state;
    }
    return &t->spare_scroll_state;
}

void open_scroll_area(u64 key) {
    Tessary* t = current_tessary;
    Scroll_Area* free = nullptr;
    for (Scroll_Area& area : t->scroll_areas) {
        if (area.key == key && alive(area, t->frame)) {
            area.last_frame = t->frame;
            return;
        }
        if (!free && !alive(area, t->frame)) free = &area;
    }
    if (!free) {
        if (!t->scroll_areas_full) log_error("more than % scroll areas in one frame: the rest do not scroll", SCROLL_AREA_CAPACITY);
        t->scroll_areas_full = true;
        t->spare_scroll_state = {};
        return;
    }
    *free = {key, t->frame, {}};
}

f32 scroll_limit(const Scroll_State& state, Direction d) {
    return larger(along(state.content_size, d) - along(state.viewport_size, d), 0);
}

static bool has_bar(const Node& node, const Scroll_State& state, Direction d) {
    return scrolls(node.style.overflow, d) && scroll_limit(state, d) > 0.5f;
}

Scroll_Bar scroll_bar(const Node& node, const Scroll_State& state, Direction d) {
    Scroll_Bar bar = {};
    bar.exists = has_bar(node, state, d);
    if (!bar.exists) return bar;
    Direction e = opposite(d);
    Vector4 box = padding_box(node);
    Vector2 start = {box.x, box.y}, end = {box.z, box.w};
    // Where both bars show, each stops short of the other's corner.
    f32 corner = has_bar(node, state, e) ? BAR_THICKNESS + BAR_INSET : 0;
    bar.track = {along(start, d) + BAR_INSET, along(end, d) - BAR_INSET - corner};
    f32 length = larger(bar.track.y - bar.track.x, 0);
    f32 thumb = smaller(larger(length * along(state.viewport_size, d) / along(state.content_size, d), THUMB_MINIMUM), length);
    f32 at = bar.track.x + (length - thumb) * smaller(along(state.offset, d) / scroll_limit(state, d), 1);
    Vector2 low, high;
    along(low, d) = at;
    along(high, d) = at + thumb;
    along(high, e) = along(end, e) - BAR_INSET;
    along(low, e) = along(high, e) - BAR_THICKNESS;
    bar.thumb = {low.x, low.y, high.x, high.y};
    return bar;
}

bool scroll_bars_shown(const Scroll_State& state, f64 now) { return state.dragging != 0 || now < state.shown_until; }

// ---- What components call ------------------------------------------------------------------

static Scroll_State* current_scroll_state() {
    const Node* node = get_node();
    if (!node || !scrolls(node->style.overflow)) return nullptr;
    return scroll_state_of(*node);
}

Vector2 scroll_offset() {
    const Scroll_State* state = current_scroll_state();
    return state ? state->offset : Vector2{0, 0};
}

Vector2 scroll_content_size() {
    const Scroll_State* state = current_scroll_state();
    return state ? state->content_size : Vector2{0, 0};
}

void set_scroll_offset(Vector2 offset) {
    Scroll_State* state = current_scroll_state();
    if (!state) return;
    state->offset = offset;
    state->flinging = false;
}

void scroll_into_view() {
    Tessary* t = current_tessary;
    const Node* node = get_node();
    if (!node || t->scroll_request_count >= SCROLL_REQUEST_CAPACITY) return;
    t->scroll_requests[t->scroll_request_count++] = node->key;
}

// ---- Input, at the start of the frame -------------------------------------------------------

// Moves the area by `amount` along `d` as far as it goes; what it moved.
static f32 move(Scroll_State* state, Direction d, f32 amount, f64 now) {
    f32& offset = along(state->offset, d);
    f32 before = offset;
    offset = larger(smaller(offset + amount, scroll_limit(*state, d)), 0);
    if (offset != before) state->shown_until = now + BAR_LINGER;
    return offset - before;
}

static bool can_move(const Node& node, const Scroll_State& state, Direction d, f32 amount) {
    if (!scrolls(node.style.overflow, d)) return false;
    f32 offset = along(state.offset, d);
    return amount > 0 ? offset < scroll_limit(state, d) - 0.001f : amount < 0 && offset > 0.001f;
}

// The innermost scroll area on the pointer path that can move by `amount` along `d`.
static s64 scroll_target(Direction d, f32 amount) {
    Tessary* t = current_tessary;
    for (s64 i = 0; i < t->pointer_path_count; i += 1) {
        const Node& node = t->node_tree.data[t->pointer_path[i]];
        if (scrolls(node.style.overflow) && can_move(node, *scroll_state_of(node), d, amount)) return t->pointer_path[i];
    }
    return -1;
}

static void wheel_and_touchpad(const Scroll_Input& input, f64 now) {
    Tessary* t = current_tessary;
    bool finger = input.source == Scroll_Source::FINGER || input.source == Scroll_Source::CONTINUOUS;
    for (Direction d : AXES) {
        s64 i = d == Direction::HORIZONTAL ? 0 : 1;
        f32 amount = input.has_steps[i] ? along(input.steps, d) * LINE_STEP : along(input.pixels, d);
        if (amount != 0) {
            s64 target = scroll_target(d, amount);
            if (target != -1) {
                Scroll_State* state = scroll_state_of(t->node_tree.data[target]);
                move(state, d, amount, now);
                if (finger) {
                    // The speed over the last movement is what a lift of the fingers carries on,
                    // timed by the compositor's clock, which slow frames do not stretch; a
                    // movement after a pause counts as one of a 60 Hz touchpad.
                    u32 elapsed = input.time - state->event_time;
                    bool timed = state->has_event_time && elapsed > 0 && elapsed < FINGER_PAUSE_MS;
                    along(state->velocity, d) = timed ? amount * 1000.0f / f32(elapsed) : amount * 60.0f;
                    along(state->velocity, opposite(d)) = 0;
                    state->event_time = input.time;
                    state->has_event_time = true;
                }
                state->flinging = false;
            }
        }
        if (!input.stopped[i]) continue;
        for (s64 p = 0; p < t->pointer_path_count; p += 1) {
            const Node& node = t->node_tree.data[t->pointer_path[p]];
            if (!scrolls(node.style.overflow, d)) continue;
            Scroll_State* state = scroll_state_of(node);
            if (!state->has_event_time || input.time - state->event_time >= FINGER_PAUSE_MS) continue;
            f32 speed = along(state->velocity, d);
            state->flinging = speed > FLING_START || speed < -FLING_START;
            state->last_input = now;
            break;
        }
    }
}

static void fling(const Node& node, Scroll_State* state, f64 now) {
    f64 elapsed = now - state->last_input;
    state->last_input = now;
    if (elapsed <= 0) return;
    f32 decay = f32(std::exp(-elapsed / FLING_DECAY));
    bool moving = false;
    for (Direction d : AXES) {
        f32& speed = along(state->velocity, d);
        if (!scrolls(node.style.overflow, d)) speed = 0;
        // The distance the decaying speed covers over the interval, exactly.
        f32 distance = f32(f64(speed) * FLING_DECAY) * (1 - decay);
        if (move(state, d, distance, now) == 0) speed = 0;
        speed *= decay;
        if (speed > FLING_END || speed < -FLING_END) moving = true;
    }
    state->flinging = moving;
}

static void drag_thumb(const Node& node, Scroll_State* state, const Mouse_State& mouse, f64 now) {
    if (!mouse.held[s64(Mouse_Button::LEFT)]) {
        state->dragging = 0;
        return;
    }
    Direction d = Direction(state->dragging - 1);
    Scroll_Bar bar = scroll_bar(node, *state, d);
    if (!bar.exists) return;
    f32 thumb = along(Vector2{bar.thumb.z - bar.thumb.x, bar.thumb.w - bar.thumb.y}, d);
    f32 room = bar.track.y - bar.track.x - thumb;
    if (room <= 0) return;
    f32 at = along(mouse.position, d) - state->drag_grab - bar.track.x;
    f32 wanted = smaller(larger(at / room, 0), 1) * scroll_limit(*state, d);
    move(state, d, wanted - along(state->offset, d), now);
    state->shown_until = now + BAR_LINGER;
}

// A press on a shown thumb starts dragging it.
static void grab_thumb(const Mouse_State& mouse, f64 now) {
    Tessary* t = current_tessary;
    if (!mouse.pressed[s64(Mouse_Button::LEFT)] || t->pointer_path_count == 0) return;
    const Node& node = t->node_tree.data[t->pointer_path[0]];
    if (!scrolls(node.style.overflow)) return;
    Scroll_State* state = scroll_state_of(node);
    if (!scroll_bars_shown(*state, now)) return;
    Vector2 at = mouse.press_position[s64(Mouse_Button::LEFT)];
    for (Direction d : AXES) {
        Scroll_Bar bar = scroll_bar(node, *state, d);
        if (!bar.exists || at.x < bar.thumb.x || at.x > bar.thumb.z || at.y < bar.thumb.y || at.y > bar.thumb.w) continue;
        state->dragging = u8(1 + u8(d));
        state->drag_grab = along(at, d) - along(Vector2{bar.thumb.x, bar.thumb.y}, d);
        state->flinging = false;
        return;
    }
}

static void keys(const Keyboard_State& keyboard, f64 now) {
    Tessary* t = current_tessary;
    for (const Key_Event& event : keyboard.events) {
        if (event.kind != Key_Event::PRESSED && event.kind != Key_Event::REPEATED) continue;
        bool page_up = event.key == Key::PAGE_UP, page_down = event.key == Key::PAGE_DOWN;
        bool home = event.key == Key::HOME, end = event.key == Key::END;
        if (!page_up && !page_down && !home && !end) continue;
        f32 direction = page_up || home ? -1 : 1;
        s64 target = scroll_target(Direction::VERTICAL, direction);
        if (target == -1) continue;
        Scroll_State* state = scroll_state_of(t->node_tree.data[target]);
        // A page keeps one line of the last in view.
        f32 page = larger(state->viewport_size.y - LINE_STEP, state->viewport_size.y * 0.5f);
        f32 amount = home || end ? direction * scroll_limit(*state, Direction::VERTICAL) : direction * page;
        if (home) amount = -state->offset.y;
        move(state, Direction::VERTICAL, amount, now);
        state->flinging = false;
    }
}

// Moves each scroll area around the element as little as brings the element's box into it,
// from the innermost out.
static void bring_into_view(s64 index, f64 now) {
    const Array<Node>& tree = current_tessary->node_tree;
    const Node& node = tree.data[index];
    Vector4 box = {node.position.x, node.position.y, node.position.x + node.size.x, node.position.y + node.size.y};
    for (s64 a = node.parent; a != -1; a = tree.data[a].parent) {
        const Node& area = tree.data[a];
        if (!scrolls(area.style.overflow)) continue;
        Scroll_State* state = scroll_state_of(area);
        Vector4 view = padding_box(area);
        for (Direction d : AXES) {
            if (!scrolls(area.style.overflow, d)) continue;
            f32& low = d == Direction::HORIZONTAL ? box.x : box.y;
            f32& high = d == Direction::HORIZONTAL ? box.z : box.w;
            f32 view_low = d == Direction::HORIZONTAL ? view.x : view.y;
            f32 view_high = d == Direction::HORIZONTAL ? view.z : view.w;
            f32 amount = 0;
            if (low < view_low) {
                amount = low - view_low;
            } else if (high > view_high) {
                amount = smaller(high - view_high, low - view_low);
            }
            f32 moved = move(state, d, amount, now);
            low -= moved;
            high -= moved;
        }
        state->flinging = false;
    }
}

static bool on_pointer_path(u64 key) {
    Tessary* t = current_tessary;
    for (s64 i = 0; i < t->pointer_path_count; i += 1) {
        if (t->node_tree.data[t->pointer_path[i]].key == key) return true;
    }
    return false;
}

void update_scroll_areas() {
    Tessary* t = current_tessary;
    const Array<Node>& tree = t->node_tree;
    const Mouse_State& mouse = t->window->mouse_state;
    f64 now = t->time;
    // The areas found in one walk of the tree serve the end of the update too; past the
    // capacity the tree is walked again. Most frames have no scroll area: then no walk looks.
    bool any_area = t->scroll_areas_opened > 0;
    s64 areas[SCROLL_AREA_CAPACITY];
    s64 area_count = 0;
    for (s64 i = 0; any_area && i < tree.count; i += 1) {
        const Node& node = tree.data[i];
        if (node.kind == Kind::SCOPE || !scrolls(node.style.overflow)) continue;
        if (area_count <= SCROLL_AREA_CAPACITY) {
            if (area_count < SCROLL_AREA_CAPACITY) areas[area_count] = i;
            area_count += 1;
        }
        Scroll_State* state = scroll_state_of(node);
        if (state->flinging) fling(node, state, now);
        if (state->dragging) drag_thumb(node, state, mouse, now);
    }
    // The bars show while the pointer is over their area.
    for (s64 i = 0; i < t->pointer_path_count; i += 1) {
        const Node& node = tree.data[t->pointer_path[i]];
        if (!scrolls(node.style.overflow)) continue;
        Scroll_State* state = scroll_state_of(node);
        if (has_bar(node, *state, Direction::HORIZONTAL) || has_bar(node, *state, Direction::VERTICAL)) {
            state->shown_until = now + BAR_LINGER;
        }
    }
    grab_thumb(mouse, now);
    wheel_and_touchpad(mouse.scroll, now);
    keys(t->window->keyboard_state, now);
    for (s64 r = 0; r < t->scroll_request_count; r += 1) {
        for (s64 i = 0; i < tree.count; i += 1) {
            if (tree.data[i].key != t->scroll_requests[r] || tree.data[i].kind != Kind::ELEMENT) continue;
            bring_into_view(i, now);
            break;
        }
    }
    t->scroll_request_count = 0;
    // A program that draws only on demand must still see a fling through and the bars go: the
    // fling wants every frame, the bars one when they are due to hide. Bars under the pointer
    // stay while it rests there, so they need none.
    bool all_found = area_count <= SCROLL_AREA_CAPACITY;
    for (s64 i = 0, end = all_found ? area_count : tree.count; i < end; i += 1) {
        const Node& node = tree.data[all_found ? areas[i] : i];
        if (node.kind == Kind::SCOPE || !scrolls(node.style.overflow)) continue;
        const Scroll_State* state = scroll_state_of(node);
        if (state->flinging) {
            request_frame();
        } else if (state->dragging == 0 && state->shown_until > now && !on_pointer_path(node.key)) {
            request_frame_after(state->shown_until - now);
        }
    }
}

}  // namespace tessary
