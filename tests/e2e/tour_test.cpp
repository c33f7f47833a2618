// The demo program end to end: build/bin/components with the software device on the headless
// compositor, driven by scripted pointer and keyboard input, checked on screenshots at known
// places of the page and on the compositor's trace of the frame loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "page.h"
#include "tessary/base/random.h"

using namespace tessary;
using namespace tessary::testing_support;
using namespace e2e;

namespace {

Headless_Run run_demo(const std::string& script, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--size", "1200x720"});
    return run_headless({.script = script,
                         .options = options,
                         .program = {TESSARY_BIN_DIR "/components"},
                         .environment = {"TESSARY_RENDERER=software"},
                         .timeout_seconds = 240});
}

const Image& shot(const Headless_Run& run, const std::string& name) {
    static const Image missing;
    const Image* image = run.screenshot(name);
    EXPECT_NE(image, nullptr) << "no screenshot " << name << "\n" << run.report();
    if (!image || image->width != 1200 || image->height != 720) {
        ADD_FAILURE() << name << " is not 1200 × 720";
        return missing;
    }
    return *image;
}

std::string at_switch(int index) {
    return std::to_string(at::switch_centre_x(index)) + " " + std::to_string(at::switch_centre_y(index));
}

// The switches that the shuffle number `n` (1 for the first of the run) flips: one draw per
// switch in index order, a flip when the lowest bit is 0.
std::vector<bool> shuffle_flips(int n) {
    Random_State state;
    std::vector<bool> flips;
    for (int i = 0; i < 64 * n; i += 1) {
        bool flip = (random_next(&state) & 1) == 0;
        if (i >= 64 * (n - 1)) flips.push_back(flip);
    }
    return flips;
}

std::vector<bool> flipped(std::vector<bool> on, const std::vector<bool>& flips) {
    for (size_t i = 0; i < on.size(); i += 1) on[i] = on[i] != flips[i];
    return on;
}

void expect_settled(const Image& image, const std::vector<bool>& on, const char* where) {
    for (int i = 0; i < 64; i += 1) {
        EXPECT_TRUE(switch_settled(image, i, on[size_t(i)]))
            << where << ": switch " << i << " should be " << (on[size_t(i)] ? "on" : "off") << ", its track is "
            << describe(pixel(image, at::track_probe_x(i), at::track_probe_y(i)));
    }
}

// The frame loop as the compositor saw it: no buffer before the first configure was
// acknowledged, never a commit while a frame callback is pending however much input arrived,
// and after the close the frame of that iteration before the program ends with status 0.
void expect_paced_frames(const Headless_Run& run) {
    EXPECT_EQ(run.status, 0) << run.report();
    s64 acked = -1, first_attach = -1, close = -1, frames = 0, frames_after_close = 0;
    u32 requested = 0;  // the callback of the frame being prepared
    u32 pending = 0;    // the callback of the last commit, until its done event
    u32 window_surface = 0;  // the first one given a buffer; the pointer's image has a surface of its own
    for (size_t i = 0; i < run.trace.size(); i += 1) {
        const Trace_Line& line = run.trace[i];
        if (line.client != 1) continue;
        if (line.request && line.interface == "wl_surface") {
            if (window_surface == 0 && line.message == "attach") window_surface = line.object;
            if (line.object != window_surface) continue;
        }
        if (line.request && line.interface == "xdg_surface" && line.message == "ack_configure" && acked < 0) {
            acked = s64(i);
        } else if (line.request && line.interface == "wl_surface" && line.message == "attach") {
            if (first_attach < 0) first_attach = s64(i);
            if (close < 0) {
                EXPECT_EQ(pending, 0u) << "a buffer attached while a frame callback is pending: " << line.text;
            }
        } else if (line.request && line.interface == "wl_surface" && line.message == "frame") {
            requested = u32(std::stoul(line.arguments.substr(line.arguments.find('#') + 1)));
        } else if (line.request && line.interface == "wl_surface" && line.message == "commit" && requested) {
            // The close event lets the last frame go out without waiting.
            if (close < 0) {
                EXPECT_EQ(pending, 0u) << "a frame committed while a callback is pending: " << line.text;
            }
            pending = requested;
            requested = 0;
            frames += 1;
            frames_after_close += close >= 0;
        } else if (!line.request && line.interface == "wl_callback" && line.message == "done" && line.object == pending) {
            pending = 0;
        } else if (!line.request && line.interface == "xdg_toplevel" && line.message == "close" && close < 0) {
            close = s64(i);
        }
    }
    EXPECT_GE(acked, 0) << "the first configure was never acknowledged";
    EXPECT_GT(first_attach, acked) << "a buffer attached before the first configure";
    EXPECT_GT(frames, 10);
    EXPECT_GE(close, 0) << "the script closes the window";
    // The close may reach the program while it draws; that frame goes out, then the one of the
    // iteration that read the close, and no more.
    EXPECT_TRUE(frames_after_close == 1 || frames_after_close == 2)
        << frames_after_close << " frames after the close";
}

}  // namespace

// Switches: hover, held, a click, a drag from one switch to another, the TAB wave and its
// restart, and the shuffle with its one-second rhythm, in one run.
TEST(Tour, SwitchesClickTabAndShuffle) {
    const std::string toggle = std::to_string(at::TOGGLE_X) + " " + std::to_string(at::TOGGLE_Y);
    const std::string away = "700 630";  // inside the switch card, below the grid
    std::string script = "wait-frames 3\n"
                         "screenshot first.png\n"
                         "motion " + at_switch(9) + "\n"
                         "wait-frames 3\n"
                         "screenshot hover.png\n";
    // A burst of input while frames are pending: the loop must still draw one frame per callback.
    for (int i = 0; i < 40; i += 1) {
        script += "motion " + std::to_string(at::switch_centre_x(9) + i % 5) + " " + std::to_string(at::switch_centre_y(9)) + "\n";
    }
    script += "button left press\n"
              "wait-frames 3\n"
              "screenshot held.png\n"
              "button left release\n"
              "sleep 500\n"
              "wait-frames 2\n"
              "screenshot clicked.png\n"
              // Pressed on switch 1, released on switch 2.
              "motion " + at_switch(1) + "\n"
              "button left press\n"
              "wait-frames 2\n"
              "motion " + at_switch(2) + "\n"
              "wait-frames 2\n"
              "button left release\n"
              "wait-frames 2\n"
              "motion " + away + "\n"
              "sleep 500\n"
              "wait-frames 2\n"
              "screenshot dragged.png\n"
              "tap Tab\n"
              "wait-frames 2\n"
              "screenshot tab.png\n"
              "sleep 900\n"
              "wait-frames 2\n"
              "screenshot wave.png\n"
              // A second TAB while the wave is on its way.
              "tap Tab\n"
              "wait-frames 2\n"
              "tap Tab\n"
              "sleep 1000\n"
              "wait-frames 2\n"
              "screenshot rewave.png\n"
              // Shuffle on for 1.5 s: one shuffle. No screenshots meanwhile: writing one takes time.
              "click left " + toggle + "\n"
              "sleep 1500\n"
              "click left " + toggle + "\n"
              "wait-frames 2\n"
              "screenshot once.png\n"
              // On again for 2.5 s: two shuffles, a second apart, the first a full second after the click.
              "click left " + toggle + "\n"
              "sleep 2500\n"
              "click left " + toggle + "\n"
              "sleep 1500\n"
              "wait-frames 2\n"
              "screenshot stopped.png\n"
              // And on again: nothing for a second, whatever the clock held when it was switched off.
              "click left " + toggle + "\n"
              "sleep 900\n"
              "screenshot restarted.png\n"
              "sleep 700\n"
              "screenshot reshuffled.png\n"
              "close\n"
              "expect-exit 0\n";
    Headless_Run run = run_demo(script);
    ASSERT_FALSE(run.timed_out) << run.report();
    expect_paced_frames(run);

    // The first frame: every switch off, the toggle labelled for switching on, the hint muted.
    const Image& first = shot(run, "first.png");
    std::vector<bool> none(64, false);
    expect_settled(first, none, "first frame");
    EXPECT_TRUE(near(pixel(first, at::TOGGLE_WIDE_PROBE_X, at::TOGGLE_PROBE_Y), RAISED));
    EXPECT_TRUE(shows_text(first, "shuffle every second", at::TOGGLE_WIDE_PROBE_X + 2, at::TOGGLE_LABEL_TOP,
                           at::TOGGLE_LABEL_RIGHT, at::TOGGLE_LABEL_BOTTOM, BODY, RAISED, true));
    Rgb hint = ink(first, at::HINT_LEFT, at::HINT_TOP, at::HINT_RIGHT, at::HINT_BOTTOM, CARD);
    EXPECT_TRUE(near(hint, MUTED)) << describe(hint);

    // Hover shows the border colour; held, the card turns raised.
    const Image& hover = shot(run, "hover.png");
    EXPECT_TRUE(near(pixel(hover, at::switch_border_x(9), at::switch_centre_y(9)), MUTED));
    EXPECT_TRUE(near(pixel(hover, at::switch_fill_x(9), at::switch_centre_y(9)), PAGE));
    EXPECT_TRUE(near(pixel(hover, at::switch_border_x(10), at::switch_centre_y(10)), PAGE)) << "only the hovered one";
    const Image& held = shot(run, "held.png");
    EXPECT_TRUE(near(pixel(held, at::switch_border_x(9), at::switch_centre_y(9)), MUTED));
    EXPECT_TRUE(near(pixel(held, at::switch_fill_x(9), at::switch_centre_y(9)), RAISED));
    expect_settled(held, none, "held, not yet released");

    // The click turns exactly that switch on (seen by one frame: twice would turn it off again).
    std::vector<bool> clicked = none;
    clicked[9] = true;
    expect_settled(shot(run, "clicked.png"), clicked, "after the click");
    expect_settled(shot(run, "dragged.png"), clicked, "pressed on one switch, released on another");

    // TAB: the hint flashes gold in the frame of the press (less that frame's own time, which
    // is long on a busy machine); every switch has flipped once the wave is over.
    hint = ink(shot(run, "tab.png"), at::HINT_LEFT, at::HINT_TOP, at::HINT_RIGHT, at::HINT_BOTTOM, CARD);
    float flash = float(hint.r - MUTED.r) / float(GOLD.r - MUTED.r);
    EXPECT_GT(flash, 0.2f) << describe(hint);
    Rgb on_the_way = {int(MUTED.r + (GOLD.r - MUTED.r) * flash), int(MUTED.g + (GOLD.g - MUTED.g) * flash),
                      int(MUTED.b + (GOLD.b - MUTED.b) * flash)};
    EXPECT_TRUE(near(hint, on_the_way, 3)) << describe(hint) << " is no blend of muted and gold";
    std::vector<bool> waved = flipped(clicked, std::vector<bool>(64, true));
    expect_settled(shot(run, "wave.png"), waved, "half a second after TAB");

    // The second TAB restarts every pending flip: switches on the diagonals the first wave had
    // reached flip back, the others flip once.
    std::vector<bool> rewaved = switches_on(shot(run, "rewave.png"));
    int reached = -1;
    while (reached < 14) {
        std::vector<bool> want = waved;
        for (int i = 0; i < 64; i += 1) want[size_t(i)] = waved[size_t(i)] == (i / 8 + i % 8 <= reached);
        if (want == rewaved) break;
        reached += 1;
    }
    EXPECT_TRUE(reached >= 0 && reached <= 14) << "not a restarted wave:\n" << pattern(rewaved);
    // All flipped back means the first wave was over when the second TAB came: its frame's own
    // time counts against the delays too, so on a busy machine with long frames that happens, and
    // says nothing about the restart. With frames close enough it must not.
    std::vector<u32> tabs, done;
    for (const Trace_Line* line : run.find("wl_keyboard", "key")) {
        if (line->arguments.ends_with(", 15, 1")) tabs.push_back(u32(std::stoul(line->arguments.substr(line->arguments.find(", ") + 2))));
    }
    for (const Trace_Line* line : run.find("wl_callback", "done")) done.push_back(u32(std::stoul(line->arguments)));
    ASSERT_EQ(tabs.size(), 3u);
    u32 longest = 0;
    for (size_t i = 1; i < done.size(); i += 1) {
        if (done[i] + 1000 > tabs[1] && done[i - 1] < tabs[2] + 1000) longest = std::max(longest, done[i] - done[i - 1]);
    }
    u32 wave_reach = tabs[2] - tabs[1] + 2 * longest + 50;
    if (wave_reach < 420) {
        EXPECT_LT(reached, 14) << "the second TAB did not restart the wave (" << tabs[2] - tabs[1] << " ms after the first)";
    }
    expect_settled(shot(run, "rewave.png"), rewaved, "after the second wave");

    // Shuffle: the label changes at once; the first shuffle flips the 31 switches of the
    // seeded generator's first 64 draws; after 2.5 s on, exactly two more.
    std::vector<bool> first_flips = shuffle_flips(1);
    std::vector<int> listed;
    for (int i = 0; i < 64; i += 1) {
        if (first_flips[size_t(i)]) listed.push_back(i);
    }
    EXPECT_EQ(listed, (std::vector<int>{0,  1,  2,  4,  9,  10, 12, 13, 14, 15, 18, 20, 21, 22, 31, 33,
                                        34, 35, 36, 37, 38, 41, 46, 49, 54, 55, 56, 58, 60, 62, 63}));
    std::vector<bool> once = flipped(rewaved, first_flips);
    expect_settled(shot(run, "once.png"), once, "1.5 s of shuffling");
    std::vector<bool> three = flipped(flipped(once, shuffle_flips(2)), shuffle_flips(3));
    const Image& stopped = shot(run, "stopped.png");
    expect_settled(stopped, three, "2.5 s more of shuffling");
    EXPECT_TRUE(near(pixel(stopped, at::TOGGLE_WIDE_PROBE_X, at::TOGGLE_PROBE_Y), HOVERED)) << "off and hovered";

    // How long it was on, by the compositor's clock: the left presses on the toggle.
    std::vector<u32> presses;
    for (const Trace_Line* line : run.find("wl_pointer", "button")) {
        if (line->arguments.ends_with(", 272, 1")) {
            presses.push_back(u32(std::stoul(line->arguments.substr(line->arguments.find(", ") + 2))));
        }
    }
    ASSERT_EQ(presses.size(), 7u);
    EXPECT_LT(presses[3] - presses[2], 1800u) << "the machine is too slow for the script";
    EXPECT_LT(presses[5] - presses[4], 2800u) << "the machine is too slow for the script";

    // The clock starts from zero at the click (half a second was left over): 0.9 s later nothing
    // has moved, 1.6 s later the next shuffle has come and the one after is not due.
    const Image& restarted = shot(run, "restarted.png");
    EXPECT_EQ(switches_on(restarted), three) << "the wait did not restart";
    EXPECT_TRUE(near(pixel(restarted, at::TOGGLE_PROBE_X, at::TOGGLE_PROBE_Y), GOLD)) << "on: gold";
    EXPECT_TRUE(near(pixel(restarted, at::TOGGLE_WIDE_PROBE_X, at::TOGGLE_PROBE_Y), CARD)) << "narrow: stop";
    EXPECT_EQ(switches_on(shot(run, "reshuffled.png")), flipped(three, shuffle_flips(4))) << "no shuffle after a second";
}

namespace {

bool shows_task(const Image& image, int row, const std::string& content, bool done) {
    return shows_text(image, content, at::TASK_TEXT_X, at::task_y(row) - 12, at::TASK_TEXT_END, at::task_y(row) + 12,
                      done ? MUTED : BODY, CARD, false);
}

// The check box's border marks a row; its inside is gold when the task is done.
bool has_row(const Image& image, int row) {
    Rgb border = pixel(image, at::CHECK_BOX_X - 8, at::task_y(row));
    return near(border, MUTED) || near(border, GOLD);
}
bool row_done(const Image& image, int row) { return near(pixel(image, at::CHECK_BOX_X, at::task_y(row)), GOLD); }

bool shows_counter(const Image& image, const std::string& content) {
    return shows_text(image, content, at::COUNTER_LEFT, at::COUNTER_TOP, at::COUNTER_RIGHT, at::COUNTER_BOTTOM, MUTED,
                      CARD, true);
}

// The caret's column: 18 tall and white, taller than any glyph of the input's text; the input's
// right edge while it blinks off.
int caret_column(const Image& image) {
    for (int x = at::INPUT_LEFT; x < at::INPUT_RIGHT; x += 1) {
        int white = 0;
        for (int y = at::INPUT_TOP; y < at::INPUT_BOTTOM; y += 1) white += near(pixel(image, x, y), WHITE);
        if (white >= 17) return x;
    }
    return at::INPUT_RIGHT;
}

bool shows_input(const Image& image, const std::string& content) {
    return shows_text(image, content, at::INPUT_LEFT, at::INPUT_TOP, caret_column(image), at::INPUT_BOTTOM, WHITE, PAGE,
                      false);
}

}  // namespace

// Tasks: typing with the 40-byte limit, Enter, complete with a left click, remove with right
// clicks down to an empty list.
TEST(Tour, TasksTypeCompleteAndRemove) {
    const std::string typed = "0123456789 typed through the compositor";  // 39 bytes
    const std::string away = "200 600";  // inside the task card, below the rows
    auto row = [](int k) { return "200 " + std::to_string(at::task_y(k)); };
    std::string script = "wait-frames 3\n"
                         "screenshot first.png\n"
                         "type " + typed + "\n"
                         "wait-frames 2\n"
                         "screenshot typed-39.png\n"
                         "type !\n"
                         "wait-frames 2\n"
                         "screenshot typed-40.png\n"
                         "type extra\n"
                         "wait-frames 2\n"
                         "screenshot typed-45.png\n"
                         "tap Return\n"
                         "wait-frames 2\n"
                         "screenshot entered.png\n"
                         "click left " + row(1) + "\n"
                         "wait-frames 2\n"
                         "motion " + away + "\n"
                         "wait-frames 2\n"
                         "screenshot completed.png\n"
                         "click right " + row(2) + "\n"
                         "wait-frames 2\n"
                         "motion " + away + "\n"
                         "wait-frames 2\n"
                         "screenshot removed.png\n";
    for (int i = 0; i < 4; i += 1) script += "click right " + row(0) + "\nwait-frames 2\n";
    script += "motion " + away + "\n"
              "wait-frames 2\n"
              "screenshot empty.png\n"
              "close\n"
              "expect-exit 0\n";
    Headless_Run run = run_demo(script);
    ASSERT_FALSE(run.timed_out) << run.report();
    expect_paced_frames(run);

    const std::vector<std::string> initial = {"write log entry 004", "record a demo", "C bindings",
                                              "take over the world or nothing"};
    const Image& first = shot(run, "first.png");
    for (int k = 0; k < 4; k += 1) {
        EXPECT_TRUE(has_row(first, k) && !row_done(first, k) && shows_task(first, k, initial[size_t(k)], false)) << k;
    }
    EXPECT_FALSE(has_row(first, 4));
    EXPECT_TRUE(shows_counter(first, "0 of 4 done"));
    EXPECT_TRUE(shows_text(first, "type a task and press enter", at::INPUT_LEFT + 3, at::INPUT_TOP, at::INPUT_RIGHT,
                           at::INPUT_BOTTOM, MUTED, PAGE, false))
        << "the placeholder after the caret";

    // Every byte typed once; the 40th kept, the 41st to 45th dropped.
    EXPECT_TRUE(shows_input(shot(run, "typed-39.png"), typed));
    EXPECT_TRUE(shows_input(shot(run, "typed-40.png"), typed + "!"));
    EXPECT_TRUE(shows_input(shot(run, "typed-45.png"), typed + "!"));

    // Enter adds the task at the end and empties the input.
    const Image& entered = shot(run, "entered.png");
    EXPECT_TRUE(has_row(entered, 4) && shows_task(entered, 4, typed + "!", false));
    EXPECT_FALSE(has_row(entered, 5));
    EXPECT_TRUE(shows_counter(entered, "0 of 5 done"));
    EXPECT_TRUE(shows_text(entered, "type a task and press enter", at::INPUT_LEFT + 3, at::INPUT_TOP, at::INPUT_RIGHT,
                           at::INPUT_BOTTOM, MUTED, PAGE, false));

    // A left click completes that task only.
    const Image& completed = shot(run, "completed.png");
    for (int k = 0; k < 5; k += 1) EXPECT_EQ(row_done(completed, k), k == 1) << k;
    EXPECT_TRUE(shows_task(completed, 1, "record a demo", true));
    EXPECT_TRUE(shows_counter(completed, "1 of 5 done"));

    // A right click removes exactly that row; the others keep their order.
    const Image& removed = shot(run, "removed.png");
    const std::vector<std::string> left = {"write log entry 004", "record a demo", "take over the world or nothing",
                                           typed + "!"};
    for (int k = 0; k < 4; k += 1) {
        EXPECT_TRUE(has_row(removed, k) && shows_task(removed, k, left[size_t(k)], k == 1)) << k;
    }
    EXPECT_FALSE(has_row(removed, 4));
    EXPECT_TRUE(shows_counter(removed, "1 of 4 done"));

    // All removed: the counter, the input and the hint remain.
    const Image& empty = shot(run, "empty.png");
    EXPECT_FALSE(has_row(empty, 0));
    EXPECT_TRUE(shows_counter(empty, "0 of 0 done"));
    EXPECT_TRUE(shows_text(empty, "type a task and press enter", at::INPUT_LEFT + 3, at::INPUT_TOP, at::INPUT_RIGHT,
                           at::INPUT_BOTTOM, MUTED, PAGE, false));
    EXPECT_TRUE(shows_text(empty, "click to complete, right click to remove", at::TASK_HINT_LEFT, at::HINT_TOP,
                           at::TASK_TEXT_END, at::HINT_BOTTOM, MUTED, CARD, false));
}

// Keyboard and pointer unplugged while in use and plugged in again, three times over, at a seat
// version with `release` and at one without: the key held when its keyboard went does not
// repeat, the button held when its pointer went never clicks, and each new device types and
// clicks. The old objects are released where the version allows it, else left alone.
TEST(Tour, KeyboardAndPointerThatGoAndComeBack) {
    for (int seat_version : {0, 2}) {
        std::string script = "wait-frames 3\n"
                             "type ab\n"
                             "wait-frames 2\n";
        std::vector<bool> on(64, false);
        for (int cycle = 0; cycle < 3; cycle += 1) {
            int held = 8 * cycle + 1, clicked = 8 * cycle + 2;
            on[size_t(clicked)] = true;
            script += "key x press\n"
                      "motion " + at_switch(held) + "\n"
                      "button left press\n"
                      "wait-frames 2\n"
                      "remove-capability keyboard\n"
                      "remove-capability pointer\n"
                      // Past the repeat's delay: a repeat still running would type more x.
                      "sleep 900\n"
                      "wait-frames 2\n"
                      "add-capability pointer\n"
                      "add-capability keyboard\n"
                      "wait-frames 2\n"
                      "type c\n"
                      "click left " + at_switch(clicked) + "\n"
                      "wait-frames 2\n";
        }
        script += "motion 700 630\n"
                  "sleep 500\n"
                  "wait-frames 2\n"
                  "screenshot after.png\n"
                  "close\n"
                  "expect-exit 0\n";
        std::vector<std::string> options;
        if (seat_version) options = {"--version", "wl_seat=" + std::to_string(seat_version)};
        Headless_Run run = run_demo(script, options);
        ASSERT_FALSE(run.timed_out) << run.report();
        EXPECT_EQ(run.status, 0) << run.report();
        const Image& after = shot(run, "after.png");
        EXPECT_TRUE(shows_input(after, "abxcxcxc")) << "seat version " << seat_version;
        expect_settled(after, on, seat_version ? "an old seat" : "the current seat");
        EXPECT_EQ(run.find("wl_seat", "get_keyboard").size(), 4u) << run.report();
        EXPECT_EQ(run.find("wl_seat", "get_pointer").size(), 4u);
        size_t releases = seat_version ? 0u : 3u;
        EXPECT_EQ(run.find("wl_keyboard", "release").size(), releases);
        EXPECT_EQ(run.find("wl_pointer", "release").size(), releases);
    }
}

// Far more key events than a frame holds, all between two frames: the frames take them in
// turn, so the Enter at the end of a 400-character burst arrives and makes the task. (Within one
// frame the page sees its text before its keys, so the burst holds a single Enter.)
TEST(Tour, ABurstOfTypingIsNotLost) {
    std::string burst;
    for (int i = 0; i < 400; i += 1) burst += char('a' + i % 26);
    std::string script = "wait-frames 3\n"
                         "type " + burst + "\n"
                         "tap Return\n"
                         "wait-frames 20\n"
                         "screenshot after.png\n"
                         "close\n"
                         "expect-exit 0\n";
    Headless_Run run = run_demo(script);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_GT(run.find("wl_keyboard", "key").size(), 8u * 96u) << "the burst is not far larger than a frame's quota";
    const Image& after = shot(run, "after.png");
    EXPECT_TRUE(shows_task(after, 4, burst.substr(0, 40), false));
    EXPECT_TRUE(shows_counter(after, "0 of 5 done"));
    EXPECT_TRUE(shows_text(after, "type a task and press enter", at::INPUT_LEFT + 3, at::INPUT_TOP, at::INPUT_RIGHT,
                           at::INPUT_BOTTOM, MUTED, PAGE, false))
        << "the characters after the first 40 reached the page before the Enter";
    EXPECT_EQ(run.output.find("dropping"), std::string::npos) << run.output;
}

// The frame monitor against two refresh rates: the frames come at the compositor's pace, never
// faster, and slower only when a busy machine makes the program miss a callback now and then.
TEST(Tour, FrameMonitorFollowsTheRefresh) {
    for (int refresh : {4, 8}) {
        Headless_Run run = run_demo("wait-frames " + std::to_string(refresh * 2) + "\nscreenshot monitor.png\nclose\nexpect-exit 0\n",
                                    {"--refresh", std::to_string(refresh)});
        ASSERT_FALSE(run.timed_out) << run.report();
        EXPECT_EQ(run.status, 0) << run.report();
        const Image& monitor = shot(run, "monitor.png");
        std::string fps = read_number(monitor, "", at::MONITOR_VALUE_LEFT, at::FPS_TOP, at::MONITOR_RIGHT, at::FPS_BOTTOM,
                                      GOLD, CARD);
        std::string frame = read_number(monitor, " ms", at::MONITOR_VALUE_LEFT, at::FRAME_TOP, at::MONITOR_RIGHT,
                                        at::FRAME_BOTTOM, GOLD, CARD);
        ASSERT_FALSE(fps.empty() || frame.empty()) << "the monitor's numbers cannot be read";
        EXPECT_LE(std::stod(fps), refresh) << "FPS " << fps;
        EXPECT_GE(std::stod(fps), refresh / 2) << "FPS " << fps;
        // A window holds only two or three frames here, so one late frame start shows.
        EXPECT_GE(std::stod(frame), 1000.0 / refresh * 0.8) << frame << " ms";
        EXPECT_LE(std::stod(frame), 1000.0 / refresh * 2.2) << frame << " ms";
        EXPECT_FALSE(frame.find('.') != std::string::npos && frame.back() == '0') << "trailing zeros: " << frame;
    }
}

// The tour of scripts/demo, whose first and last pictures are the README's: the frame monitor in
// them shows the rate the program ran at, not one dragged down by the screenshots. That rate is
// read off the compositor's trace, as the median time between answered frame callbacks, so a
// busy machine lowers both alike; it is at most the refresh.
TEST(Tour, TheDemoTourShowsTheRealFrameRate) {
    std::ifstream file(TESSARY_SOURCE_DIR "/scripts/demo-tour.txt");
    ASSERT_TRUE(file.good());
    std::stringstream tour;
    tour << file.rdbuf();
    Headless_Run run = run_demo(tour.str());
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();

    std::vector<u32> done;
    for (const Trace_Line* line : run.find("wl_callback", "done")) done.push_back(u32(std::stoul(line->arguments)));
    ASSERT_GT(done.size(), 20u);
    std::vector<u32> intervals;
    for (size_t i = 1; i < done.size(); i += 1) intervals.push_back(done[i] - done[i - 1]);
    std::nth_element(intervals.begin(), intervals.begin() + s64(intervals.size() / 2), intervals.end());
    double achieved = std::min(60.0, 1000.0 / std::max(1u, intervals[intervals.size() / 2]));

    for (const char* name : {"01-first-frame.png", "08-task-completed-and-removed.png"}) {
        const Image& image = shot(run, name);
        std::string fps = read_number(image, "", at::MONITOR_VALUE_LEFT, at::FPS_TOP, at::MONITOR_RIGHT, at::FPS_BOTTOM,
                                      GOLD, CARD);
        ASSERT_FALSE(fps.empty()) << name << ": the monitor cannot be read";
        EXPECT_GE(std::stod(fps), achieved * 0.6) << name << " shows " << fps << " FPS, the program ran at " << achieved;
        EXPECT_LE(std::stod(fps), 61) << name;
    }
}
