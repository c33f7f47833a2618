// Placement: pass 6 of layout(), which also writes the results back to the nodes. Parents come before their children in the node array, so a
// container is in its final place when its children are placed from it.
#include "tessary/layout/layout.h"

namespace tessary {

static Vector2 add(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }

// `x_justification` always acts horizontally and `y_justification` vertically, whatever the
// direction of the container.
static Alignment justification(const Layout_Box* box, Direction axis) {
    return Alignment(axis == Direction::HORIZONTAL ? box->justification & 15 : box->justification >> 4);
}

static f32 justify(Alignment alignment, f32 free_space) {
    if (alignment == Alignment::CENTER) return free_space * 0.5f;
    if (alignment == Alignment::END) return free_space;
    return 0;
}

static Vector2 root_position(const Node* node) {
    const Complete_Style& style = node->style;
    Vector2 margin_start = {style.margin.x.x, style.margin.y.x};
    switch (style.placement.kind) {
        case Placement_Kind::FIXED: return add(style.placement.offset, style.translate);
        case Placement_Kind::RELATIVE: return add(add(margin_start, style.translate), style.placement.offset);
        default: return add(margin_start, style.translate);
    }
}

static f32 larger(f32 a, f32 b) { return b > a ? b : a; }
static f32 smaller(f32 a, f32 b) { return b < a ? b : a; }

static f32 outer_size(const Layout_Box* box, Direction d) {
    return along(box->margin_start, d) + along(box->size, d) + along(box->margin_end, d);
}

// What the children are cut to: the node's own clip, narrowed to its padding box if it clips.
static Vector4 clip_for_children(const Node* node, const Layout_Box* box) {
    Vector4 clip = node->clipping_rectangle;
    if (!clips(box->overflow)) return clip;
    Vector4 padding = padding_box(*node);
    if (clip.x != clip.x) return padding;
    return {larger(clip.x, padding.x), larger(clip.y, padding.y), smaller(clip.z, padding.z),
            smaller(clip.w, padding.w)};
}

// A scroll area learns its content size here, and its offset is clamped to it: content that
// shrank since the offset was set leaves no empty space at the end.
static void settle_scroll(Node* node, const Layout_Box* box) {
    const Layout_Box* boxes = current_tessary->layout_boxes.data;
    const Complete_Style& style = node->style;
    Direction main = box->direction, cross = opposite(main);
    f32 length = 0, breadth = 0;
    for (s64 c = box->first_child; c != -1; c = boxes[c].next_sibling) {
        const Layout_Box* child = &boxes[c];
        if (child->placement != Placement_Kind::FLOW) continue;
        length += outer_size(child, main);
        breadth = larger(breadth, outer_size(child, cross));
    }
    Scroll_State* state = scroll_state_of(*node);
    Vector2 main_padding = along(style.padding, main), cross_padding = along(style.padding, cross);
    along(state->content_size, main) = main_padding.x + length + main_padding.y;
    along(state->content_size, cross) = cross_padding.x + breadth + cross_padding.y;
    Vector4 padding = padding_box(*node);
    state->viewport_size = {larger(padding.z - padding.x, 0), larger(padding.w - padding.y, 0)};
    for (Direction d : {Direction::HORIZONTAL, Direction::VERTICAL}) {
        f32& offset = along(state->offset, d);
        offset = scrolls(box->overflow, d) ? larger(smaller(offset, scroll_limit(*state, d)), 0) : 0;
        along(node->children_offset, d) = -offset;
    }
}

// Places the children of a container and hands them their results: each child's node gets its
// size, position and clip here, so the node array is written once, after the sizing walks. The
// direction is a constant here, so that every `along` is a plain field.
template <Direction MAIN>
static void place_children_along(s64 index) {
    constexpr Direction CROSS = MAIN == Direction::HORIZONTAL ? Direction::VERTICAL : Direction::HORIZONTAL;
    Tessary* t = current_tessary;
    Layout_Box* boxes = t->layout_boxes.data;
    Node* nodes = t->node_tree.data;
    const Layout_Box* box = &boxes[index];
    const Node* node = &nodes[index];
    Vector2 children_offset = {0, 0};
    if (box->flags & LAYOUT_OFFSETS_CHILDREN) {
        if (scrolls(box->overflow)) settle_scroll(&nodes[index], box);
        children_offset = node->children_offset;
    }
    Vector4 clip = clip_for_children(node, box);
    Vector2 origin = add(node->position, box->insets.content_start);

    // Where the flow ends, summed from the origin as the flow itself goes, for the justification.
    f32 end = along(origin, MAIN);
    for (s64 c = box->first_child; c != -1; c = boxes[c].next_sibling) {
        const Layout_Box* child = &boxes[c];
        if (child->placement == Placement_Kind::FLOW) end += outer_size(child, MAIN);
    }
    f32 content = end - along(origin, MAIN);
    // Content larger than a scroll area starts at its start, whatever the justification.
    f32 main_space = along(box->size, MAIN) - along(box->insets.fitting_base, MAIN) - content;
    if (scrolls(box->overflow, MAIN)) main_space = larger(main_space, 0);
    f32 main_offset = justify(justification(box, MAIN), main_space);
    Alignment cross_alignment = justification(box, CROSS);
    f32 cross_space = along(box->size, CROSS) - along(box->insets.fitting_base, CROSS);
    bool scrolls_across = scrolls(box->overflow, CROSS);

    Vector2 pen = origin;
    for (s64 c = box->first_child; c != -1; c = boxes[c].next_sibling) {
        const Layout_Box* child = &boxes[c];
        Vector2 translate = {0, 0};
        if (child->flags & LAYOUT_TRANSLATED) translate = nodes[c].style.translate;
        Vector2 position;
        if (child->placement == Placement_Kind::RELATIVE) {
            position = add(add(node->position, nodes[c].style.placement.offset), translate);
        } else if (child->placement == Placement_Kind::FIXED) {
            position = add(nodes[c].style.placement.offset, translate);
        } else {
            // The start margin across is not added: cross margins only narrow a stretched child.
            Vector2 at = pen;
            along(at, MAIN) += along(child->margin_start, MAIN);
            position = add(add(children_offset, translate), at);
            along(pen, MAIN) += outer_size(child, MAIN);
            f32 free = cross_space - along(child->size, CROSS);
            if (scrolls_across) free = larger(free, 0);
            along(position, CROSS) += justify(cross_alignment, free);
            along(position, MAIN) += main_offset;
        }
        Node* child_node = &nodes[c];
        child_node->size = child->size;
        child_node->position = position;
        child_node->clipping_rectangle = clip;
    }
}

static void place_children(s64 index) {
    if (current_tessary->layout_boxes.data[index].direction == Direction::HORIZONTAL) {
        place_children_along<Direction::HORIZONTAL>(index);
    } else {
        place_children_along<Direction::VERTICAL>(index);
    }
}

void place_node(s64 index) {
    Tessary* t = current_tessary;
    Layout_Box* box = &t->layout_boxes.data[index];
    if (box->flags & LAYOUT_ROOT) {
        Node* node = &t->node_tree.data[index];
        node->size = box->size;
        node->position = root_position(node);
    }
    if (box->flags & LAYOUT_CONTAINER) place_children(index);
}

void place() {
    s64 count = current_tessary->layout_boxes.count;
    for (s64 i = 0; i < count; i += 1) place_node(i);
}

}  // namespace tessary
