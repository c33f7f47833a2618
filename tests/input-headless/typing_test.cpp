// Typing through the headless compositor: it sends the keymap, the repeat info, focus, keys and
// modifiers as a real compositor does; the test process is the client and runs the program's
// frame steps (pump events, begin_frame, draw, end_frame), recording what each frame saw.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "support/headless.h"
#include "tessary/core/tessary.h"
#include "tessary/layout/layout.h"
#include "tessary/render/backend.h"
#include "tessary/render/renderer.h"
#include "tessary/wayland/window_surface.h"

using namespace tessary;
using namespace tessary::testing_support;

struct Frame_Seen {
    f64 now;          // the clock begin_frame read
    f64 next_repeat;  // the repeat schedule before begin_frame
    std::vector<Key_Event> events;
    std::string text;
};

// The frame loop of the program, recording every frame until the compositor closes the window.
static std::vector<Frame_Seen> run_client(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window) {
    std::vector<Frame_Seen> frames;
    // As in the program: the context lives to the end, and each frame's memory comes from a pool.
    static Tessary tessary;
    static Flat_Pool frame_pool;
    Base_Style base;
    init_tessary(&tessary, window, backend, &base);
    Allocator previous_allocator = context.allocator;
    while (window->running) {
        for (;;) {
            Wayland_Event event = next_event(&backend->connection, !can_draw(window) && window->running);
            if (!event.something) break;
            update_backend(backend, event);
            update_window(backend, window, event);
        }
        if (!window->running || !can_draw(window)) continue;
        // Real time, held still while begin_frame reads it, so the test knows which time it saw.
        context.allocator = flat_pool_allocator(&frame_pool);
        f64 now = seconds_since_start();
        Frame_Seen seen = {now, window->keyboard_state.next_repeat, {}, {}};
        context.clock_override = now;
        begin_frame();
        context.clock_override = NaN;
        for (const Key_Event& event : window->keyboard_state.events) seen.events.push_back(event);
        seen.text.assign(window->text.data, size_t(window->text.count));
        frames.push_back(seen);
        ELEMENT({.width = fixed(160), .height = fixed(120)}) {}
        layout();
        draw({0, 0, 0, 1});
        reset_temporary_storage();
        end_frame();
        flat_pool_reset(&frame_pool, false);
        context.allocator = previous_allocator;
    }
    current_tessary = nullptr;
    return frames;
}

static std::string describe(const Key_Event& e) {
    const char* kinds[] = {"REPEATED", "RELEASED", "PRESSED"};
    return std::string(kinds[e.kind]) + " " + std::to_string(u32(e.key));
}

TEST(TypingThroughTheCompositor, ShiftADeadKeyAndRepeat) {
    Headless_Server server = start_headless({.script = "wait-frames 3\n"
                                                       "key Shift_L press\n"
                                                       "tap a\n"
                                                       "key Shift_L release\n"
                                                       "wait-frames 2\n"
                                                       "tap dead_acute\n"
                                                       "tap e\n"
                                                       "wait-frames 2\n"
                                                       "key a press\n"
                                                       "sleep 750\n"
                                                       "key a release\n"
                                                       "wait-frames 3\n"
                                                       "close\n",
                                             .options = {"--keymap", "us:intl", "--repeat", "25,600", "--size",
                                                         "160x120"},
                                             .timeout_seconds = 60});
    ASSERT_GT(server.pid, 0);
    setenv("XDG_RUNTIME_DIR", server.directory.c_str(), 1);
    setenv("WAYLAND_DISPLAY", "wayland-test", 1);
    setenv("TESSARY_RENDERER", "software", 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);  // the compose table for the dead key

    // Like the program's, these live to the end of the process and are never torn down.
    static Wayland_EGL_Backend backend;
    static Wayland_EGL_Window window;
    init_backend(&backend);
    init_window(&backend, &window, 160, 120, "typing");
    ASSERT_NE(backend.connection.compose_state, nullptr);
    std::vector<Frame_Seen> frames = run_client(&backend, &window);
    Headless_Run run = finish_headless(&server);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(window.keyboard_state.repeat_rate, 25);
    EXPECT_EQ(window.keyboard_state.repeat_delay, 600);

    // Everything typed, in order, across the frames.
    std::vector<std::string> events;
    std::string text;
    for (const Frame_Seen& f : frames) {
        for (const Key_Event& e : f.events) events.push_back(describe(e));
        text += f.text;
    }
    const u32 A = u32(Key::A), E = u32(Key::E), SHIFT = u32(Key::SHIFT_LEFT);
    std::vector<std::string> expected = {"PRESSED " + std::to_string(SHIFT), "PRESSED " + std::to_string(A),
                                         "RELEASED " + std::to_string(A), "RELEASED " + std::to_string(SHIFT),
                                         "PRESSED " + std::to_string(E), "RELEASED " + std::to_string(E),
                                         "PRESSED " + std::to_string(A)};
    size_t repeats = 0;
    while (expected.size() + repeats < events.size() && events[expected.size() + repeats] == "REPEATED 97") {
        repeats += 1;
    }
    expected.insert(expected.end(), repeats, "REPEATED " + std::to_string(A));
    expected.push_back("RELEASED " + std::to_string(A));
    EXPECT_EQ(events, expected) << run.report();
    EXPECT_EQ(text, "A\xc3\xa9" + std::string(repeats + 1, 'a')) << "capital A, composed e acute, a and its repeats";
    EXPECT_GE(repeats, 2u) << "held for 0.75 s: repeats from 0.6 s on";

    // The repeats follow the schedule: the first 0.6 s after the press, then every 1/25 s, each
    // in the first frame that began at or after its time.
    auto is_held_a_press = [](const Frame_Seen& f) {
        return !f.text.empty() && f.text[0] == 'a' && f.events[0].kind == Key_Event::PRESSED && f.events[0].key == Key::A;
    };
    size_t press = 0;
    while (press < frames.size() && !is_held_a_press(frames[press])) press += 1;
    ASSERT_LT(press, frames.size());
    f64 due = frames[press].next_repeat;
    size_t scheduled = 0;
    for (size_t i = press + 1; i < frames.size(); i += 1) {
        bool released = false;
        size_t seen = 0;
        for (const Key_Event& e : frames[i].events) {
            released = released || e.kind == Key_Event::RELEASED;
            seen += e.kind == Key_Event::REPEATED;
        }
        if (released) break;
        size_t expected_here = 0;
        while (frames[i].now >= due) {
            expected_here += 1;
            due += f64(1.0f / 25);
        }
        EXPECT_EQ(seen, expected_here) << "frame at " << frames[i].now - (frames[press].next_repeat - 0.6)
                                       << " s after the press";
        scheduled += expected_here;
    }
    EXPECT_EQ(scheduled, repeats);
}
