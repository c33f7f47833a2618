/*
 * Tests how complete_with resolves a partial Style against an inherited Base_Style into a
 * Complete_Style, and how from() takes the inherited part back out for a child. It also covers the
 * colour and Sides helpers. Unset layout and box fields fall back to fixed defaults. Font, colour,
 * size, weight, line height, wrapping and cursor come from the base instead. A Sides value counts
 * as unset when its first edge is NaN, and a font weight of 0 inherits.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tessary/core/style.h"
#include "tessary/text/text.h"

using namespace tessary;

TEST(Style, AnAllUnsetStyleResolvesToTheDefaultsAndTheBase) {
    Font font = {};
    // The positional order here is font, colour, font size, weight, line height, wrapping and
    // cursor, as the checks below read them back.
    Base_Style base{&font, {0.5f, 0.25f, 1, 1}, 14, 700, 1.5f, Text_Wrapping::NONE, Cursor::POINTER};
    Complete_Style c = complete_with(Style{}, base);
    EXPECT_EQ(c.background.kind, Background_Kind::COLOR);
    EXPECT_EQ(c.background.color.w, 0);
    EXPECT_EQ(c.color.x, 0.5f);
    EXPECT_EQ(c.color.y, 0.25f);
    EXPECT_EQ(c.border_radius, 0) << "radius is not inherited";
    EXPECT_EQ(c.border_color.w, 0);
    EXPECT_EQ(c.border_width.x.x, 0);
    EXPECT_EQ(c.border_width.y.y, 0);
    EXPECT_EQ(c.border_style, Border_Style::SOLID);
    // A shadow keeps its NaN blur radius, unlike the other fields, which get defaults.
    EXPECT_TRUE(std::isnan(c.shadow.blur_radius)) << "shadows are copied unresolved";
    EXPECT_EQ(c.font, &font);
    EXPECT_EQ(c.font_weight, 700);
    EXPECT_EQ(c.font_size, 14);
    EXPECT_EQ(c.line_height, 1.5f);
    EXPECT_EQ(c.text_wrapping, Text_Wrapping::NONE);
    EXPECT_EQ(c.cursor, Cursor::POINTER);
    EXPECT_EQ(c.overflow, Overflow::VISIBLE);
    EXPECT_EQ(c.placement.kind, Placement_Kind::FLOW);
    EXPECT_EQ(c.placement.offset.x, 0);
    EXPECT_EQ(c.z_index, 65535);
    // Unset size limits stay NaN in the result, not 0.
    EXPECT_TRUE(std::isnan(c.min_width) && std::isnan(c.max_width) && std::isnan(c.min_height) &&
                std::isnan(c.max_height));
    EXPECT_EQ(c.width.kind, Sizing_Kind::FIT);
    EXPECT_EQ(c.height.kind, Sizing_Kind::FIT);
    EXPECT_EQ(c.translate.x, 0);
    EXPECT_EQ(c.padding.x.y, 0);
    EXPECT_EQ(c.margin.y.x, 0);
    EXPECT_EQ(c.direction, Direction::HORIZONTAL);
    EXPECT_EQ(c.x_justification, Alignment::START);
    EXPECT_EQ(c.y_justification, Alignment::START);
}

TEST(Style, SetFieldsWinOverTheBaseAndLimitsLandByName) {
    // A default Base_Style: as the checks here and below show, its red channel is 1, its line
    // height 1 and its weight 600.
    Base_Style base;
    // Designated initializers must follow the declaration order of Style's fields, so this list
    // also records that order.
    Style style{.background = color(rgb(255, 0, 0)),
                .border_radius = 4,
                .border_width = all(2),
                .border_style = Border_Style::DASHED,
                .font_weight = 300,
                .font_size = 20,
                .text_wrapping = Text_Wrapping::CHARACTER,
                .placement = {Placement_Kind::RELATIVE, {3, 4}},
                .z_index = 3,
                .min_width = 1,
                .max_width = 2,
                .width = grow(2),
                .min_height = 10,
                .max_height = 20,
                .height = fixed(30),
                .translate = {5, 6},
                .padding = in_line(block(8), 12),
                .margin = left(7),
                .x_justification = Alignment::END,
                .y_justification = Alignment::CENTER,
                .direction = Direction::VERTICAL};
    Complete_Style c = complete_with(style, base);
    EXPECT_EQ(c.background.color.x, 1);
    EXPECT_EQ(c.color.x, 1) << "colour still comes from the base";
    EXPECT_EQ(c.border_radius, 4);
    EXPECT_EQ(c.border_width.y.x, 2);
    EXPECT_EQ(c.border_style, Border_Style::DASHED);
    EXPECT_EQ(c.font_weight, 300);
    EXPECT_EQ(c.font_size, 20);
    // Line height is not set in the style, so the default base's 1 applies.
    EXPECT_EQ(c.line_height, 1.0f);
    EXPECT_EQ(c.text_wrapping, Text_Wrapping::CHARACTER);
    EXPECT_EQ(c.placement.kind, Placement_Kind::RELATIVE);
    EXPECT_EQ(c.placement.offset.y, 4);
    EXPECT_EQ(c.z_index, 3);
    EXPECT_EQ(c.min_width, 1);
    EXPECT_EQ(c.max_width, 2);
    EXPECT_EQ(c.min_height, 10);
    EXPECT_EQ(c.max_height, 20);
    EXPECT_EQ(c.width.kind, Sizing_Kind::GROW);
    EXPECT_EQ(c.width.value, 2);
    EXPECT_EQ(c.height.value, 30);
    EXPECT_EQ(c.translate.y, 6);
    // in_line sets the horizontal pair (12) and block sets the vertical pair (8).
    EXPECT_EQ(c.padding.x.x, 12);
    EXPECT_EQ(c.padding.y.y, 8);
    // left(7) sets only the first horizontal edge, and the right edge stays 0.
    EXPECT_EQ(c.margin.x.x, 7);
    EXPECT_EQ(c.margin.x.y, 0);
    EXPECT_EQ(c.x_justification, Alignment::END);
    EXPECT_EQ(c.y_justification, Alignment::CENTER);
    EXPECT_EQ(c.direction, Direction::VERTICAL);

    // from() carries the resolved text fields down as a child's base.
    Base_Style inherited = from(c);
    EXPECT_EQ(inherited.font_size, 20);
    EXPECT_EQ(inherited.font_weight, 300);
    EXPECT_EQ(inherited.text_wrapping, Text_Wrapping::CHARACTER);
}

TEST(Style, SidesAreUnsetByTheirFirstEdgeAndWeightZeroInherits) {
    Base_Style base;
    // Only the left edge is NaN, yet the whole padding resolves to zero; a weight of 0 takes the
    // default base's 600.
    Style style{.font_weight = 0, .padding = {{NaN, 5}, {5, 5}}};
    Complete_Style c = complete_with(style, base);
    EXPECT_EQ(c.padding.x.y, 0) << "a Sides whose left is NaN is unset as a whole";
    EXPECT_EQ(c.font_weight, 600);
}

TEST(Style, ColourHelpers) {
    // hex is constexpr, so these colours are built at compile time.
    constexpr Vector4 white = hex("#FFFFFF");
    constexpr Vector4 gold = hex("#b8a36a");
    EXPECT_EQ(white.x, 1);
    EXPECT_EQ(white.w, 1);
    // rgb divides each channel by 255 and gives full alpha.
    Vector4 red = rgb(255, 0, 0);
    EXPECT_EQ(red.x, 1);
    EXPECT_EQ(red.y, 0);
    EXPECT_EQ(red.w, 1);
    // The same colour written in hex and as rgb gives equal channels.
    EXPECT_EQ(gold.x, rgb(184, 163, 106).x);
    EXPECT_EQ(gold.z, rgb(184, 163, 106).z);
    EXPECT_EQ(opposite(Direction::HORIZONTAL), Direction::VERTICAL);
    Sides s = in_line(block(8), 12);
    EXPECT_EQ(s.x.x, 12);
    EXPECT_EQ(s.y.x, 8);
    // Sides.x holds the left and right edges, and Sides.y holds the top and bottom.
    EXPECT_EQ(right(3).x.y, 3);
    EXPECT_EQ(bottom(3).y.y, 3);
}
