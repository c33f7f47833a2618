#include <gtest/gtest.h>

#include <memory>
#include <algorithm>
#include <string>
#include <vector>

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

TEST(InputRecords, AppendTextDropsLoneControlBytesAndRefusesOverflows) {
    Wayland_EGL_Window window;
    window.text = {0, window.text_buffer};
    struct Case {
        const char* text;
        s64 count_after;
    };
    Case cases[] = {{"\r", 0}, {"\t", 0}, {"\x08", 0}, {"\x1b", 0}, {"\x7f", 0}, {"\x01", 0},
                    {"ab", 2}, {"\xc3\xa9", 4}, {"\r\n", 6}, {" ", 7}};
    for (const Case& c : cases) {
        EXPECT_TRUE(append_text(String(c.text), &window.text, window.text_buffer, TEXT_BUFFER_SIZE));
        EXPECT_EQ(window.text.count, c.count_after) << c.text;
    }
    std::string big(4090, 'x');
    EXPECT_FALSE(append_text(String(s64(big.size()), big.data()), &window.text, window.text_buffer, TEXT_BUFFER_SIZE));
    EXPECT_EQ(std::string(window.text.data, size_t(window.text.count)), "ab\xc3\xa9\r\n ");
    EXPECT_TRUE(append_text(String(4089, big.data()), &window.text, window.text_buffer, TEXT_BUFFER_SIZE));
    EXPECT_EQ(window.text.count, 4096) << "text that fits exactly is kept";
}

namespace {

// The window's input as frames see it: `end_frame` empties the frame, then takes the backlog.
struct Frames {
    std::unique_ptr<Wayland_EGL_Window> window = std::make_unique<Wayland_EGL_Window>();
    std::vector<Key_Event> events;  // of every frame so far, in order
    std::string text;
    std::vector<s64> event_counts, text_counts;  // per frame

    Frames() {
        init_keyboard_state(&window->keyboard_state);
        window->text = {0, window->text_buffer};
    }
    // As the window's event handling does: a key's text offset is stamped when it lands in this
    // frame, or by the frame that takes it from the backlog.
    void type(u32 key, const std::string& typed) {
        Keyboard_State* state = &window->keyboard_state;
        s64 first = state->events.count, text_offset = window->text.count;
        add_key_event(state, {Key_Event::PRESSED, Key(key)});
        add_typed_text(window.get(), {s64(typed.size()), typed.data()});
        stamp_text_offsets(state, first, text_offset);
    }
    void frame() {
        const Keyboard_State& state = window->keyboard_state;
        events.insert(events.end(), state.events.data, state.events.data + state.events.count);
        text.append(window->text.data, size_t(window->text.count));
        event_counts.push_back(state.events.count);
        text_counts.push_back(window->text.count);
        window->keyboard_state.events.count = 0;
        window->text = {0, window->text_buffer};
        take_input_backlog(window.get());
    }
    bool backlog_empty() const { return window->keyboard_state.backlog.entry_count == 0; }
};

}  // namespace

// A burst far larger than a frame holds reaches the frames in order, each frame taking at most
// its quota of key events and text, and a key's text in the frame of its key; only past the
// backlog's bound is input lost, with one error.
TEST(InputRecords, BurstsBeyondAFrameCarryOverInOrder) {
    struct Case {
        const char* name;
        s64 keys;
        s64 text_per_key;
        s64 frames_needed;  // until the backlog is empty
    };
    Case cases[] = {
        {"just a frame's quota", 96, 1, 0},
        {"one past it", 97, 1, 1},
        {"ten frames' worth of keys", 960, 1, 9},
        {"text fills the frames first", 200, 60, 2},
        {"the whole backlog", 96 + BACKLOG_KEY_EVENTS, 1, BACKLOG_KEY_EVENTS / 96 + 1},
    };
    for (const Case& c : cases) {
        Frames f;
        std::string expected_text;
        testing::internal::CaptureStderr();
        for (s64 i = 0; i < c.keys; i += 1) {
            std::string typed(size_t(c.text_per_key), char('a' + i % 26));
            typed[0] = char('A' + i % 26);
            f.type(u32(0x100 + i), typed);
            expected_text += typed;
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        s64 frames = 0;
        while (!f.backlog_empty() && frames < 1000) {
            f.frame();
            frames += 1;
        }
        f.frame();
        EXPECT_EQ(frames, c.frames_needed) << c.name;
        ASSERT_EQ(s64(f.events.size()), c.keys) << c.name;
        for (s64 i = 0; i < c.keys; i += 1) EXPECT_EQ(u32(f.events[size_t(i)].key), u32(0x100 + i)) << c.name;
        EXPECT_EQ(f.text, expected_text) << c.name;
        // Each frame within its quota, and a frame's text never ahead of its keys: the upper-case
        // letters that start each key's text up to a frame's end are at most its keys so far.
        s64 keys_so_far = 0, text_so_far = 0;
        for (size_t i = 0; i < f.event_counts.size(); i += 1) {
            EXPECT_LE(f.event_counts[i], KEY_EVENTS_PER_FRAME) << c.name;
            EXPECT_LE(f.text_counts[i], TEXT_BUFFER_SIZE) << c.name;
            keys_so_far += f.event_counts[i];
            text_so_far += f.text_counts[i];
            s64 starts = std::count_if(f.text.begin(), f.text.begin() + text_so_far, [](char ch) { return ch >= 'A' && ch <= 'Z'; });
            EXPECT_LE(starts, keys_so_far) << c.name << ", frame " << i;
            EXPECT_GE(starts, keys_so_far - 1) << c.name << ", frame " << i << ": text left behind its key";
        }
    }

    // Past the bound: what fits is kept, the rest is lost with one error, and the next burst
    // after the backlog drained is kept whole again.
    Frames f;
    testing::internal::CaptureStderr();
    for (s64 i = 0; i < 96 + BACKLOG_KEY_EVENTS + 10; i += 1) f.type(u32(0x100 + i), "x");
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(logged, "more than 4096 key events or 32768 bytes of text are waiting for frames, dropping input until "
                      "the next frame\n");
    while (!f.backlog_empty()) f.frame();
    f.frame();
    EXPECT_EQ(s64(f.events.size()), 96 + BACKLOG_KEY_EVENTS);
    EXPECT_EQ(u32(f.events.back().key), u32(0x100 + 96 + BACKLOG_KEY_EVENTS - 1)) << "the oldest are kept";
    testing::internal::CaptureStderr();
    for (s64 i = 0; i < 96 + BACKLOG_KEY_EVENTS; i += 1) f.type(u32(0x100), "y");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A key keeps the modifiers held when it was typed and its place among its frame's text, also
// when it waits in the backlog while other modifiers come to be held.
TEST(InputRecords, KeysKeepTheirModifiersAndTextOffsetThroughTheBacklog) {
    const u32 control = u32(Modifier::CONTROL), shift = u32(Modifier::SHIFT);
    struct Typed {
        Key key;
        const char* text;
        u32 modifiers;
        s32 text_offset;
    };
    const Typed typed[] = {{Key::BACKSPACE, "", control, 0}, {Key::END, "", shift, 0}, {Key::A, "a", 0, 0},
                           {Key::B, "b", 0, 1},              {Key::C, "c", 0, 2},     {Key::ENTER, "\r", 0, 3},
                           {Key::D, "d", 0, 3},              {Key::E, "e", 0, 4},     {Key::F, "f", 0, 5}};
    for (s64 filler : {0, 96, 150}) {
        Frames f;
        for (s64 i = 0; i < filler; i += 1) f.type(u32(Key::X), "");
        for (const Typed& t : typed) {
            f.window->keyboard_state.modifiers = t.modifiers;
            f.type(u32(t.key), t.text);
        }
        f.window->keyboard_state.modifiers = control | shift;  // held by the time the frames read them
        while (!f.backlog_empty()) f.frame();
        f.frame();
        ASSERT_EQ(f.events.size(), size_t(filler) + std::size(typed)) << filler;
        EXPECT_EQ(f.text, "abcdef") << filler;
        for (size_t i = 0; i < std::size(typed); i += 1) {
            const Key_Event& event = f.events[size_t(filler) + i];
            EXPECT_EQ(event.key, typed[i].key) << filler << ", key " << i;
            EXPECT_EQ(event.modifiers, typed[i].modifiers) << filler << ", key " << i;
            EXPECT_EQ(event.text_offset, typed[i].text_offset) << filler << ", key " << i;
        }
    }
}

// A frame's input ends at a Tab: what is typed after it waits for the next frame, where the
// focus the Tab moved is in place, also when the keys come through the backlog.
TEST(InputRecords, AFramesInputEndsAtATab) {
    for (s64 filler : {0, 100}) {
        Frames f;
        for (s64 i = 0; i < filler; i += 1) f.type(u32(Key::X), "");
        for (const char* piece : {"n1", "\t", "r1", "\t", "t1"}) {
            if (piece[0] == '\t') {
                f.type(u32(Key::TAB), "\t");
            } else {
                for (const char* c = piece; *c; c += 1) f.type(u32(*c), std::string(1, *c));
            }
        }
        std::vector<std::string> frames;
        for (s64 guard = 0; guard < 10 && (frames.empty() || !f.backlog_empty() || f.window->text.count > 0); guard += 1) {
            frames.emplace_back(f.window->text.data, size_t(f.window->text.count));
            const Keyboard_State& state = f.window->keyboard_state;
            s64 tabs = std::count_if(state.events.data, state.events.data + state.events.count,
                                     [](const Key_Event& e) { return e.key == Key::TAB; });
            EXPECT_LE(tabs, 1) << filler;
            if (tabs == 1) {
                EXPECT_EQ(state.events.data[state.events.count - 1].key, Key::TAB) << filler;
            }
            f.frame();
        }
        frames.erase(std::remove(frames.begin(), frames.end(), ""), frames.end());
        EXPECT_EQ(frames, (std::vector<std::string>{"n1", "r1", "t1"})) << filler;
        EXPECT_EQ(f.text, "n1r1t1") << filler;
    }
}

// Text with no room in its frame's buffer waits too, and a piece larger than a whole frame's
// buffer is cut between characters.
TEST(InputRecords, TextBeyondAFrameCarriesOverWholeCharacters) {
    Frames f;
    std::string euros;
    for (int i = 0; i < 3000; i += 1) euros += "\xe2\x82\xac";  // 9000 bytes
    add_typed_text(f.window.get(), {s64(euros.size()), euros.data()});
    add_typed_text(f.window.get(), "!");
    while (!f.backlog_empty()) f.frame();
    f.frame();
    EXPECT_EQ(f.text, euros + "!");
    s64 at = 0;
    for (s64 count : f.text_counts) {
        EXPECT_LE(count, TEXT_BUFFER_SIZE);
        if (count > 0 && at + count < s64(f.text.size())) {
            EXPECT_NE(u8(f.text[size_t(at + count)]) & 0xC0, 0x80) << "a frame's text ends inside a character";
        }
        at += count;
    }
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
