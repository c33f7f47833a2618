// Sizing: passes 1, 2, 4 and 5 of layout(). Content sizes flow up from the leaves (fit), then
// the space each container has is handed down to its children (grow and shrink). Heights are
// fitted and grown a second time after text wrapping, because only then are text heights known.
#include <cmath>

#include "tessary/layout/layout.h"
#include "tessary/wayland/window.h"

namespace tessary {

// Progress of an iteration: false as well when an overflow made the figures infinite or NaN,
// which would otherwise keep the loops below going for ever.
static bool changed(f32 remaining, f32 before) { return std::fabs(remaining - before) >= 0.001f; }

static constexpr Direction AXES[] = {Direction::HORIZONTAL, Direction::VERTICAL};

// Text elements are leaves even when they hold children: their size comes from their text.
static bool is_container(const Node& node) {
    return node.kind == Kind::ELEMENT && node.first_child != -1 && node.glyphs.array.count == 0;
}

static bool is_flow(const Node& node) { return node.style.placement.kind == Placement_Kind::FLOW; }

static bool has_explicit_minimum(const Node* node, Direction d) {
    f32 minimum = explicit_minimum(node->style, d);
    return minimum == minimum;
}

static f32 margins(const Node* node, Direction d) {
    Vector2 margin = along(node->style.margin, d);
    return margin.x + margin.y;
}

static f32 clamped(const Node* node, Direction d, f32 value) {
    f32 minimum = along(node->min_size, d), maximum = along(node->max_size, d);
    f32 v = value > minimum ? value : minimum;
    return maximum < v ? maximum : v;
}

static f32 smaller(f32 a, f32 b) { return b < a ? b : a; }
static f32 larger(f32 a, f32 b) { return b > a ? b : a; }

// A FIT axis starts again from its border and padding, and so do the minimums that no style
// fixed, so that the children can be added on top.
static void reset_to_fitting_base(Node* node, Direction d) {
    Sizing_Kind kind = along_sizing(node->style, d).kind;
    f32 base = fitting_base(node, d);
    if (kind == Sizing_Kind::FIT) along(node->size, d) = base;
    if ((kind == Sizing_Kind::FIT || kind == Sizing_Kind::GROW) && !has_explicit_minimum(node, d)) {
        along(node->min_size, d) = base;
    }
}

void fit_child(Node* node, const Node* child, Direction d) {
    f32 m = margins(child, d);
    f32 contribution = along(child->size, d) + m;
    Sizing_Kind kind = along_sizing(node->style, d).kind;
    f32 minimum_contribution = along(child->min_size, d) + m;
    if (d == Direction::VERTICAL && kind != Sizing_Kind::GROW) {
        minimum_contribution = larger(child->size.y, child->min_size.y) + m;
    }
    // A scroll area can be made as small as its own border and padding along its scrolling axes.
    bool takes_minimum = !has_explicit_minimum(node, d) && kind != Sizing_Kind::FIXED && !scrolls(node->style.overflow, d);
    f32 base = fitting_base(node, d);

    if (d == node->style.direction) {
        if (kind == Sizing_Kind::FIT) along(node->size, d) += contribution;
        if (kind == Sizing_Kind::GROW) along(node->size, d) = larger(along(node->size, d), base + contribution);
        if (takes_minimum) along(node->min_size, d) += minimum_contribution;
    } else {
        if (kind != Sizing_Kind::FIXED) along(node->size, d) = larger(along(node->size, d), base + contribution);
        if (takes_minimum) along(node->min_size, d) = larger(along(node->min_size, d), base + minimum_contribution);
    }
}

void fit_node(Node* node) {
    if (!is_container(*node)) return;
    Node* tree = current_tessary->node_tree.data;
    for (Direction d : AXES) reset_to_fitting_base(node, d);
    bool both_fixed = node->style.width.kind == Sizing_Kind::FIXED && node->style.height.kind == Sizing_Kind::FIXED;
    if (!both_fixed) {
        for (s64 c = node->first_child; c != -1; c = tree[c].next_sibling) {
            const Node* child = &tree[c];
            if (!is_flow(*child)) continue;
            fit_child(node, child, Direction::HORIZONTAL);
            fit_child(node, child, Direction::VERTICAL);
        }
    }
    for (Direction d : AXES) along(node->size, d) = clamped(node, d, along(node->size, d));
}

void fit_sizes() {
    Array<Node>& tree = current_tessary->node_tree;
    for (s64 i = tree.count - 1; i >= 0; i -= 1) fit_node(&tree.data[i]);
}

void refit_node(Node* node) {
    if (!is_container(*node)) return;
    Node* tree = current_tessary->node_tree.data;
    reset_to_fitting_base(node, Direction::VERTICAL);
    if (node->style.height.kind == Sizing_Kind::FIXED) return;
    for (s64 c = node->first_child; c != -1; c = tree[c].next_sibling) {
        const Node* child = &tree[c];
        if (is_flow(*child)) fit_child(node, child, Direction::VERTICAL);
    }
}

void refit_heights() {
    Array<Node>& tree = current_tessary->node_tree;
    for (s64 i = tree.count - 1; i >= 0; i -= 1) refit_node(&tree.data[i]);
}

// GROW fills the container across; a flow child too large for it is cut down, never below its
// minimum.
static void fit_across(const Node* node, Node* child, Direction e) {
    f32 available = along(node->size, e) - fitting_base(node, e) - margins(child, e);
    f32 size = along(child->size, e);
    bool grows = along_sizing(child->style, e).kind == Sizing_Kind::GROW;
    bool too_large = is_flow(*child) && along(child->min_size, e) < size && available < size &&
                     !scrolls(node->style.overflow, e);
    if (grows || too_large) along(child->size, e) = clamped(child, e, available);
}

// Shares what is left in proportion to the GROW factors. A child that reaches its maximum drops
// out and the others share its part in the next round; clamping up to a minimum can overdraw
// `remaining`, which the shrink step then takes back.
static f32 distribute(Array<Node*>* list, Direction d, f32 remaining) {
    if (list->count == 0 || !(remaining > 0.001f)) return remaining;
    while (true) {
        f32 before = remaining;
        // In double precision: the share per unit of a tiny factor (1e-30) exceeds what a float
        // holds, and an infinite size would spread NaN through the placement.
        f64 total = 0, limit = INFINITY_F32;
        for (s64 i = 0; i < list->count;) {
            const Node* child = list->data[i];
            f32 size = along(child->size, d), maximum = along(child->max_size, d);
            if (approximately_equal(size, maximum)) {
                array_remove_unordered(list, i);
                continue;
            }
            f64 factor = along_sizing(child->style, d).value;
            total += factor;
            limit = std::fmin(limit, (f64(maximum) - size) / factor);
            i += 1;
        }
        if (total == 0 || list->count == 0) break;
        f64 per = std::fmin(limit, remaining / total);
        if (per <= 0) break;
        for (Node* child : *list) {
            f32 size = along(child->size, d);
            f32 next = clamped(child, d, f32(size + along_sizing(child->style, d).value * per));
            remaining -= next - size;
            along(child->size, d) = next;
        }
        if (!changed(remaining, before)) break;
        if (!(remaining > 0.001f) || list->count == 0) break;
    }
    return remaining;
}

// Takes an overflow back from the flow children, the largest first: they are cut towards the
// next largest, then together, never below their minimums.
static void shrink(const Node* node, Array<Node*>* list, Direction d, f32 remaining) {
    Array<Node>& tree = current_tessary->node_tree;
    list->count = 0;
    for (s64 c = node->first_child; c != -1; c = tree.data[c].next_sibling) {
        Node* child = &tree.data[c];
        if (is_flow(*child) && along(child->min_size, d) < along(child->size, d)) array_add(list, child);
    }
    while (list->count > 0) {
        f32 before = remaining;
        // The first entry is compared with itself, so when it is the largest `second` equals it
        // and the step falls back to an even share of the overflow.
        f32 largest = along(list->data[0]->size, d), second = 0;
        for (s64 i = 0; i < list->count;) {
            const Node* child = list->data[i];
            f32 size = along(child->size, d);
            if (approximately_equal(size, along(child->min_size, d))) {
                array_remove_unordered(list, i);
                if (i == 0 && list->count > 0) largest = along(list->data[0]->size, d);
                continue;
            }
            if (size > largest) {
                largest = size;
            } else {
                second = larger(second, size);
            }
            i += 1;
        }
        if (list->count == 0) break;
        f32 even = -remaining / f32(list->count);
        f32 step = smaller(even, largest - second);
        // With sizes below zero (negative fixed sizes or margins) `second` starts above
        // `largest`; a negative step would grow the children and undo the cut next time.
        if (step <= 0) step = even;
        for (Node* child : *list) {
            f32 size = along(child->size, d);
            if (!approximately_equal(size, largest)) continue;
            f32 next = larger(size - step, along(child->min_size, d));
            remaining -= next - size;
            along(child->size, d) = next;
        }
        if (!(remaining < -0.001f) || !changed(remaining, before)) break;
    }
}

// One container's children along and across its direction. For the second round over heights
// only the vertical steps run, and nothing is shrunk.
static void grow_children(Node* node, Array<Node*>* list, bool heights_only) {
    Array<Node>& tree = current_tessary->node_tree;
    Direction d = node->style.direction, e = opposite(d);
    bool sizes_across = !heights_only || e == Direction::VERTICAL;
    bool sizes_along = !heights_only || d == Direction::VERTICAL;
    f32 remaining = inner_size(node, d);
    list->count = 0;
    for (s64 c = node->first_child; c != -1; c = tree.data[c].next_sibling) {
        Node* child = &tree.data[c];
        if (!heights_only) {
            child->min_size.x = smaller(child->min_size.x, child->max_size.x);
            child->min_size.y = smaller(child->min_size.y, child->max_size.y);
        }
        if (sizes_across) fit_across(node, child, e);
        if (!sizes_along) continue;
        Sizing sizing = along_sizing(child->style, d);
        if (!is_flow(*child)) {
            if (sizing.kind == Sizing_Kind::GROW) {
                along(child->size, d) = clamped(child, d, inner_size(node, d) - margins(child, d));
            }
            continue;
        }
        if (sizing.kind == Sizing_Kind::GROW && sizing.value > 0) {
            along(child->size, d) = 0;
            if (along(child->max_size, d) > 0) array_add(list, child);
        }
        remaining -= outer_size(child, d);
    }
    if (!sizes_along) return;
    remaining = distribute(list, d, remaining);
    // Inside a scroll area the children keep their sizes and the area scrolls over them.
    if (!heights_only && remaining < -0.001f && !scrolls(node->style.overflow, d)) shrink(node, list, d, remaining);
}

Growing start_growing(bool heights_only) {
    const Wayland_EGL_Window* window = current_tessary->window;
    Growing growing = {};
    growing.window_size = {f32(f64(window->width) / window->scale), f32(f64(window->height) / window->scale)};
    growing.heights_only = heights_only;
    growing.list.allocator = current_allocator();
    return growing;
}

void grow_node(Node* node, Growing* growing) {
    if (node->kind != Kind::ELEMENT) return;
    if (node->parent == -1) {
        if (!growing->heights_only && node->style.width.kind == Sizing_Kind::GROW) node->size.x = growing->window_size.x;
        if (node->style.height.kind == Sizing_Kind::GROW) node->size.y = growing->window_size.y;
    }
    if (is_container(*node)) grow_children(node, &growing->list, growing->heights_only);
}

void finish_growing(Growing* growing) {
    if (growing->list.data) release(growing->list.data, growing->list.allocator);
}

static void grow_tree(bool heights_only) {
    Array<Node>& tree = current_tessary->node_tree;
    Growing growing = start_growing(heights_only);
    for (s64 i = 0; i < tree.count; i += 1) grow_node(&tree.data[i], &growing);
    finish_growing(&growing);
}

void grow_and_shrink() { grow_tree(false); }
void grow_heights() { grow_tree(true); }

}  // namespace tessary
