// What the end-to-end tests know about the demo page at 1200 × 720 and how they read it from a
// screenshot: where the switches, tasks and buttons are, which colours mean what, and text
// compared against the same string drawn by the library in this process.
#pragma once

#include <string>
#include <vector>

#include "support/headless.h"

namespace e2e {

using tessary::testing_support::Image;

struct Rgb {
    int r, g, b;
};

// The page's palette.
inline constexpr Rgb PAGE = {28, 31, 35};
inline constexpr Rgb CARD = {17, 19, 22};
inline constexpr Rgb RAISED = {44, 51, 59};
inline constexpr Rgb HOVERED = {56, 64, 74};
inline constexpr Rgb MUTED = {110, 122, 135};
inline constexpr Rgb BODY = {174, 184, 196};
inline constexpr Rgb GOLD = {184, 163, 106};
inline constexpr Rgb WHITE = {255, 255, 255};

// Places on the page, measured once from a screenshot of the first frame. The layout is fixed at
// this size: 20 of page padding, the task card 380 wide, the switch card from x 420 to 1180.
namespace at {
// Switch card (r, c) starts at 440 + 91c, 144 + 58r (83 × 50 with its margin of 4 around it);
// its track at 459.5 + 91c, 157 + 58r (44 × 24).
inline int switch_x(int index) { return 440 + 91 * (index % 8); }
inline int switch_y(int index) { return 144 + 58 * (index / 8); }
// A track pixel that no knob position covers: mid-width, just below the track's top edge.
inline int track_probe_x(int index) { return switch_x(index) + 41; }
inline int track_probe_y(int index) { return switch_y(index) + 15; }
// The knob's centre when off and when on (it travels 20).
inline int knob_off_x(int index) { return switch_x(index) + 31; }
inline int knob_on_x(int index) { return switch_x(index) + 51; }
inline int knob_y(int index) { return switch_y(index) + 25; }
// The card's left border, mid-height, and a spot of its own background.
inline int switch_border_x(int index) { return switch_x(index); }
inline int switch_fill_x(int index) { return switch_x(index) + 5; }
// Somewhere to aim the pointer at a switch.
inline int switch_centre_x(int index) { return switch_x(index) + 41; }
inline int switch_centre_y(int index) { return switch_y(index) + 25; }

// Task rows: row k has its check box centred at (54, 211 + 37k), its text from x 72.
inline int task_y(int row) { return 211 + 37 * row; }
inline constexpr int CHECK_BOX_X = 54;
inline constexpr int TASK_TEXT_X = 72;
inline constexpr int TASK_TEXT_END = 384;
// The done counter ends at the task card's inner right edge, on the title row.
inline constexpr int COUNTER_RIGHT = 384, COUNTER_TOP = 106, COUNTER_BOTTOM = 132, COUNTER_LEFT = 240;
// The input box's text starts at 49 and is white on the page colour.
inline constexpr int INPUT_LEFT = 49, INPUT_RIGHT = 382, INPUT_TOP = 150, INPUT_BOTTOM = 176;

// The shuffle toggle: 1002 to 1164 wide with "shuffle every second", far narrower with "stop".
// Its label ends at 1154 (its right padding is 10); (1158, 110) is inside the button either way,
// (1006, 110) only while it is wide.
inline constexpr int TOGGLE_X = 1140, TOGGLE_Y = 121;
inline constexpr int TOGGLE_PROBE_X = 1158, TOGGLE_WIDE_PROBE_X = 1006, TOGGLE_PROBE_Y = 110;
inline constexpr int TOGGLE_LABEL_RIGHT = 1154, TOGGLE_LABEL_TOP = 110, TOGGLE_LABEL_BOTTOM = 133;

// The switch card's hint at the bottom, from x 436, glyphs from y 669 to 683; the task card's
// on the same line from x 36.
inline constexpr int HINT_LEFT = 436, HINT_RIGHT = 720, HINT_TOP = 662, HINT_BOTTOM = 692;
inline constexpr int TASK_HINT_LEFT = 36;

// The frame monitor's values end at 1168 (card edge 1180 less its padding); the first row's
// glyphs span y 31 to 41, the second's 47 to 58; the labels end before x 1086.
inline constexpr int MONITOR_RIGHT = 1168, MONITOR_VALUE_LEFT = 1090;
inline constexpr int FPS_TOP = 24, FPS_BOTTOM = 45, FRAME_TOP = 45, FRAME_BOTTOM = 64;
}  // namespace at

Rgb pixel(const Image& image, int x, int y);
// Largest channel difference.
int distance(Rgb a, Rgb b);
bool near(Rgb a, Rgb b, int tolerance = 2);
std::string describe(Rgb colour);

// A switch counts as on when its track is nearer gold than slate (the animation past half way).
std::vector<bool> switches_on(const Image& image);
// The track colour settled on the colour of its state, and the knob at its end.
bool switch_settled(const Image& image, int index, bool on);
std::string pattern(const std::vector<bool>& on);  // "#" for on, "." for off, rows of 8

// The pixel inside a rectangle that differs most from the background: a text's own colour
// where a glyph covers a pixel fully.
Rgb ink(const Image& image, int left, int top, int right, int bottom, Rgb background);

// Text compared with the same string drawn by the library here, at the page's font (size 14,
// weight 600): the region from `left` to `right` (exclusive) and `top` to `bottom` must show
// exactly `text` in `colour` on `background`, right-aligned against `right` when `align_right`,
// else starting at `left`; the vertical position is searched within the region.
bool shows_text(const Image& image, const std::string& text, int left, int top, int right, int bottom, Rgb colour,
                Rgb background, bool align_right);
// Reads a right-aligned number (digits and a point) followed by `suffix` ("" or " ms"), glyph
// by glyph from the right; empty when the region shows no such text.
std::string read_number(const Image& image, const std::string& suffix, int left, int top, int right, int bottom,
                        Rgb colour, Rgb background);

}  // namespace e2e
