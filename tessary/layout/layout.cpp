#include "tessary/layout/layout.h"

namespace tessary {

f32 fitting_base(const Node* node, Direction direction) {
    Vector2 border = along(node->style.border_width, direction);
    Vector2 padding = along(node->style.padding, direction);
    return border.x + border.y + padding.x + padding.y;
}

f32 inner_size(const Node* node, Direction direction) {
    return along(node->size, direction) - fitting_base(node, direction);
}

f32 outer_size(const Node* node, Direction direction) {
    Vector2 margin = along(node->style.margin, direction);
    return margin.x + along(node->size, direction) + margin.y;
}

bool approximately_equal(f32 a, f32 b) {
    f32 difference = a - b;
    return difference < 0.001f && difference > -0.001f;
}

void layout() {
    ASSERT(current_tessary && current_tessary->window, "layout needs a current UI context with a window");
    // Pass 1 ran as each element closed.
    grow_and_shrink();
    Array<Node>& tree = current_tessary->node_tree;
    Wrapping wrapping = start_wrapping();
    for (s64 i = tree.count - 1; i >= 0; i -= 1) {
        wrap_node(i, &tree.data[i], &wrapping);
        refit_node(&tree.data[i]);
    }
    finish_wrapping(&wrapping);
    Growing growing = start_growing(true);
    for (s64 i = 0; i < tree.count; i += 1) {
        grow_node(&tree.data[i], &growing);
        place_node(&tree.data[i]);
    }
    finish_growing(&growing);
}

}  // namespace tessary
