#include "tessary/core/tessary.h"

namespace tessary {

void text(String content, const Style& style, String key, Call_Site site) {
    Element_Opening_Data data = open_element(style, node_key(key, site));
    Tessary* t = current_tessary;
    Node* node = &t->node_tree.data[data.node_index];
    Font* font = node->style.font;
    ASSERT(font, "text needs a font: none is set in the style or the base style");

    set_glyphs(node, shape_text(font, node->style.font_weight, node->style.text_wrapping, content));

    // Font units to logical pixels, the same at every window scale: only the rasteriser sees the
    // scale, so whether a text fits never turns on how a size rounds to device pixels.
    f64 f = logical_per_font_unit(font, node->style.font_size);
    const Glyphs& glyphs = *glyphs_of(node);
    node->size = {f32(glyphs.max_size.x * f), f32(glyphs.min_size.y * f)};
    Layout_Box* box = &t->layout_boxes.data[data.node_index];
    box->min_size = {f32(glyphs.min_size.x * f), f32(glyphs.min_size.y * f)};
    box->max_size = {f32(glyphs.max_size.x * f), f32(glyphs.max_size.y * f)};

    if (node->parent != -1) {
        const Node& ancestor = t->node_tree.data[node->parent];
        node->style.x_justification = ancestor.style.x_justification;
        node->style.y_justification = ancestor.style.y_justification;
        if (ancestor.style.cursor == Cursor::DEFAULT) node->style.cursor = Cursor::TEXT;
    }
    close_element(data);
}

}  // namespace tessary
