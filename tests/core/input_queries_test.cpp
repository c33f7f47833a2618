/*
 * Tests the query functions a component calls to ask about pointer, keyboard and window input.
 * Pointer queries compare the window's mouse state with the measurements the previous frame left,
 * so an element needs one drawn frame before it can be hovered or clicked. two_boxes and the
 * overlay test build that tree. Keyboard and viewport queries read the window directly and also
 * work outside a frame.
 */
#include <gtest/gtest.h>

#include "support/ui_context.h"

using namespace tessary;
using namespace tessary::testing_support;

// What is_mouse_inside, on_mouse_up and on_click answered for one box in one frame.
struct Seen {
    bool inside, up, click;
};

// Two 100 × 100 boxes side by side: A at x 0..100, B at x 100..200.
static void two_boxes(Test_UI& ui, Seen* a, Seen* b) {
    ui.frame([&] {
        ELEMENT({}, "row") {
            Seen* seen[2] = {a, b};
            for (int i = 0; i < 2; i += 1) {
                ELEMENT({.width = fixed(100), .height = fixed(100)}, format("box-%", i)) {
                    // Positions are set by hand because this helper never calls layout.
                    get_node()->position = {f32(i) * 100, 0};
                    *seen[i] = {is_mouse_inside(), on_mouse_up(Mouse_Button::LEFT), on_click(Mouse_Button::LEFT)};
                }
            }
        }
    });
}

// The press and release at (50, 50) happen before any frame, so the first frame has no measurement
// for box A. The second frame has one, but the release was already cleared.
TEST(InputQueries, NothingIsHoveredOrClickedInAnElementsFirstFrame) {
    Test_UI ui;
    Mouse_State& m = ui.window.mouse_state;
    m.inside = true;
    mouse_press(&m, Mouse_Button::LEFT, {50, 50});
    mouse_release(&m, Mouse_Button::LEFT);
    Seen a{}, b{};
    two_boxes(ui, &a, &b);
    EXPECT_FALSE(a.inside || a.up || a.click);
    two_boxes(ui, &a, &b);
    EXPECT_TRUE(a.inside);
    EXPECT_FALSE(a.up) << "the release belonged to the first frame only";
}

TEST(InputQueries, PointerCases) {
    struct Case {
        const char* name;
        bool pointer_in_window;
        Vector2 press, release;
        Seen a, b;
        Vector2 then = UNSET_VECTOR2;  // where the pointer goes after the release, before the frame
        bool leaves = false;           // ... or it leaves the window
    };
    // Edges are inclusive, so x 100 lies in both A and B. up follows the release position and
    // click needs the press and the release in the same box. inside follows the final position, so
    // a click can be reported on A while only B is hovered, or while the pointer is outside the
    // window.
    Case cases[] = {
        {"click inside A", true, {50, 50}, {60, 60}, {true, true, true}, {false, false, false}},
        {"right and bottom edges are inside", true, {100, 100}, {100, 100}, {true, true, true}, {true, true, true}},
        {"press on A, release on B", true, {50, 50}, {150, 50}, {false, false, false}, {true, true, false}},
        {"pointer outside the window", false, {50, 50}, {50, 50}, {false, false, false}, {false, false, false}},
        {"click on A, then the pointer moves on to B", true, {50, 50}, {60, 60}, {false, true, true}, {true, false, false},
         {150, 50}},
        {"click on A, then the pointer leaves the window", true, {50, 50}, {60, 60}, {false, true, true},
         {false, false, false}, UNSET_VECTOR2, true},
    };
    for (const Case& c : cases) {
        Test_UI ui;
        Seen a{}, b{};
        // This frame only records measurements. The input is set up afterwards, so the next frame
        // is the one that sees it.
        two_boxes(ui, &a, &b);  // first frame: measurements appear
        Mouse_State& m = ui.window.mouse_state;
        m.inside = c.pointer_in_window;
        mouse_press(&m, Mouse_Button::LEFT, c.press);
        m.position = c.release;
        mouse_release(&m, Mouse_Button::LEFT);
        if (c.then.x == c.then.x) m.position = c.then;
        if (c.leaves) m.inside = false;
        // The flags must all be set at once for the following frame to see a complete click.
        EXPECT_TRUE(m.pressed[0] && m.released[0] && !m.held[0]) << "press and release between two frames";
        two_boxes(ui, &a, &b);
        EXPECT_EQ(a.inside, c.a.inside) << c.name;
        EXPECT_EQ(a.up, c.a.up) << c.name;
        EXPECT_EQ(a.click, c.a.click) << c.name;
        EXPECT_EQ(b.inside, c.b.inside) << c.name;
        EXPECT_EQ(b.up, c.b.up) << c.name;
        EXPECT_EQ(b.click, c.b.click) << c.name;
    }
}

// is_mouse_held reads the window's state, so it can be called outside a frame. It answers true
// only while m.inside is set.
TEST(InputQueries, HeldNeedsThePointerOverTheWindow) {
    Test_UI ui;
    Mouse_State& m = ui.window.mouse_state;
    mouse_press(&m, Mouse_Button::LEFT, {1, 1});
    m.inside = true;
    EXPECT_TRUE(is_mouse_held(Mouse_Button::LEFT));
    m.inside = false;
    EXPECT_FALSE(is_mouse_held(Mouse_Button::LEFT));
}

// Events are queued without a frame, and the queries read the queue as it stands. A repeat counts
// only when the second argument is true.
TEST(InputQueries, KeyDownCountsPressesAndOptionallyRepeats) {
    Test_UI ui;
    Keyboard_State& k = ui.window.keyboard_state;
    add_key_event(&k, {Key_Event::RELEASED, Key::ENTER});
    add_key_event(&k, {Key_Event::REPEATED, Key::BACKSPACE});
    add_key_event(&k, {Key_Event::PRESSED, Key::TAB});
    EXPECT_FALSE(on_key_down(Key::ENTER, true)) << "releases never count";
    EXPECT_FALSE(on_key_down(Key::BACKSPACE));
    EXPECT_TRUE(on_key_down(Key::BACKSPACE, true));
    EXPECT_TRUE(on_key_down(Key::TAB));
    EXPECT_EQ(get_text_input().count, 0);
    append_text("hi", &ui.window.text, ui.window.text_buffer, TEXT_BUFFER_SIZE);
    EXPECT_EQ(get_text_input(), String("hi"));
}

// The window reports its size in pixels, 2400 × 1440. With the scale of 2.0 that gives a viewport
// of 1200 × 720.
TEST(InputQueries, ViewportSizeIsTheLogicalSize) {
    Test_UI ui(1200, 720, 2.0);
    ui.window.width = 2400;
    ui.window.height = 1440;
    Vector2 size = get_viewport_size();
    EXPECT_EQ(size.x, 1200);
    EXPECT_EQ(size.y, 720);
}

// An element without a key has no measurement from a previous frame, so on_click is false even
// with a release and the pointer inside.
TEST(InputQueries, NoMeasurementMeansNoClick) {
    Test_UI ui;
    ui.window.mouse_state.inside = true;
    mouse_release(&ui.window.mouse_state, Mouse_Button::LEFT);
    bool clicked = true;
    ui.frame([&] {
        ELEMENT() { clicked = on_click(Mouse_Button::LEFT); }
    });
    EXPECT_FALSE(clicked);
}

// Both boxes sit at (0, 0), so the second covers the first. A release at (50, 50) belongs only to
// the top box, even after the pointer has moved away.
TEST(InputQueries, AReleaseTheOverlayCoveredStaysCoveredAfterThePointerMovesOn) {
    Test_UI ui;
    Seen under{}, over{};
    auto frame = [&] {
        ui.frame([&] {
            ELEMENT({.width = fixed(400), .height = fixed(400)}, "page") {
                Seen* seen[2] = {&under, &over};
                for (int i = 0; i < 2; i += 1) {
                    ELEMENT({.width = fixed(100), .height = fixed(100)}, format("box-%", i)) {
                        get_node()->position = {0, 0};  // the second is drawn over the first
                        *seen[i] = {is_mouse_inside(), on_mouse_up(Mouse_Button::LEFT), on_click(Mouse_Button::LEFT)};
                    }
                }
            }
        });
    };
    frame();
    // Two frames first: the pointer path needs a tree that has already been drawn.
    frame();  // the pointer path needs a drawn tree
    Mouse_State& m = ui.window.mouse_state;
    m.inside = true;
    mouse_press(&m, Mouse_Button::LEFT, {50, 50});
    mouse_release(&m, Mouse_Button::LEFT);
    // After the release the pointer moves to (300, 300), inside the page but outside both boxes.
    // This tests that up and click follow the release position, not the current one.
    m.position = {300, 300};
    frame();
    EXPECT_TRUE(over.up && over.click);
    EXPECT_FALSE(under.up || under.click) << "the overlay covered the box where the button went up";
    EXPECT_FALSE(over.inside || under.inside);
}
