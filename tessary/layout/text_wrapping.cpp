// Text wrapping: pass 3 of layout(). Text elements learn their width in pass 2; here their
// glyphs are broken into lines that fit it, placed, justified line by line, and the element
// gets the height of its lines. Glyph positions stay in font units, relative to the element's
// top-left corner.
#include <cstring>

#include "tessary/layout/layout.h"

namespace tessary {

// A glyph that overflows its line by less than this, in logical pixels, still fits. Widths
// reach a text through float sums and products in layout, so a text that exactly fits its
// element may come out a few ulps too wide for it; no screen shows the difference.
static constexpr f64 FIT_TOLERANCE = 1.0 / 64;

static void justify_lines(Node* node, View<Line> lines, f32 available) {
    Alignment alignment = node->style.x_justification;
    if (alignment != Alignment::CENTER && alignment != Alignment::END) return;
    Glyph* glyphs = glyphs_of(node)->array.data;
    for (const Line& line : lines) {
        // A trailing space counts: the line is centred on everything it holds.
        f32 width = glyphs[line.end].position.x + glyphs[line.end].advance.x - glyphs[line.start].position.x;
        f32 shift = available - width;
        if (alignment == Alignment::CENTER) shift *= 0.5f;
        for (s64 i = line.start; i <= line.end; i += 1) glyphs[i].position.x += shift;
    }
}

// `scale`: logical pixels per font unit, above 0.
// `fitting`: the range of `fits` widths (font units) that break the text into the same lines,
// from the comparisons made: at least every width that had to fit, below every one that broke.
static void wrap_lines(Node* node, f64 scale, Array<Line>* lines, Vector2* fitting) {
    const Complete_Style& style = node->style;
    Glyph* glyphs = glyphs_of(node)->array.data;
    s64 count = glyphs_of(node)->array.count;
    const Array<s64>& breaks = glyphs_of(node)->pre_break_indices;
    f32 line_height = glyphs_of(node)->line_height;
    bool by_word = style.text_wrapping == Text_Wrapping::WORD;
    bool by_character = style.text_wrapping == Text_Wrapping::CHARACTER;

    f32 available = f32((node->size.x - fitting_base(node, Direction::HORIZONTAL)) / scale);
    f32 fits = f32((node->size.x - fitting_base(node, Direction::HORIZONTAL) + FIT_TOLERANCE) / scale);
    Vector2 base = {f32((style.border_width.x.x + style.padding.x.x) / scale),
                    f32((style.border_width.y.x + style.padding.y.x) / scale)};
    Vector2 pen = {0, 0};
    s64 line_start = 0, next_break = 0;
    s64 last_space = -1;  // the last break opportunity on the current line
    lines->count = 0;

    for (s64 g = 0; g < count; g += 1) {
        bool hard_break = next_break < breaks.count && breaks.data[next_break] == g;
        if (hard_break) {
            if (line_start < g) array_add(lines, {line_start, g - 1});
            // Each further break at the same glyph is an empty line.
            while (next_break < breaks.count && breaks.data[next_break] == g) {
                pen.y += line_height;
                next_break += 1;
            }
            pen.x = 0;
            line_start = g;
            last_space = -1;
        }
        if (by_character && line_start < g) {
            f32 needed = pen.x + glyphs[g].advance.x;
            if (needed > fits) {
                fitting->y = needed < fitting->y ? needed : fitting->y;
            } else {
                fitting->x = needed > fitting->x ? needed : fitting->x;
            }
        }
        if (by_character && line_start < g && pen.x + glyphs[g].advance.x > fits) {
            array_add(lines, {line_start, g - 1});
            pen.y += line_height;
            pen.x = 0;
            line_start = g;
        }
        // Without a space earlier on the line a word is never broken; it overflows.
        if (by_word && !hard_break && last_space != -1) {
            f32 needed = glyphs[g].advance.x + pen.x;
            if (needed > fits) {
                fitting->y = needed < fitting->y ? needed : fitting->y;
            } else {
                fitting->x = needed > fitting->x ? needed : fitting->x;
            }
        }
        if (by_word && !hard_break && last_space != -1 && glyphs[g].advance.x + pen.x > fits) {
            array_add(lines, {line_start, last_space});
            line_start = last_space + 1;
            pen.y += line_height;
            pen.x = 0;
            if (line_start < g) {
                f32 shift = glyphs[line_start].position.x - base.x;
                for (s64 i = line_start; i < g; i += 1) {
                    glyphs[i].position.x -= shift;
                    glyphs[i].position.y += line_height;
                    pen.x += glyphs[i].advance.x;
                    pen.y += glyphs[i].advance.y;
                }
            }
            last_space = -1;
        }
        glyphs[g].position = {base.x + pen.x + glyphs[g].offset.x, base.y + pen.y + glyphs[g].offset.y};
        if (by_word && glyphs[g].utf8.encoded_length == 1 && glyphs[g].utf8.encoded[0] == ' ') last_space = g;
        pen.x += glyphs[g].advance.x;
        pen.y += glyphs[g].advance.y;
    }

    // Breaks after the last glyph are empty lines at the end.
    for (; next_break < breaks.count; next_break += 1) pen.y += line_height;
    if (lines->count == 0) {
        array_add(lines, {0, count - 1});
    } else if (lines->data[lines->count - 1].end != count - 1) {
        array_add(lines, {lines->data[lines->count - 1].end + 1, count - 1});
    }

    justify_lines(node, view(*lines), available);
    node->size.y = f32(scale * (pen.y + line_height));
}

Wrapping start_wrapping() {
    Wrapping wrapping = {};
    wrapping.lines.allocator = current_allocator();
    return wrapping;
}

void wrap_node(s64 index, Node* node, Wrapping* wrapping) {
    if (node->kind != Kind::ELEMENT) return;
    Glyphs* glyphs = glyphs_of(node);
    if (!glyphs || glyphs->array.count == 0) return;
    Text_Wrapping mode = node->style.text_wrapping;
    if (mode != Text_Wrapping::WORD && mode != Text_Wrapping::CHARACTER) return;
    ASSERT(node->style.font, "text element % has no font", index);
    f64 scale = logical_per_font_unit(node->style.font, node->style.font_size);
    // Text of size 0 has no extent to break into lines.
    if (scale <= 0) return;
    // One line that fits, unpadded and started at the left, is laid out exactly as shaping left
    // it: the glyphs need no visit, so a long list pays per row, not per glyph.
    const Complete_Style& style = node->style;
    bool unpadded = fitting_base(node, Direction::HORIZONTAL) == 0 && style.border_width.y.x == 0 && style.padding.y.x == 0;
    bool from_start = style.x_justification != Alignment::CENTER && style.x_justification != Alignment::END;
    f32 fits = f32((node->size.x - fitting_base(node, Direction::HORIZONTAL) + FIT_TOLERANCE) / scale);
    if (glyphs->pre_break_indices.count == 0 && unpadded && from_start && glyphs->max_size.x <= fits) {
        node->size.y = f32(scale * glyphs->min_size.y);
        return;
    }
    Wrap_Key key = {scale, node->size.x - fitting_base(node, Direction::HORIZONTAL), fits,
                    {style.border_width.x.x + style.padding.x.x, style.border_width.y.x + style.padding.y.x},
                    style.x_justification};
    f32 height = 0;
    if (const Glyph* wrapped = find_wrapping(*glyphs, key, &height)) {
        glyphs->array.data = const_cast<Glyph*>(wrapped);  // lent, read-only like the shaping
        node->size.y = height;
        return;
    }
    if (glyphs->array.allocated == 0) {
        // Lent glyphs are moved in a copy of the frame's own.
        Array<Glyph> own = {};
        array_reserve(&own, glyphs->array.count);
        memcpy(static_cast<void*>(own.data), glyphs->array.data, size_t(glyphs->array.count) * sizeof(Glyph));
        own.count = glyphs->array.count;
        glyphs->array = own;
    }
    Vector2 fitting = {-INFINITY_F32, INFINITY_F32};
    wrap_lines(node, scale, &wrapping->lines, &fitting);
    // Read from where the cache keeps it, like a wrapping found there.
    if (const Glyph* kept = keep_wrapping(*glyphs, key, fitting, node->size.y)) {
        glyphs->array.data = const_cast<Glyph*>(kept);
        glyphs->array.allocated = 0;
        glyphs->array.allocator = {};
    }
}

void finish_wrapping(Wrapping* wrapping) {
    if (wrapping->lines.data) release(wrapping->lines.data, wrapping->lines.allocator);
}

void wrap_box(s64 index, Wrapping* wrapping) {
    Tessary* t = current_tessary;
    Layout_Box* box = &t->layout_boxes.data[index];
    if (!(box->flags & LAYOUT_WRAPS)) return;
    if (box->flags & LAYOUT_ONE_LINE) {
        // wrap_node's first shortcut, from what the box holds.
        const One_Line_Text& line = box->one_line;
        if (line.widest <= f32((box->size.x + FIT_TOLERANCE) / line.scale)) {
            box->size.y = f32(line.scale * line.line_height);
            return;
        }
    }
    Node* node = &t->node_tree.data[index];
    node->size = box->size;
    wrap_node(index, node, wrapping);
    box->size.y = node->size.y;
}

void wrap_text() {
    Wrapping wrapping = start_wrapping();
    for (s64 i = current_tessary->layout_boxes.count - 1; i >= 0; i -= 1) wrap_box(i, &wrapping);
    finish_wrapping(&wrapping);
}

}  // namespace tessary
