// Placement: pass 6 of layout(). Parents come before their children in the node array, so a
// container is in its final place when its children are placed from it.
#include "tessary/layout/layout.h"

namespace tessary {

static Vector2 add(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }

// `x_justification` always acts horizontally and `y_justification` vertically, whatever the
// direction of the container.
static Alignment justification(const Node* node, Direction axis) {
    return axis == Direction::HORIZONTAL ? node->style.x_justification : node->style.y_justification;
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

// What the children are cut to: the node's own clip, narrowed to its padding box if it clips.
static Vector4 clip_for_children(const Node* node) {
    Vector4 clip = node->clipping_rectangle;
    if (!clips(node->style.overflow)) return clip;
    Vector4 box = padding_box(*node);
    if (clip.x != clip.x) return box;
    return {larger(clip.x, box.x), larger(clip.y, box.y), smaller(clip.z, box.z), smaller(clip.w, box.w)};
}

// A scroll area learns its content size here, and its offset is clamped to it: content that
// shrank since the offset was set leaves no empty space at the end.
static void settle_scroll(Node* node) {
    Array<Node>& tree = current_tessary->node_tree;
    const Complete_Style& style = node->style;
    Direction main = style.direction, cross = opposite(main);
    f32 length = 0, breadth = 0;
    for (s64 c = node->first_child; c != -1; c = tree.data[c].next_sibling) {
        const Node* child = &tree.data[c];
        if (child->style.placement.kind != Placement_Kind::FLOW) continue;
        length += outer_size(child, main);
        breadth = larger(breadth, outer_size(child, cross));
    }
    Scroll_State* state = scroll_state_of(*node);
    Vector2 main_padding = along(style.padding, main), cross_padding = along(style.padding, cross);
    along(state->content_size, main) = main_padding.x + length + main_padding.y;
    along(state->content_size, cross) = cross_padding.x + breadth + cross_padding.y;
    Vector4 box = padding_box(*node);
    state->viewport_size = {larger(box.z - box.x, 0), larger(box.w - box.y, 0)};
    for (Direction d : {Direction::HORIZONTAL, Direction::VERTICAL}) {
        f32& offset = along(state->offset, d);
        offset = scrolls(style.overflow, d) ? larger(smaller(offset, scroll_limit(*state, d)), 0) : 0;
        along(node->children_offset, d) = -offset;
    }
}

static void place_children(Node* node) {
    Array<Node>& tree = current_tessary->node_tree;
    const Complete_Style& style = node->style;
    Direction main = style.direction, cross = opposite(main);
    if (scrolls(style.overflow)) settle_scroll(node);
    Vector4 clip = clip_for_children(node);
    Vector2 origin = {node->position.x + style.border_width.x.x + style.padding.x.x,
                      node->position.y + style.border_width.y.x + style.padding.y.x};
    Vector2 pen = origin;
    for (s64 c = node->first_child; c != -1; c = tree.data[c].next_sibling) {
        Node* child = &tree.data[c];
        child->clipping_rectangle = clip;
        const Placement& placement = child->style.placement;
        if (placement.kind == Placement_Kind::RELATIVE) {
            child->position = add(add(node->position, placement.offset), child->style.translate);
        } else if (placement.kind == Placement_Kind::FIXED) {
            child->position = add(placement.offset, child->style.translate);
        } else {
            // The start margin across is not added: cross margins only narrow a stretched child.
            Vector2 margin = along(child->style.margin, main);
            Vector2 at = pen;
            along(at, main) += margin.x;
            child->position = add(add(node->children_offset, child->style.translate), at);
            along(pen, main) += margin.x + along(child->size, main) + margin.y;
        }
    }

    f32 content = along(pen, main) - along(origin, main);
    // Content larger than a scroll area starts at its start, whatever the justification.
    f32 main_space = inner_size(node, main) - content;
    if (scrolls(style.overflow, main)) main_space = larger(main_space, 0);
    f32 main_offset = justify(justification(node, main), main_space);
    Alignment cross_alignment = justification(node, cross);
    f32 cross_space = inner_size(node, cross);
    bool scrolls_across = scrolls(style.overflow, cross);
    for (s64 c = node->first_child; c != -1; c = tree.data[c].next_sibling) {
        Node* child = &tree.data[c];
        if (child->style.placement.kind != Placement_Kind::FLOW) continue;
        f32 free = cross_space - along(child->size, cross);
        if (scrolls_across) free = larger(free, 0);
        along(child->position, cross) += justify(cross_alignment, free);
        along(child->position, main) += main_offset;
    }
}

void place_node(Node* node) {
    if (node->kind != Kind::ELEMENT) return;
    if (node->parent == -1) node->position = root_position(node);
    if (node->first_child != -1) place_children(node);
}

void place() {
    Array<Node>& tree = current_tessary->node_tree;
    for (s64 i = 0; i < tree.count; i += 1) place_node(&tree.data[i]);
}

}  // namespace tessary
