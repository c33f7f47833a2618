/*
 * Checks what begin_frame and end_frame do to shared context state. begin_frame turns the last
 * node tree into measurements, flips the state buffers and empties the tree. end_frame empties one
 * frame's events, text and edges but keeps held keys and buttons.
 */
#include <gtest/gtest.h>

#include "support/ui_context.h"

using namespace tessary;
using namespace tessary::testing_support;

TEST(Frame, BeginFrameCarriesTheTreeIntoMeasurementsAndFlipsState) {
    Test_UI ui;
    ui.frame([] {
        ELEMENT({.width = fixed(10)}, "old") {}
    });
    ui.frame([] {
        ELEMENT({.width = fixed(20)}, "new") {}
    });
    s64 state_before = ui.tessary.state_current;
    s64 frame_before = ui.tessary.frame;
    // Called outside ui.frame so the fields can be checked between begin_frame and the end_frame
    // below.
    begin_frame();
    EXPECT_EQ(ui.tessary.frame, frame_before + 1);
    EXPECT_EQ(ui.tessary.state_current, 1 - state_before);
    EXPECT_EQ(ui.tessary.state_used, 0);
    EXPECT_EQ(ui.tessary.node_tree.count, 0);
    // Only "new", drawn in the last frame, becomes a measurement. "old" is gone, and the key is
    // the FNV-1a hash of the name.
    ASSERT_EQ(ui.tessary.measurements.count, 1);
    EXPECT_EQ(ui.tessary.measurements[0].key, fnv1a("new", 3));
    EXPECT_EQ(ui.tessary.measurements[0].size.x, 20);
    end_frame();
}

TEST(Frame, EndFrameClearsOneFramesInputAndKeepsWhatIsHeld) {
    Test_UI ui;
    Wayland_EGL_Window& w = ui.window;
    add_key_event(&w.keyboard_state, {Key_Event::PRESSED, Key::A});
    append_text("a", &w.text, w.text_buffer, TEXT_BUFFER_SIZE);
    mouse_press(&w.mouse_state, Mouse_Button::LEFT, {3, 4});
    mouse_release(&w.mouse_state, Mouse_Button::RIGHT);
    // A held key is set by hand, because add_key_event only records the event.
    w.keyboard_state.held[38] = Key::A;
    ui.frame([] {});
    EXPECT_EQ(w.keyboard_state.events.count, 0);
    EXPECT_EQ(w.text.count, 0);
    EXPECT_FALSE(w.mouse_state.pressed[0]);
    EXPECT_FALSE(w.mouse_state.released[1]);
    EXPECT_TRUE(w.mouse_state.held[0]);
    EXPECT_EQ(w.mouse_state.press_position[0].x, 3);
    EXPECT_EQ(w.keyboard_state.held[38], Key::A);
}
