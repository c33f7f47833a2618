/*
 * Checks that a seat capabilities event which drops a device lets go of whatever that device held,
 * and leaves the other device alone. Each case builds a fresh Keyboard_Fixture, holds A and left
 * shift with key repeat set up, enters the surface with the pointer and presses a button, then
 * sends the capabilities that remain. Held keys, keyboard focus, repeated text and the mouse's
 * held, inside and released flags are then compared with which devices went away.
 */
#include <gtest/gtest.h>

#include "wayland/keyboard_fixture.h"

using namespace tessary;
using namespace tessary::testing_support;

// A device that goes away sends no releases: what it held is let go by the window, and the
// other device is left as it is.
TEST(Seat, ADeviceThatGoesAwayLeavesNothingHeld) {
    struct Case {
        const char* name;
        Wl_Seat_Capability left;
        bool keyboard_gone, pointer_gone;
    };
    // TOUCH stands for a seat with neither keyboard nor pointer, so that case loses both.
    Case cases[] = {
        {"keyboard gone", Wl_Seat_Capability::POINTER, true, false},
        {"pointer gone", Wl_Seat_Capability::KEYBOARD, false, true},
        {"both gone", Wl_Seat_Capability::TOUCH, true, true},
        {"both still there", Wl_Seat_Capability::POINTER | Wl_Seat_Capability::KEYBOARD, false, false},
    };
    for (const Case& c : cases) {
        Keyboard_Fixture k;
        k.enter();
        k.repeat_info(25, 600);
        // The keys are pressed at clock 0 so that at 2.0 the delay given to repeat_info has long
        // passed, and a key still held would have produced repeated text.
        context.clock_override = 0;
        k.press(KEY_A);
        k.press(KEY_LEFTSHIFT);
        k.deliver(Wl_Pointer_Event_Enter{.serial = 1, .surface = Keyboard_Fixture::SURFACE_ID, .surface_x = 256, .surface_y = 256},
                  Keyboard_Fixture::POINTER_ID);
        k.deliver(Wl_Pointer_Event_Button{.serial = 2, .time = 0, .button = 272, .state = Wl_Pointer_Button_State::PRESSED},
                  Keyboard_Fixture::POINTER_ID);
        k.next_frame();
        Mouse_State& mouse = k.window->mouse_state;
        // Clearing the press edge after the frame leaves only the held state, so released[0] can
        // be true later only because the pointer was removed.
        mouse.pressed[0] = false;

        Wl_Seat_Event_Capabilities capabilities = {.capabilities = c.left};
        update_seat_devices(k.connection, k.window, make_event(3, &capabilities));
        EXPECT_EQ(k.held(KEY_A) == Key::NO_KEY, c.keyboard_gone) << c.name;
        EXPECT_EQ(k.held(KEY_LEFTSHIFT) == Key::NO_KEY, c.keyboard_gone) << c.name;
        EXPECT_EQ(k.window->keyboard_state.inside, !c.keyboard_gone) << c.name;
        context.clock_override = 2.0;
        repeat_keys(k.connection, k.window);
        EXPECT_EQ(k.text().empty(), c.keyboard_gone) << c.name << ": the repeat stops with its keyboard";
        EXPECT_EQ(mouse.held[0], !c.pointer_gone) << c.name;
        EXPECT_EQ(mouse.inside, !c.pointer_gone) << c.name;
        EXPECT_EQ(mouse.released[0], c.pointer_gone) << c.name << ": the release edge, which clicks nothing outside";
    }
}
