/*
 * Tests the key-repeat schedule that repeat_keys runs from the global clock override, using
 * Keyboard_Fixture. Every step starts a new frame, sets the time and runs the repeat step. It then
 * checks how many repeat events and how many typed letters came out. The cases cover the delay and
 * rate timing, which presses start or stop a repeat, the per-frame event cap after a long gap, and
 * a rate set back to zero.
 */
#include <gtest/gtest.h>

#include "wayland/keyboard_fixture.h"

using namespace tessary;
using namespace tessary::testing_support;

static constexpr Key_Event::Kind P = Key_Event::PRESSED;
static constexpr Key_Event::Kind REP = Key_Event::REPEATED;

// Runs the repeat step at time `now` and returns the repeats it added.
static size_t repeats_at(Keyboard_Fixture& k, f64 now) {
    // Clears the frame first, so events() afterwards holds only what this repeat step added.
    k.next_frame();
    // repeat_keys reads the time from the override, so the time must be set before the call.
    context.clock_override = now;
    repeat_keys(k.connection, k.window);
    return k.events().size();
}

TEST(KeyRepeat, Rate25Delay600) {
    Keyboard_Fixture k;
    k.enter();
    k.repeat_info(25, 600);
    // Pressing at time 0 makes the 600 ms delay end at 0.6.
    context.clock_override = 0;
    k.press(KEY_A);
    EXPECT_EQ(k.events(), (std::vector<Typed_Event>{{P, Key::A}}));
    struct Step {
        f64 now;
        size_t repeats;
    };
    // 1/25 is taken in single precision: the repeats fall just before each 0.04 s mark.
    Step steps[] = {{0.0, 0}, {0.599, 0}, {0.6, 1}, {0.61, 0}, {0.639, 0}, {0.64, 1},
                    {0.68, 1}, {0.799, 2}, {0.8, 1}, {0.8, 0},  {0.92, 3}};
    // Traced from the press at 0: first repeat at 0.6, then one every 0.04. At 0.799 the repeats
    // due near 0.72 and 0.76 arrive together. The mark near 0.8 falls due at 0.8 itself, and 0.84
    // to 0.92 give three.
    for (const Step& s : steps) {
        EXPECT_EQ(repeats_at(k, s.now), s.repeats) << "at " << s.now;
        // next_frame empties the text too, so each frame shows exactly as many letters as repeats.
        EXPECT_EQ(k.text(), std::string(s.repeats, 'a')) << "each repeat types the letter again";
        for (const Typed_Event& e : k.events()) EXPECT_EQ(e, (Typed_Event{REP, Key::A}));
    }
}

TEST(KeyRepeat, WhatStartsAndStopsARepeat) {
    struct Case {
        const char* name;
        s32 rate;
        u32 first, second;  // pressed in this order at time 0
        u32 released;       // released right after, 0 for none
        Key repeating;      // NO_KEY: no repeat at 1 s
    };
    Case cases[] = {
        {"a letter repeats", 25, KEY_A, 0, 0, Key::A},
        {"rate 0 means no repeat", 0, KEY_A, 0, 0, Key::NO_KEY},
        {"modifiers do not repeat", 25, KEY_LEFTSHIFT, 0, 0, Key::NO_KEY},
        {"a second repeating key takes over", 25, KEY_A, KEY_B, 0, Key::B},
        {"a key that does not repeat leaves the repeat running", 25, KEY_A, KEY_LEFTCTRL, 0, Key::A},
        {"releasing the key stops it", 25, KEY_A, 0, KEY_A, Key::NO_KEY},
        {"releasing another key does not", 25, KEY_A, KEY_B, KEY_A, Key::B},
    };
    for (const Case& c : cases) {
        Keyboard_Fixture k;
        k.enter();
        k.repeat_info(c.rate, 600);
        context.clock_override = 0;
        k.press(c.first);
        // A zero code means that step is skipped. No evdev key used here is 0.
        if (c.second) k.press(c.second);
        if (c.released) k.release(c.released);
        // 0.6 is exactly the delay, so a key that repeats gives exactly one repeat event.
        repeats_at(k, 0.6);
        if (c.repeating == Key::NO_KEY) {
            EXPECT_TRUE(k.events().empty()) << c.name;
        } else {
            EXPECT_EQ(k.events(), (std::vector<Typed_Event>{{REP, c.repeating}})) << c.name;
        }
    }
}

TEST(KeyRepeat, AfterALongPauseOneFrameGetsWhatFitsAndTheBacklogIsDropped) {
    Keyboard_Fixture k;
    k.enter();
    k.repeat_info(25, 600);
    context.clock_override = 0;
    k.press(KEY_A);
    testing::internal::CaptureStderr();
    // A thousand seconds of backlog would be tens of thousands of repeats. Only
    // KEY_EVENTS_PER_FRAME of them land in the frame.
    EXPECT_EQ(repeats_at(k, 1000.0), size_t(KEY_EVENTS_PER_FRAME));
    EXPECT_EQ(k.text(), std::string(KEY_EVENTS_PER_FRAME, 'a'));
    // The schedule restarts from the current time instead of catching up, so the next repeat is at
    // most one 0.04 s period away.
    f64 next = k.window->keyboard_state.next_repeat;
    EXPECT_GT(next, 1000.0);
    EXPECT_LE(next, 1000.04);
    EXPECT_EQ(repeats_at(k, 1000.0), 0u) << "nothing piled up behind the frame";
    EXPECT_EQ(repeats_at(k, next), 1u) << "the schedule goes on";

    // Events already in the frame leave less room.
    k.next_frame();
    // These presses go straight into the event list and type no text. With 6 repeats they make
    // KEY_EVENTS_PER_FRAME events, which is why only six letters appear.
    for (int i = 0; i < 90; i += 1) add_key_event(&k.window->keyboard_state, {P, Key::B});
    context.clock_override = 2000.0;
    repeat_keys(k.connection, k.window);
    EXPECT_EQ(k.events().size(), size_t(KEY_EVENTS_PER_FRAME));
    EXPECT_EQ(k.text(), std::string(6, 'a'));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "skipping the backlog is not an error";
    EXPECT_EQ(repeats_at(k, 2000.0), 0u);
}

TEST(KeyRepeat, ARateTakenBackToZeroEndsTheRepeat) {
    Keyboard_Fixture k;
    k.enter();
    k.repeat_info(25, 600);
    context.clock_override = 0;
    k.press(KEY_A);
    // A second repeat_info with rate 0 while A is still held must clear the running repeat, not
    // just block new ones.
    k.repeat_info(0, 600);
    EXPECT_EQ(repeats_at(k, 10.0), 0u);
    EXPECT_EQ(k.window->keyboard_state.repeating_key_code, 0u);
}
