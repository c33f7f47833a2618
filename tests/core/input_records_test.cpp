#include <gtest/gtest.h>

#include "tessary/wayland/window.h"

using namespace tessary;

TEST(InputRecords, KeyEnumeratorsHaveTheirValues) {
    struct Case {
        Key key;
        u32 value;
    };
    Case cases[] = {{Key::SPACE, 32},        {Key::SLASH, 47},       {Key::DIGIT_0, 48},    {Key::AT, 64},
                    {Key::BRACKET_LEFT, 91}, {Key::GRAVE, 96},       {Key::A, 97},          {Key::Z, 122},
                    {Key::TILDE, 126},       {Key::ESCAPE, 1114112}, {Key::PAGE_DOWN, 1114125}, {Key::F1, 1114126},
                    {Key::F12, 1114137},     {Key::SHIFT_LEFT, 1114138}, {Key::FUNCTION, 1114147}};
    for (const Case& c : cases) EXPECT_EQ(u32(c.key), c.value);
}

TEST(InputRecords, AppendTextDropsLoneControlBytesAndWholeOverflows) {
    Wayland_EGL_Window window;
    window.text = {0, window.text_buffer};
    struct Case {
        const char* text;
        s64 count_after;
    };
    Case cases[] = {{"\r", 0}, {"\t", 0}, {"\x08", 0}, {"\x1b", 0}, {"\x7f", 0}, {"\x01", 0},
                    {"ab", 2}, {"\xc3\xa9", 4}, {"\r\n", 6}, {" ", 7}};
    for (const Case& c : cases) {
        append_text(String(c.text), &window.text, window.text_buffer, TEXT_BUFFER_SIZE);
        EXPECT_EQ(window.text.count, c.count_after) << c.text;
    }
    std::string big(4090, 'x');
    testing::internal::CaptureStderr();
    append_text(String(s64(big.size()), big.data()), &window.text, window.text_buffer, TEXT_BUFFER_SIZE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "trying to append to a buffered string of size 4090, which exceeds the buffer size 4096. dropping it "
              "entirely.\n");
    EXPECT_EQ(std::string(window.text.data, size_t(window.text.count)), "ab\xc3\xa9\r\n ");
    append_text(String(4089, big.data()), &window.text, window.text_buffer, TEXT_BUFFER_SIZE);
    EXPECT_EQ(window.text.count, 4096) << "text that fits exactly is kept";
}

TEST(InputRecords, KeyEventsPastNinetySixAreDroppedWithOneErrorPerFrame) {
    Keyboard_State state = {};
    init_keyboard_state(&state);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; i += 1) add_key_event(&state, {Key_Event::REPEATED, Key(u32('a' + i % 26))});
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(state.events.count, 96);
    EXPECT_EQ(state.events[95].key, Key(u32('a' + 95 % 26))) << "the first 96 are kept";
    EXPECT_EQ(logged, "more than 96 key events arrived in one frame, dropping the rest of this frame's\n");
}

TEST(InputRecords, PressMovesBothPositionsAndReleaseNeither) {
    Mouse_State mouse = {};
    mouse_press(&mouse, Mouse_Button::MIDDLE, {10, 20});
    EXPECT_TRUE(mouse.pressed[2] && mouse.held[2]);
    EXPECT_EQ(mouse.position.x, 10);
    EXPECT_EQ(mouse.press_position[2].y, 20);
    mouse.position = {50, 60};
    mouse_release(&mouse, Mouse_Button::MIDDLE);
    EXPECT_TRUE(mouse.released[2]);
    EXPECT_FALSE(mouse.held[2]);
    EXPECT_EQ(mouse.position.x, 50);
    EXPECT_EQ(mouse.press_position[2].x, 10);
}
