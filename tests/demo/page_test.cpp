/*
 * Drives the demo page through its fixture. Each test takes a fresh demo, advances it with frame()
 * and run(), and feeds it clicks, raw mouse presses and keys. It then reads back the 64 switch
 * states, text nodes found by their content, and their colours. Most tests run a frame or two
 * before interacting, so the node tree they query or click into exists. run() advances simulated
 * seconds, so waves, fades and the once-a-second shuffle are checked at exact moments.
 */
#include "demo_fixture.h"

using namespace demo;

TEST(Page, FirstFrameShowsEverythingOffWithFourTasks) {
    Demo& d = fresh_demo();
    d.frame();
    std::vector<bool> on = d.switches_on();
    // There are sixty-four switches, and every one is off before any input.
    ASSERT_EQ(on.size(), 64u);
    for (bool o : on) EXPECT_FALSE(o);
    EXPECT_NE(d.find_text("shuffle every second"), -1);
    EXPECT_NE(d.find_text("write log entry 004"), -1);
    EXPECT_NE(d.find_text("take over the world or nothing"), -1);
    EXPECT_NE(d.find_text("0 of 4 done"), -1);
    s64 hint = d.find_text("click one, or press TAB to flip all of them");
    ASSERT_NE(hint, -1);
    // No fade has started yet, so the hint's colour equals muted exactly.
    EXPECT_FLOAT_EQ(d.node(hint).style.color.x, palette::muted.x);
    // The page, the first element, fills the window.
    s64 page = 0;
    while (d.node(page).kind != Kind::ELEMENT) page += 1;
    EXPECT_FLOAT_EQ(d.node(page).size.x, 1200);
    EXPECT_FLOAT_EQ(d.node(page).size.y, 720);
}

TEST(Page, AClickOnASwitchTurnsItsTrackGoldOnceSettled) {
    Demo& d = fresh_demo();
    d.frame();
    d.frame();
    std::vector<const Node*> tracks = d.tracks();
    // Index 9 is row 1, column 1 of the eight-wide grid the wave test uses. An offset of 20 by 10
    // from the track's top-left corner lands inside it.
    const Node* track = tracks[9];
    d.click({track->position.x + 20, track->position.y + 10});
    // Half a second lets the switch finish settling before its state is read.
    d.run(0.5);
    std::vector<bool> on = d.switches_on();
    for (s64 i = 0; i < 64; i += 1) EXPECT_EQ(on[size_t(i)], i == 9) << i;
}

TEST(Page, PressingOnOneSwitchAndReleasingOnAnotherTogglesNeither) {
    Demo& d = fresh_demo();
    d.frame();
    d.frame();
    std::vector<const Node*> tracks = d.tracks();
    Mouse_State& mouse = d.ui.window.mouse_state;
    // Marks the pointer as inside the window so the raw press and release count as input. The
    // press lands on switch 0 and the release on switch 1, and a toggle needs both on one switch.
    mouse.inside = true;
    mouse_press(&mouse, Mouse_Button::LEFT, {tracks[0]->position.x + 5, tracks[0]->position.y + 5});
    mouse.position = {tracks[1]->position.x + 5, tracks[1]->position.y + 5};
    mouse_release(&mouse, Mouse_Button::LEFT);
    d.run(0.5);
    std::vector<bool> on = d.switches_on();
    for (s64 i = 0; i < 64; i += 1) EXPECT_FALSE(on[size_t(i)]) << i;
}

TEST(Page, TabTurnsTheHintGoldAndFlipsEverySwitchWithinHalfASecond) {
    Demo& d = fresh_demo();
    d.frame();
    d.press_key(Key::TAB);
    d.frame();
    s64 hint = d.find_text("click one, or press TAB to flip all of them");
    EXPECT_NEAR(d.node(hint).style.color.x, palette::gold.x, 0.01f) << "gold in the TAB frame";
    d.run(0.5);
    for (bool on : d.switches_on()) EXPECT_TRUE(on);
    // Half a second after the press, the hint's colour still lies 0.483 of the way from muted to
    // gold, within 0.02.
    EXPECT_NEAR(d.node(d.find_text("click one, or press TAB to flip all of them")).style.color.x,
                palette::muted.x + (palette::gold.x - palette::muted.x) * 0.483f, 0.02f)
        << "fading linearly back to muted";
}

TEST(Page, ASecondTabWithinTheWaveRestartsItAndNoSwitchFlipsTwiceForOnePress) {
    Demo& d = fresh_demo();
    d.frame();
    d.press_key(Key::TAB);
    d.frame();
    d.run(0.2);  // 0.217 s after the press: switches with (row + column) × 0.03 ≤ 0.217 have flipped
    d.press_key(Key::TAB);
    d.frame();
    d.run(0.8);
    std::vector<bool> on = d.switches_on();
    for (s64 i = 0; i < 64; i += 1) {
        // 0.03 × 7 = 0.21 ≤ 0.217, but 0.03 × 8 = 0.24. So switches with row + column ≤ 7 were
        // flipped by the first wave and again by the restarted one, and end off. For example, i =
        // 9 (1 + 1) ends off, while i = 63 (7 + 7) was flipped once and ends on.
        bool flipped_by_both = i / 8 + i % 8 <= 7;
        EXPECT_EQ(on[size_t(i)], !flipped_by_both) << i;
    }
}

TEST(Page, ShuffleFlipsTheSameThirtyOneSwitchesFirstAndKeepsASecondRhythm) {
    Demo& d = fresh_demo();
    d.frame();
    d.frame();
    s64 toggle = d.find_text("shuffle every second");
    d.click(d.centre(toggle));
    d.frame();
    // The label changes in the same frame as the click, before any shuffle has run.
    EXPECT_NE(d.find_text("stop"), -1) << "the label changes in the frame of the click";
    d.run(1.5);
    std::vector<bool> first = d.switches_on();
    // The first shuffle, at one second, must leave exactly these 31 of the 64 switches on, which
    // pins the generator's output.
    const s64 expected[] = {0,  1,  2,  4,  9,  10, 12, 13, 14, 15, 18, 20, 21, 22, 31, 33,
                            34, 35, 36, 37, 38, 41, 46, 49, 54, 55, 56, 58, 60, 62, 63};
    std::vector<bool> want(64, false);
    for (s64 i : expected) want[size_t(i)] = true;
    EXPECT_EQ(first, want);
    d.run(1.0);
    EXPECT_NE(d.switches_on(), first) << "a second shuffle at two seconds";
    // Switched off, nothing moves; switched on again, the next shuffle waits a full second.
    d.click(d.centre(d.find_text("stop")));
    d.frame();
    d.run(1.5);
    std::vector<bool> stopped = d.switches_on();
    d.click(d.centre(d.find_text("shuffle every second")));
    d.frame();
    // Switching on again counts a full second from the click: at 0.9 s nothing has changed, and by
    // 1.5 s a shuffle has run.
    d.run(0.9);
    EXPECT_EQ(d.switches_on(), stopped);
    d.run(0.6);
    EXPECT_NE(d.switches_on(), stopped);
}

TEST(Page, ShufflingForTwoAndAHalfSecondsShufflesExactlyTwice) {
    Demo& d = fresh_demo();
    d.frame();
    d.frame();
    d.click(d.centre(d.find_text("shuffle every second")));
    d.frame();
    d.run(2.5);
    // Two shuffles have used 128 draws of the generator; the next draw is the 129th.
    Random_State reference;
    // Each shuffle takes one draw per switch, 64 in all. So a default Random_State advanced 128
    // times must match the context's generator, which also shows nothing else drew from it.
    for (int i = 0; i < 128; i += 1) random_next(&reference);
    EXPECT_EQ(context.random.low, reference.low);
    EXPECT_EQ(context.random.high, reference.high);
}
