// Scrolling: a long list in a card whose rounded corners clip it, and beside it a gallery that
// scrolls with a strip of cards and a panel scrolling inside it. Wheel, touchpad, the keys
// PageUp, PageDown, Home and End, and the bars' thumbs move them; input goes to the innermost
// area under the pointer that can still move that way, so the panel at its end hands the wheel
// on to the gallery around it. Only what shows inside the clips takes clicks: the swatch shows
// the last row clicked.
//
// Each colour names its element, so a screenshot tells what is where (the tests read them):
//
//     page (20, 22, 26); list card at (20, 20), 240 × 300, radius 16: row i is 40 high,
//     rgb(30, 60, i); swatch at (280, 20), 60 × 60: rgb(200, 0, 0) before any click,
//     rgb(0, 200, i) after a click on row i; gallery card at (360, 20), 260 × 300: band 0, 40
//     high; the strip, 100 high, of cards c 80 × 80, rgb(200, 150, 10 c), 10 apart; the panel,
//     120 high, of lines l 24 high, rgb(140, 60, 10 l); bands 1 to 12, 40 high, rgb(60, 30, k).
#include "tessary/app/run.h"

using namespace tessary;

constexpr s64 ROWS = 200, STRIP_CARDS = 8, PANEL_LINES = 20, BANDS = 13;

void List() {
    s64* clicked = state<s64>(-1);
    ELEMENT({.background = color(rgb(40, 44, 52)), .border_radius = 16, .overflow = Overflow::CLIP,
             .width = fixed(240), .height = fixed(300), .direction = Direction::VERTICAL}) {
        ELEMENT({.overflow = Overflow::SCROLL_Y, .width = grow(1), .height = grow(1), .direction = Direction::VERTICAL},
                "list") {
            for (s64 i = 0; i < ROWS; i += 1) {
                ELEMENT({.background = color(rgb(30, 60, u8(i))), .width = grow(1), .height = fixed(40),
                         .padding = left(48), .y_justification = Alignment::CENTER},
                        format("row-%", i)) {
                    if (on_click(Mouse_Button::LEFT)) *clicked = i;
                    text(format("row %", i), {.font_size = 16, .text_wrapping = Text_Wrapping::NONE});
                }
            }
        }
    }
    Vector4 swatch = *clicked < 0 ? rgb(200, 0, 0) : rgb(0, 200, u8(*clicked));
    ELEMENT({.background = color(swatch), .width = fixed(60), .height = fixed(60), .margin = left(20)}) {}
}

void Band(s64 k) { ELEMENT({.background = color(rgb(60, 30, u8(k))), .width = grow(1), .height = fixed(40)}) {} }

void Gallery() {
    ELEMENT({.background = color(rgb(40, 44, 52)), .border_radius = 16, .overflow = Overflow::CLIP,
             .width = fixed(260), .height = fixed(300), .margin = left(20), .direction = Direction::VERTICAL}) {
        ELEMENT({.overflow = Overflow::SCROLL_Y, .width = grow(1), .height = grow(1), .direction = Direction::VERTICAL},
                "gallery") {
            Band(0);
            // Sideways only: up and down movement over it goes to the gallery.
            ELEMENT({.overflow = Overflow::SCROLL_X, .width = grow(1), .height = fixed(100), .padding = all(10)},
                    "strip") {
                for (s64 c = 0; c < STRIP_CARDS; c += 1) {
                    ELEMENT({.background = color(rgb(200, 150, u8(10 * c))), .border_radius = 8, .width = fixed(80),
                             .height = fixed(80), .padding = all(8), .margin = right(10),
                             .y_justification = Alignment::END}) {
                        text(format("card %", c), {.color = rgb(20, 22, 26), .font_size = 14});
                    }
                }
            }
            ELEMENT({.background = color(rgb(28, 30, 36)), .border_radius = 10, .overflow = Overflow::SCROLL_Y,
                     .width = grow(1), .height = fixed(120), .direction = Direction::VERTICAL},
                    "panel") {
                for (s64 l = 0; l < PANEL_LINES; l += 1) {
                    ELEMENT({.background = color(rgb(140, 60, u8(10 * l))), .width = grow(1), .height = fixed(24),
                             .padding = left(12), .y_justification = Alignment::CENTER}) {
                        text(format("line %", l), {.font_size = 14, .text_wrapping = Text_Wrapping::NONE});
                    }
                }
            }
            for (s64 k = 1; k < BANDS; k += 1) Band(k);
        }
    }
}

void Scroll() {
    ELEMENT({.background = color(rgb(20, 22, 26)), .width = grow(1), .height = grow(1), .padding = all(20)}) {
        COMPONENT(List);
        COMPONENT(Gallery);
    }
}

int main() { return run({.title = "scroll", .width = 640, .height = 360, .app_id = "org.tessary.scroll"}, Scroll); }
