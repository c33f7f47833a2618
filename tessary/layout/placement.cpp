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

static void place_children(const Node* node) {
    Array<Node>& tree = current_tessary->node_tree;
    const Complete_Style& style = node->style;
    Direction main = style.direction, cross = opposite(main);
    Vector2 origin = {node->position.x + style.border_width.x.x + style.padding.x.x,
                      node->position.y + style.border_width.y.x + style.padding.y.x};
    Vector2 pen = origin;
    for (s64 c = node->first_child; c != -1; c = tree.data[c].next_sibling) {
        Node* child = &tree.data[c];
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
    f32 main_offset = justify(justification(node, main), inner_size(node, main) - content);
    Alignment cross_alignment = justification(node, cross);
    f32 cross_space = inner_size(node, cross);
    for (s64 c = node->first_child; c != -1; c = tree.data[c].next_sibling) {
        Node* child = &tree.data[c];
        if (child->style.placement.kind != Placement_Kind::FLOW) continue;
        along(child->position, cross) += justify(cross_alignment, cross_space - along(child->size, cross));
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
