// Sizing: passes 1, 2, 4 and 5 of layout(), over the layout boxes. Content sizes flow up from the leaves (fit), then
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

// A text element is never one: its size comes from its text.
static bool is_container(const Layout_Box& box) { return box.flags & LAYOUT_CONTAINER; }

static bool is_flow(const Layout_Box& box) { return box.placement == Placement_Kind::FLOW; }

static bool has_explicit_minimum(const Layout_Box* box, Direction d) {
    return box->flags & (d == Direction::HORIZONTAL ? LAYOUT_MINIMUM_X : LAYOUT_MINIMUM_Y);
}

static Sizing_Kind sizing_kind(const Layout_Box* box, Direction d) { return box->sizing[s64(d)]; }

static f32 margins(const Layout_Box* box, Direction d) {
    return along(box->margin_start, d) + along(box->margin_end, d);
}

static f32 clamped(const Layout_Box* box, Direction d, f32 value) {
    f32 minimum = along(box->min_size, d), maximum = along(box->max_size, d);
    f32 v = value > minimum ? value : minimum;
    return maximum < v ? maximum : v;
}

static f32 smaller(f32 a, f32 b) { return b < a ? b : a; }
// std::fmin without the call into the C library: NaN gives way to a number.
static f64 smaller_of(f64 a, f64 b) {
    if (a != a) return b;
    if (b != b) return a;
    return a < b ? a : b;
}
static f32 larger(f32 a, f32 b) { return b > a ? b : a; }

// A FIT axis starts again from its border and padding, and so do the minimums that no style
// fixed, so that the children can be added on top.
static void reset_to_fitting_base(Layout_Box* box, Direction d) {
    Sizing_Kind kind = sizing_kind(box, d);
    f32 base = along(box->insets.fitting_base, d);
    if (kind == Sizing_Kind::FIT) along(box->size, d) = base;
    if ((kind == Sizing_Kind::FIT || kind == Sizing_Kind::GROW) && !has_explicit_minimum(box, d)) {
        along(box->min_size, d) = base;
    }
}

// Adds the flow children's sizes and minimums along axis A to their container, which was reset
// to its fitting base: summed along the container's direction, the largest across.
template <Direction A>
static void fit_children_along(Layout_Box* box, const Layout_Box* boxes) {
    Sizing_Kind kind = sizing_kind(box, A);
    if (kind == Sizing_Kind::FIXED) return;
    // A scroll area can be made as small as its own border and padding along its scrolling axes.
    bool takes_minimum = !has_explicit_minimum(box, A) && !scrolls(box->overflow, A);
    bool along_direction = A == box->direction;
    f32 base = along(box->insets.fitting_base, A);
    f32 size = along(box->size, A), minimum = along(box->min_size, A);
    for (s64 c = box->first_child; c != -1; c = boxes[c].next_sibling) {
        const Layout_Box* child = &boxes[c];
        if (!is_flow(*child)) continue;
        f32 m = margins(child, A);
        f32 contribution = along(child->size, A) + m;
        f32 minimum_contribution = along(child->min_size, A) + m;
        if (A == Direction::VERTICAL && kind != Sizing_Kind::GROW) {
            minimum_contribution = larger(child->size.y, child->min_size.y) + m;
        }
        if (along_direction) {
            if (kind == Sizing_Kind::FIT) size += contribution;
            if (kind == Sizing_Kind::GROW) size = larger(size, base + contribution);
            if (takes_minimum) minimum += minimum_contribution;
        } else {
            size = larger(size, base + contribution);
            if (takes_minimum) minimum = larger(minimum, base + minimum_contribution);
        }
    }
    along(box->size, A) = size;
    along(box->min_size, A) = minimum;
}

void fit_node(Layout_Box* box) {
    if (!is_container(*box)) return;
    Layout_Box* boxes = current_tessary->layout_boxes.data;
    for (Direction d : AXES) reset_to_fitting_base(box, d);
    fit_children_along<Direction::HORIZONTAL>(box, boxes);
    fit_children_along<Direction::VERTICAL>(box, boxes);
    // One store: closing the element reads the size back as one piece right after.
    box->size = {clamped(box, Direction::HORIZONTAL, box->size.x), clamped(box, Direction::VERTICAL, box->size.y)};
}

void fit_sizes() {
    Array<Layout_Box>& boxes = current_tessary->layout_boxes;
    for (s64 i = boxes.count - 1; i >= 0; i -= 1) fit_node(&boxes.data[i]);
}

void refit_node(Layout_Box* box) {
    if (!is_container(*box)) return;
    reset_to_fitting_base(box, Direction::VERTICAL);
    fit_children_along<Direction::VERTICAL>(box, current_tessary->layout_boxes.data);
}

void refit_heights() {
    Array<Layout_Box>& boxes = current_tessary->layout_boxes;
    for (s64 i = boxes.count - 1; i >= 0; i -= 1) refit_node(&boxes.data[i]);
}

// GROW fills the container across; a flow child too large for it is cut down, never below its
// minimum. `space` is the container's size across without its border and padding.
static void fit_across(f32 space, bool scrolls_across, Layout_Box* child, Direction e) {
    f32 available = space - margins(child, e);
    f32 size = along(child->size, e);
    bool grows = sizing_kind(child, e) == Sizing_Kind::GROW;
    bool too_large = is_flow(*child) && along(child->min_size, e) < size && available < size && !scrolls_across;
    if (grows || too_large) along(child->size, e) = clamped(child, e, available);
}

// The list keeps its storage from container to container, so this is nearly always one store.
static void add_to(Array<Layout_Box*>* list, Layout_Box* child) {
    if (list->count < list->allocated) {
        list->data[list->count++] = child;
    } else {
        array_add(list, child);
    }
}

// Shares what is left in proportion to the GROW factors. A child that reaches its maximum drops
// out and the others share its part in the next round; clamping up to a minimum can overdraw
// `remaining`, which the shrink step then takes back.
static f32 distribute(Array<Layout_Box*>* list, Direction d, f32 remaining) {
    if (list->count == 0 || !(remaining > 0.001f)) return remaining;
    while (true) {
        f32 before = remaining;
        // In double precision: the share per unit of a tiny factor (1e-30) exceeds what a float
        // holds, and an infinite size would spread NaN through the placement.
        f64 total = 0, limit = INFINITY_F32;
        for (s64 i = 0; i < list->count;) {
            const Layout_Box* child = list->data[i];
            f32 size = along(child->size, d), maximum = along(child->max_size, d);
            if (approximately_equal(size, maximum)) {
                array_remove_unordered(list, i);
                continue;
            }
            f64 factor = along(child->grow_factor, d);
            total += factor;
            limit = smaller_of(limit, (f64(maximum) - size) / factor);
            i += 1;
        }
        if (total == 0 || list->count == 0) break;
        f64 per = smaller_of(limit, remaining / total);
        if (per <= 0) break;
        for (Layout_Box* child : *list) {
            f32 size = along(child->size, d);
            f32 next = clamped(child, d, f32(size + along(child->grow_factor, d) * per));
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
static void shrink(const Layout_Box* box, Array<Layout_Box*>* list, Direction d, f32 remaining) {
    Layout_Box* boxes = current_tessary->layout_boxes.data;
    list->count = 0;
    for (s64 c = box->first_child; c != -1; c = boxes[c].next_sibling) {
        Layout_Box* child = &boxes[c];
        if (is_flow(*child) && along(child->min_size, d) < along(child->size, d)) add_to(list, child);
    }
    while (list->count > 0) {
        f32 before = remaining;
        // The first entry is compared with itself, so when it is the largest `second` equals it
        // and the step falls back to an even share of the overflow.
        f32 largest = along(list->data[0]->size, d), second = 0;
        for (s64 i = 0; i < list->count;) {
            const Layout_Box* child = list->data[i];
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
        for (Layout_Box* child : *list) {
            f32 size = along(child->size, d);
            if (!approximately_equal(size, largest)) continue;
            f32 next = larger(size - step, along(child->min_size, d));
            remaining -= next - size;
            along(child->size, d) = next;
        }
        if (!(remaining < -0.001f) || !changed(remaining, before)) break;
    }
}

static f32 inner_size(const Layout_Box* box, Direction d) { return along(box->size, d) - along(box->insets.fitting_base, d); }

static f32 outer_size(const Layout_Box* box, Direction d) {
    return along(box->margin_start, d) + along(box->size, d) + along(box->margin_end, d);
}

// The container's direction is a constant here, so that every `along` is a plain field.
template <Direction D>
static void grow_children_along(Layout_Box* box, Array<Layout_Box*>* list, bool heights_only) {
    constexpr Direction E = D == Direction::HORIZONTAL ? Direction::VERTICAL : Direction::HORIZONTAL;
    Layout_Box* boxes = current_tessary->layout_boxes.data;
    bool sizes_across = !heights_only || E == Direction::VERTICAL;
    bool sizes_along = !heights_only || D == Direction::VERTICAL;
    f32 inner = inner_size(box, D);
    f32 remaining = inner;
    f32 space_across = inner_size(box, E);
    bool scrolls_across = scrolls(box->overflow, E);
    list->count = 0;
    for (s64 c = box->first_child; c != -1; c = boxes[c].next_sibling) {
        Layout_Box* child = &boxes[c];
        if (!heights_only) {
            child->min_size.x = smaller(child->min_size.x, child->max_size.x);
            child->min_size.y = smaller(child->min_size.y, child->max_size.y);
        }
        if (sizes_across) fit_across(space_across, scrolls_across, child, E);
        if (!sizes_along) continue;
        Sizing_Kind kind = sizing_kind(child, D);
        if (!is_flow(*child)) {
            if (kind == Sizing_Kind::GROW) along(child->size, D) = clamped(child, D, inner - margins(child, D));
            continue;
        }
        if (kind == Sizing_Kind::GROW && along(child->grow_factor, D) > 0) {
            along(child->size, D) = 0;
            if (along(child->max_size, D) > 0) add_to(list, child);
        }
        remaining -= outer_size(child, D);
    }
    if (!sizes_along) return;
    remaining = distribute(list, D, remaining);
    // Inside a scroll area the children keep their sizes and the area scrolls over them.
    if (!heights_only && remaining < -0.001f && !scrolls(box->overflow, D)) shrink(box, list, D, remaining);
}

// One container's children along and across its direction. For the second round over heights
// only the vertical steps run, and nothing is shrunk.
static void grow_children(Layout_Box* box, Array<Layout_Box*>* list, bool heights_only) {
    if (box->direction == Direction::HORIZONTAL) {
        grow_children_along<Direction::HORIZONTAL>(box, list, heights_only);
    } else {
        grow_children_along<Direction::VERTICAL>(box, list, heights_only);
    }
}

Growing start_growing(bool heights_only) {
    const Wayland_EGL_Window* window = current_tessary->window;
    Growing growing = {};
    growing.window_size = {f32(f64(window->width) / window->scale), f32(f64(window->height) / window->scale)};
    growing.heights_only = heights_only;
    growing.list.allocator = current_allocator();
    return growing;
}

void grow_node(Layout_Box* box, Growing* growing) {
    if (box->flags & LAYOUT_ROOT) {
        if (!growing->heights_only && box->sizing[0] == Sizing_Kind::GROW) box->size.x = growing->window_size.x;
        if (box->sizing[1] == Sizing_Kind::GROW) box->size.y = growing->window_size.y;
    }
    if (is_container(*box)) grow_children(box, &growing->list, growing->heights_only);
}

void finish_growing(Growing* growing) {
    if (growing->list.data) release(growing->list.data, growing->list.allocator);
}

static void grow_tree(bool heights_only) {
    Array<Layout_Box>& boxes = current_tessary->layout_boxes;
    Growing growing = start_growing(heights_only);
    for (s64 i = 0; i < boxes.count; i += 1) {
        if (boxes.data[i].flags & (LAYOUT_CONTAINER | LAYOUT_ROOT)) grow_node(&boxes.data[i], &growing);
    }
    finish_growing(&growing);
}

void grow_and_shrink() { grow_tree(false); }
void grow_heights() { grow_tree(true); }

}  // namespace tessary
