/*
 * Checks how a window's Mouse_State follows wl_pointer events passed through
 * Keyboard_Fixture::deliver. Enter, motion and warp set the position from 24.8 fixed-point values,
 * so a raw 256 becomes 1 surface unit. Enter and leave toggle inside only when they name SURFACE.
 * Buttons 272 and up land in the per-index pressed, held, released and press_position arrays. Axis
 * events collect into scroll, applied at wl_pointer.frame from seat version 5 and at once below
 * it, and summed until the UI's next frame.
 */
#include <gtest/gtest.h>

#include "wayland/keyboard_fixture.h"

using namespace tessary;
using namespace tessary::testing_support;

// The window reacts to events that arrive on POINTER and, for enter and leave, name SURFACE; the
// tests use other surface ids to show that events for other surfaces are ignored.
static constexpr u32 SURFACE = Keyboard_Fixture::SURFACE_ID;
static constexpr u32 POINTER = Keyboard_Fixture::POINTER_ID;

TEST(Pointer, FixedPointCoordinatesBecomeSurfaceUnits) {
    struct Case {
        s32 raw;
        f32 units;
    };
    // Each value is divided by 256: 640 gives 2.5, -1 gives -1/256, and 307199 gives
    // 1199.99609375, exact because it is below 2^24. 2147483647 rounds up to 2^31 as a float, and
    // 2^31 over 256 is 8388608.
    Case cases[] = {{640, 2.5f}, {0, 0}, {-1, -0.00390625f}, {256 * 1200 - 1, 1199.99609375f},
                    {0x7FFFFFFF, 8388608.0f}};  // rounded to single precision before scaling
    for (const Case& c : cases) {
        // A fresh fixture per case, so the enter on the next line always finds the pointer outside
        // and gets its position from scratch.
        Keyboard_Fixture k;
        // Enter carries the raw value in x and motion carries it in y, so both paths are held to
        // the same conversion.
        k.deliver(Wl_Pointer_Event_Enter{.serial = 3, .surface = SURFACE, .surface_x = c.raw, .surface_y = 0}, POINTER);
        EXPECT_EQ(k.window->mouse_state.position.x, c.units) << c.raw;
        k.deliver(Wl_Pointer_Event_Motion{.time = 0, .surface_x = 0, .surface_y = c.raw}, POINTER);
        EXPECT_EQ(k.window->mouse_state.position.y, c.units) << c.raw;
    }
}

TEST(Pointer, EnterMoveLeave) {
    Keyboard_Fixture k;
    Mouse_State& m = k.window->mouse_state;
    // Surface 99 is not the fixture's surface, so the enter is ignored and inside stays false.
    k.deliver(Wl_Pointer_Event_Enter{.serial = 9, .surface = 99, .surface_x = 256, .surface_y = 256}, POINTER);
    EXPECT_FALSE(m.inside) << "another surface";
    // 256 and 512 in 24.8 fixed point are 1 and 2 surface units.
    k.deliver(Wl_Pointer_Event_Enter{.serial = 9, .surface = SURFACE, .surface_x = 256, .surface_y = 512}, POINTER);
    EXPECT_TRUE(m.inside);
    EXPECT_EQ(m.serial, 9u);
    EXPECT_EQ(m.position.x, 1);
    EXPECT_EQ(m.position.y, 2);
    // 2560/256 = 10 and 1280/256 = 5.
    k.deliver(Wl_Pointer_Event_Motion{.time = 1, .surface_x = 2560, .surface_y = 1280}, POINTER);
    EXPECT_EQ(m.position.x, 10);
    EXPECT_EQ(m.position.y, 5);
    // 128/256 = 0.5 and 64/256 = 0.25; warp replaces the position just as motion does.
    k.deliver(Wl_Pointer_Event_Warp{.surface_x = 128, .surface_y = 64}, POINTER);
    EXPECT_EQ(m.position.x, 0.5f);
    EXPECT_EQ(m.position.y, 0.25f);
    // Button 272 maps to index 0; the check after the leave shows the leave does not clear it.
    k.deliver(Wl_Pointer_Event_Button{.serial = 10, .time = 2, .button = 272,
                                      .state = Wl_Pointer_Button_State::PRESSED}, POINTER);
    k.deliver(Wl_Pointer_Event_Leave{.serial = 11, .surface = 99}, POINTER);
    EXPECT_TRUE(m.inside) << "another surface";
    k.deliver(Wl_Pointer_Event_Leave{.serial = 11, .surface = SURFACE}, POINTER);
    EXPECT_FALSE(m.inside);
    EXPECT_EQ(m.position.x, 0.5f) << "the position stays";
    EXPECT_TRUE(m.held[0]) << "the buttons stay";
}

TEST(Pointer, Buttons) {
    struct Case {
        u32 button;
        Wl_Pointer_Button_State state;
        s64 index;  // -1: ignored
    };
    // The index is the button minus 272, valid from 272 to 279 (index 7). 280 would be index 8 and
    // 271 would be -1, so both are dropped, as is 0. State 2 is neither RELEASED (0) nor PRESSED
    // (1), so even a valid button is ignored with it.
    Case cases[] = {
        {272, Wl_Pointer_Button_State::PRESSED, 0},  {273, Wl_Pointer_Button_State::PRESSED, 1},
        {274, Wl_Pointer_Button_State::PRESSED, 2},  {279, Wl_Pointer_Button_State::PRESSED, 7},
        {280, Wl_Pointer_Button_State::PRESSED, -1}, {271, Wl_Pointer_Button_State::PRESSED, -1},
        {0, Wl_Pointer_Button_State::PRESSED, -1},   {274, Wl_Pointer_Button_State(2), -1},
    };
    for (const Case& c : cases) {
        Keyboard_Fixture k;
        Mouse_State& m = k.window->mouse_state;
        // 2560/256 = 10 and 5120/256 = 20, the press position checked below.
        k.deliver(Wl_Pointer_Event_Enter{.serial = 1, .surface = SURFACE, .surface_x = 2560, .surface_y = 5120}, POINTER);
        k.deliver(Wl_Pointer_Event_Button{.serial = 2, .time = 0, .button = c.button, .state = c.state}, POINTER);
        // Every index is checked, so a press may set only its own slot, and an ignored button may
        // set none.
        for (s64 i = 0; i < MOUSE_BUTTON_COUNT; i += 1) {
            bool pressed = i == c.index;
            EXPECT_EQ(m.pressed[i], pressed) << c.button << " index " << i;
            EXPECT_EQ(m.held[i], pressed) << c.button << " index " << i;
            if (pressed) {
                EXPECT_EQ(m.press_position[i].x, 10);
                EXPECT_EQ(m.press_position[i].y, 20);
            }
        }
        // Ignored buttons have no slot to release.
        if (c.index < 0) continue;
        // The pointer moves to (1, 1) before the release, so a release that wrote the current
        // position into press_position would show up as x = 1.
        k.deliver(Wl_Pointer_Event_Motion{.time = 1, .surface_x = 256, .surface_y = 256}, POINTER);
        k.deliver(Wl_Pointer_Event_Button{.serial = 3, .time = 2, .button = c.button,
                                          .state = Wl_Pointer_Button_State::RELEASED}, POINTER);
        EXPECT_TRUE(m.released[c.index]);
        EXPECT_FALSE(m.held[c.index]);
        EXPECT_EQ(m.press_position[c.index].x, 10) << "the release does not move the press position";
    }
}

// Axis events count only once their wl_pointer frame ends, added up over the frames before the
// UI's next frame; axis numbers out of range are ignored.
TEST(Pointer, AxisEventsAreGroupedByFrame) {
    // One fixture for the whole test, so the scroll totals carry from one frame to the next, as
    // between two UI frames.
    Keyboard_Fixture k;
    Mouse_State& m = k.window->mouse_state;
    k.deliver(Wl_Pointer_Event_Enter{.serial = 1, .surface = SURFACE, .surface_x = 0, .surface_y = 0}, POINTER);
    // Source 1 is a finger; the check after the frame expects FINGER.
    k.deliver(Wl_Pointer_Event_Axis_Source{.axis_source = 1}, POINTER);
    // Axis 0 is vertical and feeds pixels.y: 3072/256 = 12.
    k.deliver(Wl_Pointer_Event_Axis{.time = 1, .axis = 0, .value = 256 * 12}, POINTER);
    // Axis 1 is horizontal: -128/256 = -0.5 into pixels.x.
    k.deliver(Wl_Pointer_Event_Axis{.time = 1, .axis = 1, .value = -128}, POINTER);
    // Axis 7 is out of range and leaves no trace.
    k.deliver(Wl_Pointer_Event_Axis{.time = 1, .axis = 7, .value = 256}, POINTER);
    EXPECT_EQ(m.scroll.pixels.y, 0) << "not before the frame ends";
    k.deliver(Wl_Pointer_Event_Frame{}, POINTER);
    EXPECT_EQ(m.scroll.pixels.y, 12);
    EXPECT_EQ(m.scroll.pixels.x, -0.5f);
    EXPECT_EQ(m.scroll.source, Scroll_Source::FINGER);
    // A finger scroll brings no notch counts.
    EXPECT_FALSE(m.scroll.has_steps[1]);

    // This second frame adds 3 to the 12 still held, giving 15.
    k.deliver(Wl_Pointer_Event_Axis{.time = 2, .axis = 0, .value = 256 * 3}, POINTER);
    // stopped is indexed x then y, so a stop on axis 0, the vertical one, shows in stopped[1].
    k.deliver(Wl_Pointer_Event_Axis_Stop{.time = 3, .axis = 0}, POINTER);
    k.deliver(Wl_Pointer_Event_Frame{}, POINTER);
    EXPECT_EQ(m.scroll.pixels.y, 15) << "two frames before the UI's next one add up";
    EXPECT_TRUE(m.scroll.stopped[1]);
    EXPECT_FALSE(m.scroll.stopped[0]);

    // Wheels: axis_discrete before version 8, axis_value120 (in 120ths of a notch) from then on.
    k.deliver(Wl_Pointer_Event_Axis_Source{.axis_source = 0}, POINTER);
    // Two notches on the vertical axis go to steps.y.
    k.deliver(Wl_Pointer_Event_Axis_Discrete{.axis = 0, .discrete = 2}, POINTER);
    // -60 in 120ths of a notch is -0.5 of a notch, on the horizontal axis.
    k.deliver(Wl_Pointer_Event_Axis_Value120{.axis = 1, .value120 = -60}, POINTER);
    k.deliver(Wl_Pointer_Event_Frame{}, POINTER);
    EXPECT_EQ(m.scroll.steps.y, 2);
    EXPECT_EQ(m.scroll.steps.x, -0.5f);
    EXPECT_TRUE(m.scroll.has_steps[0] && m.scroll.has_steps[1]);
    EXPECT_EQ(m.scroll.source, Scroll_Source::WHEEL);
}

// A seat below version 5 sends no wl_pointer.frame: each axis event counts at once, as pixels.
TEST(Pointer, AxisEventsStandAloneBeforeSeatVersion5) {
    Keyboard_Fixture k;
    // Set before any event, so every handler below sees version 4.
    k.connection->wl_seat_version = 4;
    Mouse_State& m = k.window->mouse_state;
    k.deliver(Wl_Pointer_Event_Enter{.serial = 1, .surface = SURFACE, .surface_x = 0, .surface_y = 0}, POINTER);
    // 2560/256 = 10, applied without waiting for a frame.
    k.deliver(Wl_Pointer_Event_Axis{.time = 1, .axis = 0, .value = 256 * 10}, POINTER);
    EXPECT_EQ(m.scroll.pixels.y, 10);
    k.deliver(Wl_Pointer_Event_Axis{.time = 2, .axis = 1, .value = -256 * 5}, POINTER);
    // 10 + 10 = 20; the horizontal -1280/256 = -5 goes to x.
    k.deliver(Wl_Pointer_Event_Axis{.time = 3, .axis = 0, .value = 256 * 10}, POINTER);
    EXPECT_EQ(m.scroll.pixels.y, 20) << "events before the UI's next frame add up";
    EXPECT_EQ(m.scroll.pixels.x, -5);
    // time is the last axis event's, not the first's.
    EXPECT_EQ(m.scroll.time, 3u);
    EXPECT_FALSE(m.scroll.has_steps[0] || m.scroll.has_steps[1]);
    // No axis_source event was sent, yet the source reads WHEEL.
    EXPECT_EQ(m.scroll.source, Scroll_Source::WHEEL);
}
