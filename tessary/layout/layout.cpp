/*
 * Computes each frame's element sizes and positions from the layout boxes. As each element closes,
 * fill_layout_box copies what layout needs from its node into a compact box. layout() then runs
 * three walks over those boxes: grow_and_shrink, then a backwards walk that wraps text and refits
 * containers, then a forwards walk that grows heights and places children. The small helpers sum
 * border, padding and margin along one axis.
 */
#include "tessary/layout/layout.h"

namespace tessary {

// Both ends of border plus both ends of padding: border 1 and 1 with padding 4 and 6 gives 12.
f32 fitting_base(const Node* node, Direction direction) {
    Vector2 border = along(node->style.border_width, direction);
    Vector2 padding = along(node->style.padding, direction);
    return border.x + border.y + padding.x + padding.y;
}

// A width of 100 with a fitting base of 12 leaves 88 for content.
f32 inner_size(const Node* node, Direction direction) {
    return along(node->size, direction) - fitting_base(node, direction);
}

f32 outer_size(const Node* node, Direction direction) {
    Vector2 margin = along(node->style.margin, direction);
    return margin.x + along(node->size, direction) + margin.y;
}

// The walks stream the boxes of the whole tree three times; what grows them slows large trees.
static_assert(sizeof(Layout_Box) == 80, "a layout box is 80 bytes");

// Placement acts on CENTER and END, and on anything else as on START.
static Alignment known(Alignment alignment) {
    return alignment == Alignment::CENTER || alignment == Alignment::END ? alignment : Alignment::START;
}

void fill_layout_box(Layout_Box* box, const Node& node) {
    const Complete_Style& style = node.style;
    box->size = node.size;  // its limits were set as it opened
    box->insets.fitting_base = {fitting_base(&node, Direction::HORIZONTAL), fitting_base(&node, Direction::VERTICAL)};
    // Only the start-side border and padding, giving the offset from the box's corner to where its
    // content begins.
    box->insets.content_start = {style.border_width.x.x + style.padding.x.x, style.border_width.y.x + style.padding.y.x};
    box->margin_start = {style.margin.x.x, style.margin.y.x};
    box->margin_end = {style.margin.x.y, style.margin.y.y};
    box->grow_factor = {style.width.value, style.height.value};
    box->kind = node.kind;
    box->sizing[0] = style.width.kind;
    box->sizing[1] = style.height.kind;
    box->placement = style.placement.kind;
    box->direction = style.direction;
    // Horizontal justification goes in the low four bits and vertical in the high four; placement
    // unpacks them with & 15 and >> 4.
    box->justification = u8(u8(known(style.x_justification)) | u8(known(style.y_justification)) << 4);
    box->overflow = style.overflow;
    u8 flags = 0;
    if (node.parent == -1) flags |= LAYOUT_ROOT;
    // A node with glyphs is laid out as text, never as a container, even if it has children.
    if (box->first_child != -1 && glyphs_of(node).array.count == 0) flags |= LAYOUT_CONTAINER;
    bool wraps = style.text_wrapping == Text_Wrapping::WORD || style.text_wrapping == Text_Wrapping::CHARACTER;
    if (glyphs_of(node).array.count > 0 && wraps) flags |= LAYOUT_WRAPS;
    // A value equals itself unless it is NaN, so a minimum counts as set whenever it is not NaN.
    if (style.min_width == style.min_width) flags |= LAYOUT_MINIMUM_X;
    if (style.min_height == style.min_height) flags |= LAYOUT_MINIMUM_Y;
    if (style.translate.x != 0 || style.translate.y != 0) flags |= LAYOUT_TRANSLATED;
    if (scrolls(style.overflow) || node.children_offset.x != 0 || node.children_offset.y != 0) {
        flags |= LAYOUT_OFFSETS_CHILDREN;
    }
    box->flags = flags;
    if (!(flags & LAYOUT_WRAPS)) return;
    // wrap_node's shortcut, decided here so that layout reads no more of the node when it is taken.
    bool unpadded = box->insets.fitting_base.x == 0 && style.border_width.y.x == 0 && style.padding.y.x == 0;
    bool from_start = style.x_justification != Alignment::CENTER && style.x_justification != Alignment::END;
    // The one-line shortcut needs no horizontal insets, no top border or padding, start
    // justification, no forced breaks and a font with a positive scale.
    if (unpadded && from_start && glyphs_of(node).pre_break_indices.count == 0 && style.font) {
        f64 scale = logical_per_font_unit(style.font, style.font_size);
        if (scale > 0) {
            box->flags = flags | LAYOUT_ONE_LINE;
            box->one_line = {scale, glyphs_of(node).max_size.x, glyphs_of(node).min_size.y};
        }
    }
}

void layout() {
    ASSERT(current_tessary && current_tessary->window, "layout needs a current UI context with a window");
    // Pass 1 ran as each element closed.
    grow_and_shrink();
    Array<Layout_Box>& boxes = current_tessary->layout_boxes;
    Wrapping wrapping = start_wrapping();
    // Going backwards, each child's wrapped height is done before its parent refits around it.
    for (s64 i = boxes.count - 1; i >= 0; i -= 1) {
        u8 flags = boxes.data[i].flags;
        if (flags & LAYOUT_WRAPS) wrap_box(i, &wrapping);
        if (flags & LAYOUT_CONTAINER) refit_node(&boxes.data[i]);
    }
    finish_wrapping(&wrapping);
    Growing growing = start_growing(true);
    for (s64 i = 0; i < boxes.count; i += 1) {
        // Leaves are skipped because their parent's place_node already set their size and
        // position.
        if (!(boxes.data[i].flags & (LAYOUT_CONTAINER | LAYOUT_ROOT))) continue;
        grow_node(&boxes.data[i], &growing);
        place_node(i);
    }
    finish_growing(&growing);
}

}  // namespace tessary
