// The style model: what a component says about an element, with every field optional.
//
// A `Style` leaves unset what it does not name: NaN for floats and vectors (a vector is unset
// when its first component is NaN), 255 for one-byte enumerations and the kind bytes, 65535
// for `z_index`, no font, weight 0. Opening an element resolves it with `complete_with`
// against the inherited `Base_Style` into a `Complete_Style` where every field is defined.
//
//     ELEMENT({.background = color(rgb(17, 19, 22)), .border_radius = 10,
//              .width = fixed(380), .padding = all(16), .direction = Direction::VERTICAL}) { ... }
#pragma once

#include "tessary/base/string.h"
#include "tessary/base/types.h"

namespace tessary {

struct Font;

enum class Direction : u8 { HORIZONTAL = 0, VERTICAL = 1, UNSET = 255 };
enum class Alignment : u8 { START = 0, CENTER = 1, END = 2, UNSET = 255 };
// What an element does with children that do not fit in it. CLIP cuts every descendant (boxes,
// borders, glyphs; the hit area too) to the element's padding box with its rounded corners.
// SCROLL_X, SCROLL_Y and SCROLL clip the same way and move the flow children by an offset
// kept in the element's state, along x, along y or both; along a scrolling axis the children
// keep their sizes and the element no longer takes its minimum from them.
enum class Overflow : u8 { VISIBLE = 0, WRAP = 1, CLIP = 2, SCROLL_X = 3, SCROLL_Y = 4, SCROLL = 5, UNSET = 255 };
enum class Text_Wrapping : u8 { WORD = 0, CHARACTER = 1, NONE = 2, UNSET = 255 };
enum class Cursor : u8 { DEFAULT = 0, TEXT = 1, POINTER = 2, UNSET = 255 };
enum class Border_Style : u32 { SOLID = 0, DASHED = 1, UNSET = 255 };
enum class Background_Kind : u8 { COLOR = 0, GRADIENT = 1, UNSET = 255 };
enum class Placement_Kind : u8 { FLOW = 0, FIXED = 1, RELATIVE = 2, UNSET = 255 };
enum class Sizing_Kind : u8 { FIT = 0, FIXED = 1, GROW = 2, UNSET = 255 };

inline constexpr u16 Z_INDEX_INHERIT = 65535;

// Left and right in `x`, top and bottom in `y`: border widths, padding, margin, shadow offset.
struct Sides {
    Vector2 x = {NaN, NaN};
    Vector2 y = {NaN, NaN};
};

struct Sizing {
    Sizing_Kind kind = Sizing_Kind::UNSET;
    f32 value = 0;  // pixels for FIXED, the factor for GROW, unused for FIT
};

struct Placement {
    Placement_Kind kind = Placement_Kind::UNSET;
    Vector2 offset = {0, 0};  // window position for FIXED, offset from the parent for RELATIVE
};

struct Gradient_Stop {
    Vector4 color;
    f32 position;
};

struct Linear_Gradient {
    View<Gradient_Stop> stops;
    Vector2 direction;
};

struct Background {
    Background_Kind kind = Background_Kind::UNSET;
    union {
        Vector4 color;
        Linear_Gradient gradient;
    };
    constexpr Background() : color{0, 0, 0, 0} {}
};

struct Shadow {
    Sides offset;
    f32 blur_radius = NaN;
    f32 spread = NaN;
    Vector4 color = {NaN, NaN, NaN, NaN};
};

inline constexpr Vector4 UNSET_VECTOR4 = {NaN, NaN, NaN, NaN};
inline constexpr Vector2 UNSET_VECTOR2 = {NaN, NaN};

struct Style {
    Background background = {};
    Vector4 color = UNSET_VECTOR4;
    f32 border_radius = NaN;
    Vector4 border_color = UNSET_VECTOR4;
    Sides border_width = {};
    Border_Style border_style = Border_Style::UNSET;
    Shadow shadow = {};
    Font* font = nullptr;
    u16 font_weight = 0;
    f32 font_size = NaN;
    f32 line_height = NaN;
    Text_Wrapping text_wrapping = Text_Wrapping::UNSET;
    Cursor cursor = Cursor::UNSET;
    Overflow overflow = Overflow::UNSET;
    Placement placement = {};
    u16 z_index = Z_INDEX_INHERIT;
    f32 min_width = NaN;
    f32 max_width = NaN;
    Sizing width = {};
    f32 min_height = NaN;
    f32 max_height = NaN;
    Sizing height = {};
    Vector2 translate = UNSET_VECTOR2;
    Sides padding = {};
    Sides margin = {};
    Alignment x_justification = Alignment::UNSET;
    Alignment y_justification = Alignment::UNSET;
    Direction direction = Direction::UNSET;
};

// Every field defined. A never-resolved one (inside a fresh node) is zero but for `z_index`
// 65535 and the four limits NaN. The fields layout reads come first.
struct Complete_Style {
    Sizing width = {Sizing_Kind::FIT, 0};
    Sizing height = {Sizing_Kind::FIT, 0};
    f32 min_width = NaN;
    f32 max_width = NaN;
    f32 min_height = NaN;
    f32 max_height = NaN;
    Sides padding = {{0, 0}, {0, 0}};
    Sides border_width = {{0, 0}, {0, 0}};
    Sides margin = {{0, 0}, {0, 0}};
    Placement placement = {Placement_Kind::FLOW, {0, 0}};
    Vector2 translate = {0, 0};
    Direction direction = Direction::HORIZONTAL;
    Alignment x_justification = Alignment::START;
    Alignment y_justification = Alignment::START;
    Overflow overflow = Overflow::VISIBLE;
    Text_Wrapping text_wrapping = Text_Wrapping::WORD;
    Cursor cursor = Cursor::DEFAULT;
    u16 font_weight = 0;
    f32 font_size = 0;
    f32 line_height = 0;
    u16 z_index = Z_INDEX_INHERIT;  // here, where it fills what would be a hole before `font`
    Font* font = nullptr;
    Background background;
    Vector4 color = {};
    f32 border_radius = 0;
    Border_Style border_style = Border_Style::SOLID;
    Vector4 border_color = {};
    Shadow shadow = {{{0, 0}, {0, 0}}, 0, 0, {0, 0, 0, 0}};
};

// The text properties that descendants inherit.
struct Base_Style {
    Font* font = nullptr;
    Vector4 color = {1, 1, 1, 1};
    f32 font_size = 16;
    u16 font_weight = 600;
    f32 line_height = 1.0f;
    Text_Wrapping text_wrapping = Text_Wrapping::WORD;
    Cursor cursor = Cursor::DEFAULT;
};

Complete_Style complete_with(const Style& style, const Base_Style& base);
// The same, written into `into` (which may be a node's style) without a record in between.
void complete_with(const Style& style, const Base_Style& base, Complete_Style* into);
inline Base_Style from(const Complete_Style& style) {
    return {style.font, style.color, style.font_size, style.font_weight, style.line_height,
            style.text_wrapping, style.cursor};
}
// The same, field by field into `base`, as every element does with the style just completed.
inline void inherit(const Complete_Style& style, Base_Style* base) {
    base->font = style.font;
    base->color = style.color;
    base->font_size = style.font_size;
    base->font_weight = style.font_weight;
    base->line_height = style.line_height;
    base->text_wrapping = style.text_wrapping;
    base->cursor = style.cursor;
}

constexpr Sizing fixed(f32 value) { return {Sizing_Kind::FIXED, value}; }
constexpr Sizing grow(f32 factor) { return {Sizing_Kind::GROW, factor}; }
constexpr Sides all(f32 value) { return {{value, value}, {value, value}}; }
constexpr Sides in_line(Sides sides, f32 value) { return {{value, value}, sides.y}; }
constexpr Sides block(f32 value) { return {{0, 0}, {value, value}}; }
constexpr Sides left(f32 value) { return {{value, 0}, {0, 0}}; }
constexpr Sides right(f32 value) { return {{0, value}, {0, 0}}; }
constexpr Sides bottom(f32 value) { return {{0, 0}, {0, value}}; }

constexpr Vector4 rgb(u8 red, u8 green, u8 blue) { return {red / 255.0f, green / 255.0f, blue / 255.0f, 1}; }

namespace detail {
// Not constexpr: reaching it while evaluating `hex` stops the build.
void hex_colours_are_written_as_hash_and_six_hex_digits();
consteval u8 hex_digit(char c) {
    if (c >= '0' && c <= '9') return u8(c - '0');
    if (c >= 'a' && c <= 'f') return u8(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return u8(c - 'A' + 10);
    hex_colours_are_written_as_hash_and_six_hex_digits();
    return 0;
}
}  // namespace detail

// A "#RRGGBB" literal, evaluated when the program is built.
template <size_t N>
consteval Vector4 hex(const char (&text)[N]) {
    static_assert(N == 8, "hex colours are written #RRGGBB");
    if (text[0] != '#') detail::hex_colours_are_written_as_hash_and_six_hex_digits();
    return rgb(u8(detail::hex_digit(text[1]) * 16 + detail::hex_digit(text[2])),
               u8(detail::hex_digit(text[3]) * 16 + detail::hex_digit(text[4])),
               u8(detail::hex_digit(text[5]) * 16 + detail::hex_digit(text[6])));
}

constexpr Background color(Vector4 value) {
    Background background;
    background.kind = Background_Kind::COLOR;
    background.color = value;
    return background;
}

constexpr bool clips(Overflow overflow) { return overflow >= Overflow::CLIP && overflow <= Overflow::SCROLL; }
constexpr bool scrolls(Overflow overflow, Direction d) {
    return overflow == Overflow::SCROLL || overflow == (d == Direction::HORIZONTAL ? Overflow::SCROLL_X : Overflow::SCROLL_Y);
}
constexpr bool scrolls(Overflow overflow) { return overflow >= Overflow::SCROLL_X && overflow <= Overflow::SCROLL; }

constexpr Direction opposite(Direction direction) {
    return direction == Direction::HORIZONTAL ? Direction::VERTICAL : Direction::HORIZONTAL;
}

// The component of a vector, or the pair of a `Sides`, along an axis.
constexpr f32& along(Vector2& v, Direction d) { return d == Direction::HORIZONTAL ? v.x : v.y; }
constexpr f32 along(const Vector2& v, Direction d) { return d == Direction::HORIZONTAL ? v.x : v.y; }
constexpr Vector2 along(const Sides& s, Direction d) { return d == Direction::HORIZONTAL ? s.x : s.y; }
inline Sizing along_sizing(const Complete_Style& s, Direction d) {
    return d == Direction::HORIZONTAL ? s.width : s.height;
}
inline f32 explicit_minimum(const Complete_Style& s, Direction d) {
    return d == Direction::HORIZONTAL ? s.min_width : s.min_height;
}
inline f32 explicit_maximum(const Complete_Style& s, Direction d) {
    return d == Direction::HORIZONTAL ? s.max_width : s.max_height;
}

}  // namespace tessary
