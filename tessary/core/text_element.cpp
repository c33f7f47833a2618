#include <cmath>

#include "tessary/core/tessary.h"
#include "tessary/wayland/window.h"

namespace tessary {

void text(String content, const Style& style, String key, Call_Site site) {
    Element_Opening_Data data = open_element(style, node_key(key, site));
    Tessary* t = current_tessary;
    Node* node = &t->node_tree.data[data.node_index];
    Font* font = node->style.font;
    ASSERT(font, "text needs a font: none is set in the style or the base style");

    f64 scale = t->window->scale;
    f64 pixel_size = scale * f64(node->style.font_size);
    ASSERT(pixel_size <= 65535, "font sizes need to be packed to u16");
    u16 rounded_size = u16(std::floor(pixel_size + 0.5));
    set_font_size(font, rounded_size);
    set_weight(font, node->style.font_weight);
    node->glyphs = shape_text(font, node->style.text_wrapping, content);

    // Font units to logical pixels.
    f32 f = f32(f64(rounded_size) / f64(font_units_per_em(font)) / scale);
    const Glyphs& glyphs = node->glyphs;
    node->size = {glyphs.max_size.x * f, glyphs.min_size.y * f};
    node->min_size = {glyphs.min_size.x * f, glyphs.min_size.y * f};
    node->max_size = {glyphs.max_size.x * f, glyphs.max_size.y * f};

    if (node->parent != -1) {
        const Node& ancestor = t->node_tree.data[node->parent];
        node->style.x_justification = ancestor.style.x_justification;
        node->style.y_justification = ancestor.style.y_justification;
        if (ancestor.style.cursor == Cursor::DEFAULT) node->style.cursor = Cursor::TEXT;
    }
    close_element(data);
}

}  // namespace tessary
