// Frames and the input they see: what begin_frame carries over, and which frame gets an edge.
#include <gtest/gtest.h>

#include "support/ui_context.h"
#include "tessary/render/backend.h"
#include "wayland/keyboard_fixture.h"

using namespace tessary;
using namespace tessary::testing_support;

// Checks that get_measurement finds a key only when the tree of the frame just before drew it.
// Frame 1 draws a and frame 2 draws b, so in frame 3 a is missing and b is found. Frame 3 draws
// first, a and b, so in frame 4 both are found.
TEST(FrameInput, OnlyTheFrameJustDrawnIsFoundByKey) {
    Test_UI ui;
    // The leading element's name differs between the two calls. Each call writes what a and b
    // found into the given flags.
    auto build = [&](const char* name, bool* found_a, bool* found_b) {
        ui.frame([&] {
            ELEMENT({}, name) {}
            ELEMENT({}, "a") { *found_a = get_measurement().found; }
            ELEMENT({}, "b") { *found_b = get_measurement().found; }
        });
    };
    bool a = false, b = false;
    ui.frame([] {
        ELEMENT({}, "a") {}
    });
    ui.frame([] {
        ELEMENT({}, "b") {}
    });
    build("first", &a, &b);
    EXPECT_FALSE(a) << "a was built two frames ago";
    EXPECT_TRUE(b);
    build("second", &a, &b);
    EXPECT_TRUE(a && b) << "both were built again in the previous frame";
}

// The pointer must be inside the window, since is_mouse_held and on_click depend on m.inside.
TEST(FrameInput, AClickIsSeenByOneFrameWhileHeldStays) {
    Test_UI ui;
    Mouse_State& m = ui.window.mouse_state;
    m.inside = true;
    struct Seen {
        bool click, held, pressed;
    };
    auto frame = [&] {
        Seen seen{};
        ui.frame([&] {
            ELEMENT({.width = fixed(100), .height = fixed(100)}, "button") {
                seen = {on_click(Mouse_Button::LEFT), is_mouse_held(Mouse_Button::LEFT), m.pressed[0]};
            }
        });
        return seen;
    };
    // on_click tests the pointer against the measurement from the previous frame, so a click
    // before this frame would find no box.
    frame();  // the button gets its measurement
    mouse_press(&m, Mouse_Button::LEFT, {50, 50});
    mouse_release(&m, Mouse_Button::LEFT);
    // After press, release and press again, pressed, released and held are all set. The frame sees
    // a click and a held button at the same time.
    mouse_press(&m, Mouse_Button::LEFT, {50, 50});  // pressed again before the frame: held
    Seen first = frame();
    EXPECT_TRUE(first.click && first.held && first.pressed);
    // end_frame of the previous frame cleared pressed and released but not held, because no
    // release came after the second press.
    Seen second = frame();
    EXPECT_FALSE(second.click) << "the click belonged to one frame";
    EXPECT_FALSE(second.pressed);
    EXPECT_TRUE(second.held) << "held stays until the release";
}

// begin_frame produces the repeats through the backend's connection, before the components run.
TEST(FrameInput, KeyDownWithAndWithoutRepeats) {
    Test_UI ui;
    // A real backend is needed because begin_frame produces repeats through backend->connection.
    // The fixture sends its keyboard events over that connection into ui.window.
    auto backend = std::make_unique<Wayland_EGL_Backend>();
    ui.tessary.backend = backend.get();
    Keyboard_Fixture k({}, &backend->connection, &ui.window);
    k.enter();
    // The step table fits a 0.6 s delay before the first repeat and 0.04 s between repeats. A
    // frame at 0.7 gets the repeats at 0.64 and 0.68, so its text is "aa".
    k.repeat_info(25, 600);
    struct Seen {
        bool down, down_or_repeat;
        std::string text;
    };
    auto frame_at = [&](f64 now) {
        // Each frame reads this override as its clock, so the loop can set exact times without
        // waiting.
        context.clock_override = now;
        Seen seen{};
        ui.frame([&] {
            seen = {on_key_down(Key::A), on_key_down(Key::A, true),
                    std::string(get_text_input().data, size_t(get_text_input().count))};
        });
        return seen;
    };
    // The press is stamped at time 0, so the repeat delay is counted from 0.
    context.clock_override = 0;
    k.press(KEY_A);
    struct Step {
        f64 now;
        bool down, down_or_repeat;
        const char* text;
    };
    // Only the frame at 0.0 sees the press as down. At 0.3 the delay has not passed. At 0.6 the
    // first repeat counts for down_or_repeat only. At 0.62 no repeat is due yet.
    Step steps[] = {{0.0, true, true, "a"}, {0.3, false, false, ""}, {0.6, false, true, "a"},
                    {0.62, false, false, ""}, {0.7, false, true, "aa"}};
    for (const Step& s : steps) {
        Seen seen = frame_at(s.now);
        EXPECT_EQ(seen.down, s.down) << "at " << s.now;
        EXPECT_EQ(seen.down_or_repeat, s.down_or_repeat) << "at " << s.now;
        EXPECT_EQ(seen.text, s.text) << "at " << s.now;
    }
    k.release(KEY_A);
    // After the release, no repeat is produced even at 5.0, long past the delay.
    EXPECT_FALSE(frame_at(5.0).down_or_repeat) << "released: no more repeats";
}
