#include "tessary/core/style.h"

namespace tessary {

static bool unset(f32 v) { return v != v; }
static bool unset(Vector2 v) { return v.x != v.x; }
static bool unset(Vector4 v) { return v.x != v.x; }
static bool unset(const Sides& s) { return s.x.x != s.x.x; }
static Sides or_zero(const Sides& s) { return unset(s) ? Sides{{0, 0}, {0, 0}} : s; }

// Every field named once, in the record's order: the record is made in place, not cleared
// first and then overwritten.
Complete_Style complete_with(const Style& style, const Base_Style& base) {
    return {
        .width = style.width.kind == Sizing_Kind::UNSET ? Sizing{Sizing_Kind::FIT, 0} : style.width,
        .height = style.height.kind == Sizing_Kind::UNSET ? Sizing{Sizing_Kind::FIT, 0} : style.height,
        .min_width = style.min_width,
        .max_width = style.max_width,
        .min_height = style.min_height,
        .max_height = style.max_height,
        .padding = or_zero(style.padding),
        .border_width = or_zero(style.border_width),
        .margin = or_zero(style.margin),
        .placement = style.placement.kind == Placement_Kind::UNSET ? Placement{Placement_Kind::FLOW, {0, 0}}
                                                                    : style.placement,
        .translate = unset(style.translate) ? Vector2{0, 0} : style.translate,
        .direction = style.direction == Direction::UNSET ? Direction::HORIZONTAL : style.direction,
        .x_justification = style.x_justification == Alignment::UNSET ? Alignment::START : style.x_justification,
        .y_justification = style.y_justification == Alignment::UNSET ? Alignment::START : style.y_justification,
        .overflow = style.overflow == Overflow::UNSET ? Overflow::VISIBLE : style.overflow,
        .text_wrapping = style.text_wrapping == Text_Wrapping::UNSET ? base.text_wrapping : style.text_wrapping,
        .cursor = style.cursor == Cursor::UNSET ? base.cursor : style.cursor,
        .font_weight = style.font_weight ? style.font_weight : base.font_weight,
        .font_size = unset(style.font_size) ? base.font_size : style.font_size,
        .line_height = unset(style.line_height) ? base.line_height : style.line_height,
        .font = style.font ? style.font : base.font,
        .background = style.background.kind == Background_Kind::UNSET ? color({0, 0, 0, 0}) : style.background,
        .color = unset(style.color) ? base.color : style.color,
        .border_radius = unset(style.border_radius) ? 0 : style.border_radius,
        .border_style = style.border_style == Border_Style::UNSET ? Border_Style::SOLID : style.border_style,
        .border_color = unset(style.border_color) ? Vector4{0, 0, 0, 0} : style.border_color,
        .shadow = style.shadow,
        .z_index = style.z_index,
    };
}

Base_Style from(const Complete_Style& style) {
    return {style.font, style.color, style.font_size, style.font_weight, style.line_height,
            style.text_wrapping, style.cursor};
}

}  // namespace tessary
