/*
 * Checks the task list and the frame monitor through the demo fixture. It covers typing into the
 * input and its 40-byte limit kept at whole UTF-8 characters, along with Backspace, Enter, left
 * and right clicks on task rows, and the done counter. The direct calls to task() and
 * format_milliseconds run under a Push_Allocator scope over a Flat_Pool. Every demo test starts
 * from fresh_demo() and advances with frame() or run() before reading text back with find_text.
 */
#include "demo_fixture.h"

using namespace demo;

TEST(TaskList, TypingKeepsFortyBytesAndEnterAddsTheTask) {
    Demo& d = fresh_demo();
    d.frame();
    d.type(std::string(45, 'x'));
    d.frame();
    // Of the 45 typed bytes, only the first 40 stay in the input.
    EXPECT_NE(d.find_text(std::string(40, 'x')), -1);
    d.press_key(Key::BACKSPACE);
    d.type("\t\n");  // control bytes never enter the input
    d.frame();
    EXPECT_NE(d.find_text(std::string(39, 'x')), -1);
    d.press_key(Key::ENTER);
    d.frame();
    // Enter empties the input back to its placeholder and adds a fifth task, so the counter moves
    // from 4 to 5.
    EXPECT_NE(d.find_text("type a task and press enter"), -1);
    EXPECT_NE(d.find_text(std::string(39, 'x')), -1) << "now a task row";
    EXPECT_NE(d.find_text("0 of 5 done"), -1);
}

TEST(TaskList, BackspaceRemovesOneCharacterPerFrameWithRepeats) {
    Demo& d = fresh_demo();
    d.frame();
    d.type("abc");
    d.frame();
    // A PRESSED and a REPEATED queued for one frame still remove only a single character. The next
    // frame's lone REPEATED removes another.
    add_key_event(&d.ui.window.keyboard_state, {Key_Event::PRESSED, Key::BACKSPACE});
    add_key_event(&d.ui.window.keyboard_state, {Key_Event::REPEATED, Key::BACKSPACE});
    d.frame();
    EXPECT_NE(d.find_text("ab"), -1);
    add_key_event(&d.ui.window.keyboard_state, {Key_Event::REPEATED, Key::BACKSPACE});
    d.frame();
    EXPECT_NE(d.find_text("a"), -1);
}

// The input holds whole characters: typed text that is not UTF-8 or would cross the 40-byte
// limit inside a character leaves nothing broken, and Backspace takes one character with all
// its bytes. Enter makes the input a task, so the row shows exactly what the input held.
TEST(TaskList, TheInputHoldsWholeCharacters) {
    // Each case types bytes, presses Backspace a number of times, then Enter, and expects the new
    // task row to show exactly the text that remained.
    struct Case {
        const char* name;
        std::string typed;
        int backspaces;
        std::string task;
    };
    const std::string x38(38, 'x'), x39(39, 'x');
    // With a 40-byte limit, 39 + 2 = 41, so the two-byte character is dropped. 38 + 3 = 41 drops
    // the three-byte one, yet 38 + 2 = 40 still fits. Fourteen three-byte characters fill 13 × 3 =
    // 39 bytes, the fourteenth is dropped, and one Backspace leaves twelve.
    Case cases[] = {
        {"two-byte character", "a\xc3\xa4", 1, "a"},
        {"three-byte character", "a\xe2\x82\xac", 1, "a"},
        {"four-byte character", "a\xf0\x9f\x99\x82", 1, "a"},
        {"one character per backspace", "\xc3\xa4\xe2\x82\xac\xf0\x9f\x99\x82", 2, "\xc3\xa4"},
        {"a character past the limit is dropped whole", x39 + "\xc3\xa4", 0, x39},
        {"a smaller one still fits", x38 + "\xe2\x82\xac" + "\xc3\xa4", 0, x38 + "\xc3\xa4"},
        {"malformed bytes are skipped", "a\x80\xc3" "b\xe2\x82\xed\xa0\x80\xc0\xaf" "c\xf5\x80\x80\x80", 0, "abc"},
        {"backspace after a full input of three-byte characters", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"
                                                                  "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"
                                                                  "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"
                                                                  "\xe2\x82\xac\xe2\x82\xac",
         1, "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"
            "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},
    };
    for (const Case& c : cases) {
        Demo& d = fresh_demo();
        d.frame();
        d.type(c.typed);
        d.frame();
        for (int i = 0; i < c.backspaces; i += 1) {
            d.press_key(Key::BACKSPACE);
            d.frame();
        }
        d.press_key(Key::ENTER);
        d.frame();
        d.frame();
        EXPECT_NE(d.find_text(c.task), -1) << c.name;
        EXPECT_NE(d.find_text("0 of 5 done"), -1) << c.name;
    }
    // A task made from a longer text is cut between characters too.
    Flat_Pool pool;
    Push_Allocator scope(flat_pool_allocator(&pool));
    std::string long_text = x39 + "\xc3\xa4";
    Task t = task({s64(long_text.size()), long_text.data()});
    // 39 + 2 = 41 bytes exceeds 40, and a cut at 40 would split the two-byte character, so 39
    // bytes remain.
    EXPECT_EQ(t.count, 39);
}

TEST(TaskList, LeftClickCompletesRightClickRemovesExactlyThatRow) {
    Demo& d = fresh_demo();
    d.frame();
    d.frame();
    d.click(d.centre(d.find_text("record a demo")));
    d.frame();
    // The counter reads the list one frame after the click.
    EXPECT_NE(d.find_text("0 of 4 done"), -1) << "the counter follows one frame later";
    d.frame();
    EXPECT_NE(d.find_text("1 of 4 done"), -1);
    s64 done_text = d.find_text("record a demo");
    // A completed task's text takes the muted colour.
    EXPECT_FLOAT_EQ(d.node(done_text).style.color.x, palette::muted.x);

    d.click(d.centre(d.find_text("C bindings")), Mouse_Button::RIGHT);
    d.frame();
    d.frame();
    EXPECT_EQ(d.find_text("C bindings"), -1);
    s64 first = d.find_text("write log entry 004"), second = d.find_text("record a demo"),
        third = d.find_text("take over the world or nothing");
    // find_text returns node indices, so rising indices show that the remaining rows kept their
    // order after the removal.
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(d.find_text("1 of 3 done"), -1);

    // Each removal gets two frames, matching the counter's one-frame lag.
    for (const char* name : {"write log entry 004", "record a demo", "take over the world or nothing"}) {
        d.click(d.centre(d.find_text(name)), Mouse_Button::RIGHT);
        d.frame();
        d.frame();
    }
    // With every row removed, the counter reads 0 of 0 and the input still shows its placeholder.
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
    // Values round to two decimals, then trailing zeros and a bare point drop: 16.666 gives 16.67,
    // 16.70 gives 16.7, and 16.0 gives 16.
    for (Case c : {Case{16.70, "16.7"}, Case{16.666, "16.67"}, Case{16.0, "16"}, Case{0.0, "0"}, Case{6.944, "6.94"},
                   Case{100.5, "100.5"}}) {
        String s = format_milliseconds(c.value);
        EXPECT_EQ(std::string(s.data, size_t(s.count)), c.text);
    }
}

TEST(FrameMonitor, ShowsAveragesOverHalfASecond) {
    Demo& d = fresh_demo();
    d.frame(0.25);
    // After one 0.25 s frame, frames of 1/50 s run for a second. Averaged over half-second
    // windows, that gives 50 FPS and 1000 / 50 = 20 ms.
    d.run(1.0, 1.0 / 50);
    EXPECT_EQ(d.text_starting("FPS"), "FPS:");
    // 50 frames a second over half-second windows; truncation may show 49 after rounding error.
    EXPECT_TRUE(d.find_text("50") != -1 || d.find_text("49") != -1);
    EXPECT_NE(d.find_text("20 ms"), -1);
}
