#include "tessary/core/tessary.h"
#include "tessary/layout/layout.h"
#include "tessary/render/renderer.h"

namespace tessary {

State_Buffers static_state_buffers;
Tessary* current_tessary = nullptr;

u64 combine_key(u64 scope_key, u64 local_hash) {
    if (scope_key == ~0ull) return local_hash;
    return (scope_key ^ local_hash) * FNV_PRIME;
}

u64 node_key(String key_string, Call_Site site) {
    u64 local = key_string.count > 0 ? fnv1a(key_string.data, key_string.count) : site.hash;
    return combine_key(current_tessary->scope_key, local);
}

void init_tessary(Tessary* tessary, Wayland_EGL_Window* window, Wayland_EGL_Backend* backend,
                  const Base_Style* base_style) {
    current_tessary = tessary;
    tessary->window = window;
    tessary->persistent_allocator = current_allocator();
    tessary->glyph_atlas.table.allocator = current_allocator();
    tessary->backend = backend;
    tessary->base_style = *base_style;
    // Without a backend there is no GL context: the context then only builds and lays out trees.
    if (backend) init_renderer(tessary);
}

s64 element_ancestor(s64 index) {
    Array<Node>& tree = current_tessary->node_tree;
    while (index != -1 && tree.data[index].kind == Kind::SCOPE) index = tree.data[index].parent;
    return index;
}

// Only the links and the kind: the rest is filled as the element closes.
static inline Layout_Box* add_layout_box(Tessary* t) {
    Array<Layout_Box>* boxes = &t->layout_boxes;
    if (boxes->allocator.kind == Allocator_Kind::NONE) boxes->allocator = t->persistent_allocator;
    array_grow_for(boxes, boxes->count + 1);
    Layout_Box* box = &boxes->data[boxes->count];
    boxes->count += 1;
    box->first_child = -1;
    box->next_sibling = -1;
    box->kind = Kind::ELEMENT;
    box->flags = 0;
    return box;
}

Layout_Box* append_layout_box() { return add_layout_box(current_tessary); }

// A node as `Node{}` makes it, but for its style, which the caller writes: the style is most
// of a node, and writing it twice was a fair part of opening an element.
static void clear_node_but_style(Node* node) {
    node->size = {0, 0};
    node->position = {0, 0};
    node->clipping_rectangle = {NaN, NaN, NaN, NaN};
    node->key = 0;
    node->state_offset = 0;
    node->state_size = 0;
    node->pool_slot = -1;
    node->first_child = -1;
    node->next_sibling = -1;
    node->parent = -1;
    node->last_child = -1;
    node->glyphs_index = -1;
    node->z = 0;
    node->kind = Kind::ELEMENT;
    node->children_offset = {0, 0};
}

static inline Appended_Node append_node(Array<Node>* tree, s64 parent_index) {
    s64 index = tree->count;
    if (tree->allocator.kind == Allocator_Kind::NONE) tree->allocator = current_tessary->persistent_allocator;
    array_grow_for(tree, index + 1);
    tree->count = index + 1;
    Node* node = &tree->data[index];
    clear_node_but_style(node);
    node->parent = s32(parent_index);
    add_layout_box(current_tessary);
    if (parent_index != -1) {
        Node& parent = tree->data[parent_index];
        Layout_Box* boxes = current_tessary->layout_boxes.data;
        if (parent.last_child != -1) {
            tree->data[parent.last_child].next_sibling = s32(index);
            boxes[parent.last_child].next_sibling = s32(index);
        }
        if (parent.first_child == -1) {
            parent.first_child = s32(index);
            boxes[parent_index].first_child = s32(index);
        }
        parent.last_child = s32(index);
    }
    return {node, index};
}

Appended_Node append_to_node_tree(Array<Node>* tree, s64 parent_index) {
    Appended_Node appended = append_node(tree, parent_index);
    appended.node->style = Complete_Style{};
    Layout_Box* box = &current_tessary->layout_boxes.data[appended.index];
    box->min_size = {0, 0};
    box->max_size = {INFINITY_F32, INFINITY_F32};
    return appended;
}

static f32 clamp_size(f32 value, f32 minimum, f32 maximum) {
    f32 v = value > minimum ? value : minimum;
    return maximum < v ? maximum : v;
}

// Stored as one piece: filling the layout box reads the size back as one, and a read across two
// stores just made waits for both to land.
static void clamp_node(Node* node, const Layout_Box* box) {
    node->size = {clamp_size(node->size.x, box->min_size.x, box->max_size.x),
                  clamp_size(node->size.y, box->min_size.y, box->max_size.y)};
}

static f32 fitting_base_of(const Complete_Style& style, Direction d) {
    Vector2 border = along(style.border_width, d), padding = along(style.padding, d);
    return border.x + border.y + padding.x + padding.y;
}

// One axis of an element just opened: its size and limits before children are fitted in. A
// fixed size is clamped to the explicit limits; a FIT axis starts at its border and padding,
// which is also the minimum of FIT and GROW axes that the style gives none.
static inline void open_axis(Sizing sizing, f32 minimum, f32 maximum, f32 base, f32* size, f32* low, f32* high) {
    bool is_fixed = sizing.kind == Sizing_Kind::FIXED, has_minimum = minimum == minimum;
    f32 lowest = has_minimum ? minimum : is_fixed ? sizing.value : 0;
    *high = maximum == maximum ? maximum : is_fixed ? sizing.value : INFINITY_F32;
    *size = sizing.kind == Sizing_Kind::FIT ? base : clamp_size(is_fixed ? sizing.value : 0, lowest, *high);
    *low = has_minimum || is_fixed ? lowest : base;
}

Element_Opening_Data open_element(const Style& style, u64 key) {
    Tessary* t = current_tessary;
    s64 ancestor = element_ancestor(t->parent_index);
    Appended_Node appended = append_node(&t->node_tree, ancestor);
    Node* node = appended.node;
    Layout_Box* box = &t->layout_boxes.data[appended.index];

    Element_Opening_Data data{t->parent_index, t->scope_key, t->base_style, appended.index};
    complete_with(style, t->base_style, &node->style);
    const Complete_Style& complete = node->style;
    inherit(complete, &t->base_style);

    if (complete.z_index != Z_INDEX_INHERIT) {
        node->z = complete.z_index;
    } else if (ancestor != -1) {
        node->z = t->node_tree.data[ancestor].z;
    }
    node->key = key;
    open_axis(complete.width, complete.min_width, complete.max_width, fitting_base_of(complete, Direction::HORIZONTAL),
              &node->size.x, &box->min_size.x, &box->max_size.x);
    open_axis(complete.height, complete.min_height, complete.max_height, fitting_base_of(complete, Direction::VERTICAL),
              &node->size.y, &box->min_size.y, &box->max_size.y);

    t->parent_index = appended.index;
    t->scope_key = key;
    if (scrolls(complete.overflow)) {
        open_scroll_area(key);
        t->scroll_areas_opened += 1;
    }
    return data;
}

void close_element(const Element_Opening_Data& data) {
    Tessary* t = current_tessary;
    Node* node = &t->node_tree.data[data.node_index];
    Layout_Box* box = &t->layout_boxes.data[data.node_index];
    clamp_node(node, box);
    // Its children are complete, so it is fitted to them now: layout starts from the fitted tree.
    fill_layout_box(box, *node);
    fit_node(box);
    node->size = box->size;
    const Node_Measurement* last = last_measurement();
    ASSERT(!last || last->state_size == node->state_size,
           "element called state() a different number of times than last frame");
    t->parent_index = data.parent_index;
    t->scope_key = data.scope_key;
    t->base_style = data.base_style;
}

Node* get_node() {
    Tessary* t = current_tessary;
    if (t->parent_index == -1) return nullptr;
    return &t->node_tree.data[t->parent_index];
}

void set_glyphs(Node* node, const Glyphs& glyphs) {
    Tessary* t = current_tessary;
    if (node->glyphs_index == -1) {
        if (t->glyphs.allocator.kind == Allocator_Kind::NONE) t->glyphs.allocator = t->persistent_allocator;
        node->glyphs_index = s32(t->glyphs.count);
        array_add(&t->glyphs, glyphs);
    } else {
        t->glyphs.data[node->glyphs_index] = glyphs;
    }
}

const Node_Measurement* find_measurement(u64 key) {
    const Array<Node_Measurement>& measurements = current_tessary->measurements;
    for (s64 i = 0; i < measurements.count; i += 1) {
        if (measurements.data[i].key == key) return &measurements.data[i];
    }
    return nullptr;
}

Measurement_Lookup get_measurement(s64 node_index) {
    Tessary* t = current_tessary;
    s64 index = node_index == -1 ? t->parent_index : node_index;
    if (index == -1) return {Node_Measurement{}, false};
    Array<Node_Measurement>& measurements = t->measurements;
    if (index < measurements.count && measurements.data[index].key == t->scope_key) {
        return {measurements.data[index], true, index};
    }
    for (s64 i = 0; i < measurements.count; i += 1) {
        if (measurements.data[i].key == t->scope_key) return {measurements.data[i], true, i};
    }
    return {Node_Measurement{}, false};
}

}  // namespace tessary
