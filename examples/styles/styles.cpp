// What the style model draws: fills, radii from square to round, borders per side, text in
// sizes, weights and colours.
#include "tessary/app/run.h"

using namespace tessary;

// Shared palette; INK is the page's text colour and CORAL, TEAL, NAVY and SAND fill the swatches.
constexpr Vector4 PAGE = rgb(236, 232, 224), INK = rgb(40, 36, 32), CORAL = rgb(232, 106, 84);
constexpr Vector4 TEAL = rgb(42, 157, 143), NAVY = rgb(38, 70, 120), SAND = rgb(244, 200, 110);

// A 150-wide vertical column with the styled box on top and its label under it; the box's look
// comes entirely from the style passed in.
void Swatch(Style style, String label) {
    ELEMENT({.width = fixed(150), .margin = all(8), .x_justification = Alignment::CENTER,
             .direction = Direction::VERTICAL}) {
        // An empty element, so it shows only its own fill, radius and border at the size the style
        // fixes.
        ELEMENT(style) {}
        text(label, {.font_size = 13, .margin = block(6)});
    }
}

void Styles() {
    // Text below with no colour of its own is drawn in INK.
    ELEMENT({.background = color(PAGE), .color = INK, .width = grow(1), .height = grow(1),
             .padding = all(20), .direction = Direction::VERTICAL}) {
        // Weights 800 here and 300 in the next line show the range one font covers.
        text("Styles", {.font_weight = 800, .font_size = 30});
        text("light, regular and heavy text in one font", {.font_weight = 300, .margin = bottom(12)});
        // An empty style, so these three swatches follow the default direction, not the page's
        // vertical one.
        ELEMENT({}) {
            COMPONENT(Swatch, Style{.background = color(CORAL), .width = fixed(96), .height = fixed(64)}, "square");
            COMPONENT(Swatch, Style{.background = color(TEAL), .border_radius = 14, .width = fixed(96),
                                    .height = fixed(64)}, "radius 14");
            // A radius of 32 on a 64 × 64 box is half its side, so the corners meet and the box is
            // drawn as a circle.
            COMPONENT(Swatch, Style{.background = color(NAVY), .border_radius = 32, .width = fixed(64),
                                    .height = fixed(64)}, "circle");
        }
        ELEMENT({}) {
            COMPONENT(Swatch, Style{.background = color(SAND), .border_radius = 10, .border_color = INK,
                                    .border_width = all(4), .width = fixed(96), .height = fixed(64)}, "border 4");
            // Only one of the four widths is nonzero, and the fill matches the page, so only that
            // one side stands out.
            COMPONENT(Swatch, Style{.background = color(PAGE), .border_color = CORAL,
                                    .border_width = {{0, 0}, {0, 8}}, .width = fixed(96), .height = fixed(64)},
                      "bottom border");
            // Four different widths under a radius of 18, to show how uneven sides meet at rounded
            // corners.
            COMPONENT(Swatch, Style{.background = color(TEAL), .border_radius = 18, .border_color = NAVY,
                                    .border_width = {{10, 2}, {2, 10}}, .width = fixed(96), .height = fixed(64)},
                      "sides 10 2 2 10");
        }
        // SAND is the colour for the runs without their own; "bold" sets white and 900, while "
        // text" falls back to sand.
        ELEMENT({.background = color(NAVY), .color = SAND, .border_radius = 18, .padding = in_line(block(8), 20),
                 .margin = {{8, 8}, {8, 0}}}) {
            text("a pill with ", {.font_weight = 400});
            text("bold", {.color = rgb(255, 255, 255), .font_weight = 900});
            text(" text");
        }
    }
}

// The window is 560 × 420, wide enough for the three 150-wide columns plus their margins in each
// row.
int main() { return run({.title = "styles", .width = 560, .height = 420}, Styles); }
