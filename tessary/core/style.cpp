/*
 * Turns a Style, whose fields may be unset, into a Complete_Style with every field filled. Layout
 * and box fields get fixed defaults, while text wrapping, cursor, font, weight, size, line height
 * and color are inherited from the Base_Style. Floats and vectors mark unset with NaN, enums with
 * an UNSET member, and font and font_weight with zero. Sizing limits, shadow and z_index are
 * copied as they stand.
 */
#include "tessary/core/style.h"

#include <bit>
#include <cstring>

namespace tessary {

// Only NaN is unequal to itself, so v != v finds the unset marker.
static bool unset(f32 v) { return v != v; }
// A vector counts as unset by its first component alone; the other components are not checked.
static bool unset(Vector2 v) { return v.x != v.x; }
static bool unset(Vector4 v) { return v.x != v.x; }
static bool unset(const Sides& s) { return s.x.x != s.x.x; }
// Unset padding, border or margin becomes zero on all four sides.
static Sides or_zero(const Sides& s) { return unset(s) ? Sides{{0, 0}, {0, 0}} : s; }

// Straight into the record, field by field: a record made in a call and copied out in wider
// pieces stalls on every piece, and a node's style is made this way for every element.
void complete_with(const Style& style, const Base_Style& base, Complete_Style* c) {
    // An unset width or height fits its content.
    c->width = style.width.kind == Sizing_Kind::UNSET ? Sizing{Sizing_Kind::FIT, 0} : style.width;
    c->height = style.height.kind == Sizing_Kind::UNSET ? Sizing{Sizing_Kind::FIT, 0} : style.height;
    c->min_width = style.min_width;
    c->max_width = style.max_width;
    c->min_height = style.min_height;
    c->max_height = style.max_height;
    c->padding = or_zero(style.padding);
    c->border_width = or_zero(style.border_width);
    c->margin = or_zero(style.margin);
    // Unset placement flows with no offset.
    c->placement = style.placement.kind == Placement_Kind::UNSET ? Placement{Placement_Kind::FLOW, {0, 0}}
                                                                  : style.placement;
    c->translate = unset(style.translate) ? Vector2{0, 0} : style.translate;
    c->direction = style.direction == Direction::UNSET ? Direction::HORIZONTAL : style.direction;
    c->x_justification = style.x_justification == Alignment::UNSET ? Alignment::START : style.x_justification;
    c->y_justification = style.y_justification == Alignment::UNSET ? Alignment::START : style.y_justification;
    c->overflow = style.overflow == Overflow::UNSET ? Overflow::VISIBLE : style.overflow;
    // One store for the pair: inheriting them reads the two as one piece right after.
    static_assert(offsetof(Complete_Style, cursor) == offsetof(Complete_Style, text_wrapping) + 1);
    static_assert(std::endian::native == std::endian::little, "the pair is written low byte first");
    // Both bytes are chosen first so that a single two-byte store can write them together.
    const Text_Wrapping wrapping = style.text_wrapping == Text_Wrapping::UNSET ? base.text_wrapping : style.text_wrapping;
    const Cursor cursor = style.cursor == Cursor::UNSET ? base.cursor : style.cursor;
    // Wrapping goes in the low byte and cursor in the high, so wrapping 2 and cursor 5 give
    // 0x0502, which on little-endian memory lands as 2 in text_wrapping and 5 in cursor.
    const u16 pair = u16(u16(wrapping) | u16(cursor) << 8);
    memcpy(&c->text_wrapping, &pair, sizeof pair);
    // A weight of zero counts as unset and inherits the base weight.
    c->font_weight = style.font_weight ? style.font_weight : base.font_weight;
    c->font_size = unset(style.font_size) ? base.font_size : style.font_size;
    c->line_height = unset(style.line_height) ? base.line_height : style.line_height;
    c->font = style.font ? style.font : base.font;
    // An unset background becomes a fully transparent color.
    c->background = style.background.kind == Background_Kind::UNSET ? color({0, 0, 0, 0}) : style.background;
    c->color = unset(style.color) ? base.color : style.color;
    // Unlike the text fields, radius, border style and border color never inherit from the base.
    c->border_radius = unset(style.border_radius) ? 0 : style.border_radius;
    c->border_style = style.border_style == Border_Style::UNSET ? Border_Style::SOLID : style.border_style;
    c->border_color = unset(style.border_color) ? Vector4{0, 0, 0, 0} : style.border_color;
    c->shadow = style.shadow;
    c->z_index = style.z_index;
}

// Returns the record by value, for callers that do not fill one in place.
Complete_Style complete_with(const Style& style, const Base_Style& base) {
    Complete_Style c;
    complete_with(style, base, &c);
    return c;
}

}  // namespace tessary
