/*
 * Tests scroll areas: offsets, clamping, clipping, wheel and touchpad input, keys, scroll bars and
 * hit testing under clips. Each helper frame runs layout at its end, and the scroll offsets and
 * measurements it settles are read back by the next frame's queries. That is why most checks come
 * one frame after the input or call that caused them. Time-based behaviour such as the fling and
 * bar visibility is driven through context.clock_override, which the tests reset to NaN when done.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/ui_context.h"
#include "tessary/layout/layout.h"

using namespace tessary;
using namespace tessary::testing_support;

// A 200 × 100 vertical scroll area at the window's top-left with `rows` rows 30 high; inside
// it, from row 3 on, an inner 200 × 60 area of 4 rows. Returns what the queries said.
struct Seen {
    // Offsets and content size as read at the top of the outer area's body, before that frame's
    // layout.
    Vector2 outer_offset, inner_offset, outer_content;
    // Sized for the twelve rows the tests ask for at most.
    bool row_inside[12];
    bool inner_row_inside[4];
};

// Rows are 30 high. When nested, the inner area follows row 2, at y 90..150 while the outer offset
// is 0, and the outer content is 300 + 60 = 360 with ten rows.
static void two_areas(Test_UI& ui, Seen* seen, s64 rows = 10, bool nested = true) {
    ui.frame([&] {
        ELEMENT({.overflow = Overflow::SCROLL_Y, .width = fixed(200), .height = fixed(100),
                 .direction = Direction::VERTICAL},
                "outer") {
            seen->outer_offset = scroll_offset();
            seen->outer_content = scroll_content_size();
            for (s64 i = 0; i < rows; i += 1) {
                ELEMENT({.width = grow(1), .height = fixed(30)}, format("row-%", i)) {
                    seen->row_inside[i] = is_mouse_inside();
                }
                if (i == 2 && nested) {
                    ELEMENT({.overflow = Overflow::SCROLL_Y, .width = grow(1), .height = fixed(60),
                             .direction = Direction::VERTICAL},
                            "inner") {
                        seen->inner_offset = scroll_offset();
                        for (s64 j = 0; j < 4; j += 1) {
                            ELEMENT({.width = grow(1), .height = fixed(30)}, format("inner-%", j)) {
                                seen->inner_row_inside[j] = is_mouse_inside();
                            }
                        }
                    }
                }
            }
        }
        // layout runs inside the frame, so clamping, positions and clips are ready for the next
        // frame's queries.
        layout();
    });
}

// Sets one frame's worth of vertical wheel input, read by the next two_areas call.
static void wheel(Test_UI& ui, f32 steps) {
    Scroll_Input& scroll = ui.window.mouse_state.scroll;
    scroll.steps.y = steps;
    scroll.has_steps[1] = true;
    scroll.source = Scroll_Source::WHEEL;
}

// Ten rows give 300 of content in a 100-high area, so the largest offset is 200.
TEST(Scrolling, LayoutMovesTheRowsByTheOffsetClampsItAndClipsThemToTheArea) {
    Test_UI ui;
    Seen seen{};
    two_areas(ui, &seen, 10, false);
    ui.frame([&] {
        ELEMENT({.overflow = Overflow::SCROLL_Y, .width = fixed(200), .height = fixed(100),
                 .direction = Direction::VERTICAL},
                "outer") {
            EXPECT_EQ(scroll_content_size().y, 300);
            // 1000 is past the end. The layout below clamps it to 300 − 100.
            set_scroll_offset({0, 1000});
            for (s64 i = 0; i < 10; i += 1) ELEMENT({.width = grow(1), .height = fixed(30)}, format("row-%", i)) {}
        }
        layout();
        // ui.node(0) is the area and node(1) is row-0, shifted up by the offset.
        const Node& area = ui.node(0);
        EXPECT_EQ(scroll_state_of(area)->offset.y, 200) << "clamped to content less viewport";
        EXPECT_EQ(ui.node(1).position.y, -200);
        EXPECT_EQ(ui.node(1).size.y, 30) << "rows keep their height: nothing shrinks along a scrolling axis";
        // Row 4 gets the area's clip. Its y and w fields are the top and bottom, 0 and 100.
        Vector4 clip = ui.node(5).clipping_rectangle;
        EXPECT_EQ(clip.x, 0);
        EXPECT_EQ(clip.w, 100);
    });
    // The content shrinks under the offset: clamped again, no empty space at the end.
    two_areas(ui, &seen, 4, false);
    // Four rows give 120 of content, so the offset is clamped to 20. The first call's layout
    // clamps it and this call reads it.
    two_areas(ui, &seen, 4, false);
    EXPECT_EQ(seen.outer_offset.y, 20);
    EXPECT_EQ(seen.outer_content.y, 120);
}

// Node order is the root, the padded clip, the inner clip, the 10 × 10 box, the scroll area, and
// its 500-high child.
TEST(Scrolling, NestedClipsIntersectAndAScrollAreaShrinksBelowItsContent) {
    Test_UI ui;
    ui.frame([&] {
        ELEMENT({.width = fixed(300), .height = fixed(200), .direction = Direction::VERTICAL}) {
            ELEMENT({.overflow = Overflow::CLIP, .width = fixed(100), .height = fixed(80), .padding = all(10)}) {
                ELEMENT({.overflow = Overflow::CLIP, .width = fixed(200), .height = fixed(50)}) {
                    ELEMENT({.width = fixed(10), .height = fixed(10)}) {}
                }
            }
            ELEMENT({.overflow = Overflow::SCROLL_Y, .height = grow(1), .direction = Direction::VERTICAL}) {
                ELEMENT({.width = fixed(10), .height = fixed(500)}) {}
            }
        }
        layout();
        // The box's clip is the overlap of the padded clip's box 0..100 × 0..80 and the inner
        // clip's 10..210 × 10..60. The clip holds left, top, right and bottom.
        Vector4 inner = ui.node(3).clipping_rectangle;
        EXPECT_EQ(inner.x, 10);
        EXPECT_EQ(inner.y, 10);
        EXPECT_EQ(inner.z, 100) << "the outer clip ends first: its padding box takes in the padding";
        EXPECT_EQ(inner.w, 60) << "the inner clip ends first";
        EXPECT_TRUE(std::isnan(ui.node(0).clipping_rectangle.x)) << "nothing clips the root";
        // The root is 200 high and the padded clip takes 80, leaving 120 for the growing area.
        EXPECT_EQ(ui.node(4).size.y, 120) << "the scroll area gave way to the room left";
        EXPECT_EQ(ui.node(5).size.y, 500) << "its content did not";
    });
}

// The inner area scrolls up to 120 − 60 = 60 and the outer up to 360 − 100 = 260.
TEST(Scrolling, TheInnermostAreaThatCanMoveTakesTheWheel) {
    Test_UI ui;
    Seen seen{};
    ui.window.mouse_state.inside = true;
    ui.window.mouse_state.position = {100, 95};  // over the inner area, at y 90..150, cut at 100
    // Two frames first, so the second has the measurements and clips needed to find the area under
    // the pointer.
    two_areas(ui, &seen);
    two_areas(ui, &seen);
    wheel(ui, 1);
    two_areas(ui, &seen);
    EXPECT_EQ(seen.inner_offset.y, 48) << "one notch, one line step";
    EXPECT_EQ(seen.outer_offset.y, 0);
    wheel(ui, 10);
    two_areas(ui, &seen);
    // Ten notches would be 480, but the inner area stops at 60. The outer area gets nothing in
    // that frame.
    EXPECT_EQ(seen.inner_offset.y, 60) << "at its end; the rest of that frame's scroll is not passed on";
    EXPECT_EQ(seen.outer_offset.y, 0);
    wheel(ui, 1);
    two_areas(ui, &seen);
    EXPECT_EQ(seen.outer_offset.y, 48) << "the inner area cannot move further down";
    wheel(ui, -1);
    two_areas(ui, &seen);
    // With the outer at 48, the inner spans 42..102 and stays under the pointer at y 95. One notch
    // up gives 60 − 48.
    EXPECT_EQ(seen.inner_offset.y, 12) << "up: the inner area, now at 42..102, can move";
    EXPECT_EQ(seen.outer_offset.y, 48);
}

// Twelve rows give 360 of content, up to 260 of offset, so neither the drag nor the fling reaches
// the end.
TEST(Scrolling, ATouchpadMovesByPixelsAndFlingsShortlyAfterTheFingersLift) {
    Test_UI ui;
    Seen seen{};
    f64& now = context.clock_override;
    now = 1;
    ui.window.mouse_state.inside = true;
    ui.window.mouse_state.position = {100, 20};
    two_areas(ui, &seen, 12, false);
    two_areas(ui, &seen, 12, false);
    Scroll_Input& scroll = ui.window.mouse_state.scroll;
    for (int i = 0; i < 3; i += 1) {
        now += 1.0 / 60;
        // Five pixels each 1/60 s is the 300 px/s the fling below starts from.
        scroll.pixels.y = 5;
        scroll.source = Scroll_Source::FINGER;
        two_areas(ui, &seen, 12, false);
    }
    EXPECT_FLOAT_EQ(seen.outer_offset.y, 15);
    now += 1.0 / 60;
    // stopped[1] marks the fingers lifting on the vertical axis. The fling starts from this frame.
    scroll.stopped[1] = true;
    scroll.source = Scroll_Source::FINGER;
    two_areas(ui, &seen, 12, false);
    f32 at_lift = seen.outer_offset.y;
    // 120 frames give two seconds, well past the fling's decay.
    for (int i = 0; i < 120; i += 1) {
        now += 1.0 / 60;
        two_areas(ui, &seen, 12, false);
    }
    // 300 px/s decaying over 0.3 s carries on about 90 px.
    EXPECT_GT(seen.outer_offset.y - at_lift, 60);
    EXPECT_LT(seen.outer_offset.y - at_lift, 100);
    f32 settled = seen.outer_offset.y;
    // One more second with no input must leave the offset as it is.
    now += 1;
    two_areas(ui, &seen, 12, false);
    EXPECT_EQ(seen.outer_offset.y, settled) << "the fling has ended";
    // The clock override is set back to NaN, the value frame_request_test also restores.
    now = NaN;
}

// Twelve rows of 30 give up to 260 of offset. The table shows the page keys moving the offset by
// 52 in a 100-high area.
TEST(Scrolling, PageKeysHomeEndAndScrollIntoView) {
    Test_UI ui;
    Seen seen{};
    ui.window.mouse_state.inside = true;
    ui.window.mouse_state.position = {100, 20};
    // The pointer is placed over the area before any key is sent.
    two_areas(ui, &seen, 12, false);
    struct Step {
        Key key;
        f32 offset;
    };
    const Step steps[] = {{Key::PAGE_DOWN, 52}, {Key::PAGE_DOWN, 104}, {Key::PAGE_UP, 52}, {Key::END, 260}, {Key::HOME, 0}};
    for (const Step& step : steps) {
        add_key_event(&ui.window.keyboard_state, {Key_Event::PRESSED, step.key});
        two_areas(ui, &seen, 12, false);
        EXPECT_EQ(seen.outer_offset.y, step.offset);
    }
    // Row 8 is at 240..270: the least move that shows it puts its bottom at the area's bottom.
    ui.frame([&] {
        ELEMENT({.overflow = Overflow::SCROLL_Y, .width = fixed(200), .height = fixed(100),
                 .direction = Direction::VERTICAL},
                "outer") {
            for (s64 i = 0; i < 12; i += 1) {
                ELEMENT({.width = grow(1), .height = fixed(30)}, format("row-%", i)) {
                    if (i == 8) scroll_into_view();
                }
            }
        }
        layout();
    });
    two_areas(ui, &seen, 12, false);
    // 270 − 100 = 170, which puts the row's bottom edge at the area's bottom edge.
    EXPECT_EQ(seen.outer_offset.y, 170);
}

// The area covers y 0..100 with rows 30 high, so (50, 40) is over row 1. Row 4 lies at 120..150,
// outside the clip.
TEST(Scrolling, OnlyTheTopmostElementInsideItsClipsIsUnderThePointer) {
    struct Case {
        const char* name;
        Vector2 pointer;
        s64 row;  // the row expected under the pointer, -1 none
        bool overlay;
    };
    const Case cases[] = {
        {"a row in view", {50, 40}, 1, false},
        {"below the area, where row 4 lies hidden", {50, 130}, -1, false},
        {"under a fixed overlay", {50, 40}, -1, true},
        {"beside the overlay", {150, 40}, 1, true},
    };
    for (const Case& c : cases) {
        Test_UI ui;
        ui.window.mouse_state.inside = true;
        ui.window.mouse_state.position = c.pointer;
        bool inside[6] = {}, overlay_inside = false;
        auto build = [&] {
            ui.frame([&] {
                ELEMENT({.width = fixed(400), .height = fixed(400), .direction = Direction::VERTICAL}, "root") {
                    ELEMENT({.overflow = Overflow::SCROLL_Y, .width = fixed(200), .height = fixed(100),
                             .direction = Direction::VERTICAL},
                            "area") {
                        for (s64 i = 0; i < 6; i += 1) {
                            ELEMENT({.width = grow(1), .height = fixed(30)}, format("row-%", i)) { inside[i] = is_mouse_inside(); }
                        }
                    }
                    if (c.overlay) {
                        // A fixed overlay at (0, 0), 100 wide, drawn after the area and so over
                        // it. It covers x 0..100 of the rows.
                        ELEMENT({.placement = {Placement_Kind::FIXED, {0, 0}}, .width = fixed(100), .height = fixed(100)},
                                "overlay") {
                            overlay_inside = is_mouse_inside();
                        }
                    }
                }
                layout();
            });
        };
        // The first build only records measurements and clips. The second frame's queries use
        // them.
        build();
        build();
        for (s64 i = 0; i < 6; i += 1) EXPECT_EQ(inside[i], i == c.row) << c.name << ", row " << i;
        EXPECT_EQ(overlay_inside, c.overlay && c.pointer.x < 100) << c.name;
    }
}

// Ten rows give 300 of content in a 100-high area, so the thumb shows a third of the track.
TEST(Scrolling, TheThumbShowsOnHoverCoversTheContentAndDragsTheOffset) {
    Test_UI ui;
    Seen seen{};
    f64& now = context.clock_override;
    now = 1;
    Mouse_State& mouse = ui.window.mouse_state;
    mouse.inside = true;
    mouse.position = {100, 20};
    two_areas(ui, &seen, 10, false);
    // The bar is shown only once the area is hovered, which the second frame records.
    two_areas(ui, &seen, 10, false);  // hovered: the bars show from here
    const Node& area = ui.node(0);
    Scroll_Bar bar = scroll_bar(area, *scroll_state_of(area), Direction::VERTICAL);
    ASSERT_TRUE(bar.exists);
    EXPECT_TRUE(scroll_bars_shown(*scroll_state_of(area), now));
    EXPECT_NEAR(bar.thumb.w - bar.thumb.y, 96.0f * 100 / 300, 0.01) << "the track is 96 long, a third shows";
    // The thumb's right edge, 198, lies inside the area's right side at 200.
    EXPECT_EQ(bar.thumb.z, 198);

    Vector2 grip = {(bar.thumb.x + bar.thumb.z) / 2, bar.thumb.y + 5};
    mouse.position = grip;
    two_areas(ui, &seen, 10, false);
    // The grip point lies over row 0, but the thumb sits above it and takes the pointer.
    EXPECT_FALSE(seen.row_inside[0]) << "the thumb covers the row below it";
    mouse_press(&mouse, Mouse_Button::LEFT, grip);
    two_areas(ui, &seen, 10, false);
    // The track is 96 and the thumb 32, so it has 64 to move in. 32 is half of that, which maps to
    // half of the 200 maximum offset, so 100.
    mouse.position.y += 32;  // the thumb's free room is 64: half way
    two_areas(ui, &seen, 10, false);
    // The drag is applied in one frame's layout, so the offset appears in the next frame's
    // scroll_offset.
    two_areas(ui, &seen, 10, false);
    EXPECT_NEAR(seen.outer_offset.y, 100, 0.01);
    mouse_release(&mouse, Mouse_Button::LEFT);
    // After the release, moving the pointer must not move the offset.
    mouse.position.y += 20;
    two_areas(ui, &seen, 10, false);
    two_areas(ui, &seen, 10, false);
    EXPECT_NEAR(seen.outer_offset.y, 100, 0.01) << "released: the pointer no longer drags";
    mouse.inside = false;
    // Five seconds later, with the pointer outside the window, the bars are hidden.
    now += 5;
    two_areas(ui, &seen, 10, false);
    EXPECT_FALSE(scroll_bars_shown(*scroll_state_of(ui.node(0)), now)) << "neither hovered nor scrolled";
    now = NaN;
}

// A style may turn scrolling on and off: the area starts again from the top when it comes back.
TEST(Scrolling, AnElementMayStartAndStopScrolling) {
    // Five rows of 20 give 100 of content in a 50-high area, so 30 is a valid offset.
    Test_UI ui;
    Vector2 offsets[4] = {};
    Overflow overflows[4] = {Overflow::SCROLL_Y, Overflow::SCROLL_Y, Overflow::VISIBLE, Overflow::SCROLL_Y};
    for (int f = 0; f < 4; f += 1) {
        ui.frame([&] {
            ELEMENT({.overflow = overflows[f], .width = fixed(100), .height = fixed(50), .direction = Direction::VERTICAL},
                    "area") {
                offsets[f] = scroll_offset();
                // The offset set in frame 0 appears only in frame 1's scroll_offset.
                if (f == 0) set_scroll_offset({0, 30});
                // The element also asks for a state of its own in every frame, including the one
                // where it does not scroll.
                state<s64>(7);
                for (int i = 0; i < 5; i += 1) ELEMENT({.height = fixed(20)}) {}
            }
            layout();
        });
    }
    // Frame 2 uses VISIBLE, so frame 3 starts again from 0 instead of the 30 it had before.
    EXPECT_EQ(offsets[1].y, 30);
    EXPECT_EQ(offsets[2].y, 0) << "not a scroll area in that frame";
    EXPECT_EQ(offsets[3].y, 0);
}
