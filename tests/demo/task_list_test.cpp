#include "demo_fixture.h"

using namespace demo;

TEST(TaskList, TypingKeepsFortyBytesAndEnterAddsTheTask) {
    Demo& d = fresh_demo();
    d.frame();
    d.type(std::string(45, 'x'));
    d.frame();
    EXPECT_NE(d.find_text(std::string(40, 'x')), -1);
    d.press_key(Key::BACKSPACE);
    d.type("\t\n");  // control bytes never enter the input
    d.frame();
    EXPECT_NE(d.find_text(std::string(39, 'x')), -1);
    d.press_key(Key::ENTER);
    d.frame();
    EXPECT_NE(d.find_text("type a task and press enter"), -1);
    EXPECT_NE(d.find_text(std::string(39, 'x')), -1) << "now a task row";
    EXPECT_NE(d.find_text("0 of 5 done"), -1);
}

TEST(TaskList, BackspaceRemovesOneBytePerFrameWithRepeats) {
    Demo& d = fresh_demo();
    d.frame();
    d.type("abc");
    d.frame();
    add_key_event(&d.ui.window.keyboard_state, {Key_Event::PRESSED, Key::BACKSPACE});
    add_key_event(&d.ui.window.keyboard_state, {Key_Event::REPEATED, Key::BACKSPACE});
    d.frame();
    EXPECT_NE(d.find_text("ab"), -1);
    add_key_event(&d.ui.window.keyboard_state, {Key_Event::REPEATED, Key::BACKSPACE});
    d.frame();
    EXPECT_NE(d.find_text("a"), -1);
}

TEST(TaskList, LeftClickCompletesRightClickRemovesExactlyThatRow) {
    Demo& d = fresh_demo();
    d.frame();
    d.frame();
    d.click(d.centre(d.find_text("record a demo")));
    d.frame();
    EXPECT_NE(d.find_text("0 of 4 done"), -1) << "the counter follows one frame later";
    d.frame();
    EXPECT_NE(d.find_text("1 of 4 done"), -1);
    s64 done_text = d.find_text("record a demo");
    EXPECT_FLOAT_EQ(d.node(done_text).style.color.x, palette::muted.x);

    d.click(d.centre(d.find_text("C bindings")), Mouse_Button::RIGHT);
    d.frame();
    d.frame();
    EXPECT_EQ(d.find_text("C bindings"), -1);
    s64 first = d.find_text("write log entry 004"), second = d.find_text("record a demo"),
        third = d.find_text("take over the world or nothing");
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(d.find_text("1 of 3 done"), -1);

    for (const char* name : {"write log entry 004", "record a demo", "take over the world or nothing"}) {
        d.click(d.centre(d.find_text(name)), Mouse_Button::RIGHT);
        d.frame();
        d.frame();
    }
    EXPECT_NE(d.find_text("0 of 0 done"), -1);
    EXPECT_NE(d.find_text("type a task and press enter"), -1);
}

TEST(FrameMonitor, MillisecondsKeepTwoDecimalsWithoutTrailingZeros) {
    struct Case {
        f64 value;
        const char* text;
    };
    Flat_Pool pool;
    Push_Allocator scope(flat_pool_allocator(&pool));
    for (Case c : {Case{16.70, "16.7"}, Case{16.666, "16.67"}, Case{16.0, "16"}, Case{0.0, "0"}, Case{6.944, "6.94"},
                   Case{100.5, "100.5"}}) {
        String s = format_milliseconds(c.value);
        EXPECT_EQ(std::string(s.data, size_t(s.count)), c.text);
    }
}

TEST(FrameMonitor, ShowsAveragesOverHalfASecond) {
    Demo& d = fresh_demo();
    d.frame(0.25);
    d.run(1.0, 1.0 / 50);
    EXPECT_EQ(d.text_starting("FPS"), "FPS:");
    // 50 frames a second over half-second windows; truncation may show 49 after rounding error.
    EXPECT_TRUE(d.find_text("50") != -1 || d.find_text("49") != -1);
    EXPECT_NE(d.find_text("20 ms"), -1);
}
