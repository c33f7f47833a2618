// The pointer path: which elements the pointer is over, found once per frame in the tree just
// drawn. The topmost element under the pointer is the one drawn last there (the highest z,
// then the latest in the tree) among those whose box holds the pointer inside every clip
// around them; it and its ancestors make the path, and whatever was drawn before it is
// covered. A visible scroll bar's thumb is on top of its area's content, so over a thumb the
// path starts at the scroll area and covers all of its content.
//
// Boxes are half-open here, so that of two elements sharing an edge only one is topmost on
// it; the queries still count the shared edge as inside both, since neither covers the other.
#include "tessary/core/tessary.h"
#include "tessary/wayland/window.h"

namespace tessary {

static bool in_box(Vector4 box, Vector2 point) {
    return box.x <= point.x && point.x < box.z && box.y <= point.y && point.y < box.w;
}

// Within the rounded box: outside a corner's circle counts as outside.
static bool in_rounded_box(Vector4 box, f32 radius, Vector2 point) {
    if (!in_box(box, point)) return false;
    f32 cx = point.x < box.x + radius ? box.x + radius : point.x > box.z - radius ? box.z - radius : point.x;
    f32 cy = point.y < box.y + radius ? box.y + radius : point.y > box.w - radius ? box.w - radius : point.y;
    f32 dx = point.x - cx, dy = point.y - cy;
    return dx * dx + dy * dy <= radius * radius;
}

static bool under(const Array<Node>& tree, s64 index, Vector2 point) {
    const Node& node = tree.data[index];
    Vector4 box = {node.position.x, node.position.y, node.position.x + node.size.x, node.position.y + node.size.y};
    if (!in_box(box, point)) return false;
    Vector4 clip = node.clipping_rectangle;
    if (clip.x == clip.x && !in_box(clip, point)) return false;
    // The rectangle says most; the rounded corners of the clips around it say the rest.
    for (s64 a = node.parent; a != -1; a = tree.data[a].parent) {
        const Node& ancestor = tree.data[a];
        if (clips(ancestor.style.overflow) && !in_rounded_box(padding_box(ancestor), inner_radius(ancestor), point)) {
            return false;
        }
    }
    return true;
}

static bool on_thumb(const Node& node, Vector2 point, f64 now) {
    const Scroll_State& state = *scroll_state_of(node);
    if (!scroll_bars_shown(state, now)) return false;
    for (Direction d : {Direction::HORIZONTAL, Direction::VERTICAL}) {
        Scroll_Bar bar = scroll_bar(node, state, d);
        if (bar.exists && in_box(bar.thumb, point)) return true;
    }
    return false;
}

struct Path_Found {
    s64* path;
    s64* count;
    s64* cover;
    u16* cover_z;
};

static void find_path(Vector2 point, Path_Found found) {
    Tessary* t = current_tessary;
    *found.count = 0;
    *found.cover = -1;
    const Array<Node>& tree = t->node_tree;
    s64 top = -1;
    for (s64 i = 0; i < tree.count; i += 1) {
        const Node& node = tree.data[i];
        if (node.kind == Kind::SCOPE) continue;
        if (top != -1 && node.z < tree.data[top].z) continue;
        if (under(tree, i, point)) top = i;
    }
    if (top == -1) return;
    s64 cover = top;
    // The innermost scroll area whose thumb is under the pointer takes the place of its content.
    for (s64 a = top; a != -1; a = tree.data[a].parent) {
        const Node& node = tree.data[a];
        if (!scrolls(node.style.overflow) || !on_thumb(node, point, t->time)) continue;
        top = a;
        // Its descendants are the nodes up to the next sibling of it or of an ancestor.
        cover = tree.count - 1;
        for (s64 b = a; b != -1; b = tree.data[b].parent) {
            if (tree.data[b].next_sibling != -1) {
                cover = tree.data[b].next_sibling - 1;
                break;
            }
        }
        break;
    }
    *found.cover = cover;
    *found.cover_z = tree.data[top].z;
    for (s64 a = top; a != -1 && *found.count < POINTER_PATH_CAPACITY; a = tree.data[a].parent) {
        found.path[(*found.count)++] = a;
    }
}

void find_pointer_path() {
    Tessary* t = current_tessary;
    t->pointer_path_count = 0;
    t->pointer_cover = -1;
    t->release_point = {NaN, NaN};
    t->release_path_count = 0;
    t->release_cover = -1;
    const Mouse_State& mouse = t->window->mouse_state;
    if (mouse.inside) {
        find_path(mouse.position, {t->pointer_path, &t->pointer_path_count, &t->pointer_cover, &t->pointer_cover_z});
    }
    // The last release away from where the pointer is now.
    for (s64 i = 0; i < MOUSE_BUTTON_COUNT; i += 1) {
        Vector2 at = mouse.release_position[i];
        if (!mouse.released[i] || at.x != at.x) continue;
        if (mouse.inside && at.x == mouse.position.x && at.y == mouse.position.y) continue;
        t->release_point = at;
    }
    if (t->release_point.x == t->release_point.x) {
        find_path(t->release_point, {t->release_path, &t->release_path_count, &t->release_cover, &t->release_cover_z});
    }
}

}  // namespace tessary
