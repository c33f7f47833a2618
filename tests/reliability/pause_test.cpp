// Ten seconds without frame callbacks (a hidden window) while a key is held and repeating, then
// frames again: the demo sleeps through the pause, its first frame after it takes what fits of
// the repeats, and the frame monitor's first figures after it cover it.
#include <gtest/gtest.h>

#include "demo/demo_fixture.h"
#include "reliability/demo_run.h"

using namespace tessary;
using namespace tessary::testing_support;

TEST(HiddenWindow, TheDemoSleepsThroughTenSecondsWithoutFramesAndCarriesOnAfter) {
    Headless_Run run = run_demo("wait-frames 10\n"
                                "key a press\n"
                                "sleep 1000\n"
                                "hide\n"
                                "screenshot before.png\n"
                                "sample-client\n"
                                "sleep 10000\n"
                                "sample-client\n"
                                "show\n"
                                "wait-frames 2\n"
                                "sample-client\n"
                                "screenshot after.png\n"
                                "key a release\n"
                                "wait-frames 10\n"
                                "close\n"
                                "expect-exit 0\n",
                                {"--repeat", "25,600"}, {}, 90);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(run.errors, "") << "no key event dropped with a message";
    std::vector<Client_Usage> usage = client_usage(run.output);
    ASSERT_EQ(usage.size(), 3u) << run.report();
    const Client_Usage &hidden = usage[0], &still_hidden = usage[1], &shown = usage[2];
    EXPECT_GE(still_hidden.seconds - hidden.seconds, 10.0);
    // No spin: a few milliseconds of processor time in ten seconds. No flood: at most the frame
    // that was on its way when the window hid.
    EXPECT_LT(still_hidden.cpu_ms - hidden.cpu_ms, 200) << run.report();
    EXPECT_LE(still_hidden.requests - hidden.requests, 4) << run.report();
    EXPECT_LE(still_hidden.committed - still_hidden.answered, 1);
    // Frames again at once: two answered callbacks after the window shows, in well under the
    // time the backlog of 250 repeats would take at one event per frame.
    EXPECT_LT(shown.seconds - still_hidden.seconds, 5.0) << run.report();
    EXPECT_GE(shown.answered - still_hidden.answered, 2);
    const Image *before = run.screenshot("before.png"), *after = run.screenshot("after.png");
    ASSERT_TRUE(before && after);
    // The repeats caught up (the input box fills to its 40 bytes) and the monitor changed.
    EXPECT_TRUE(region_differs(*before, *after, 36, 143, 348, 40));
    EXPECT_TRUE(region_differs(*before, *after, 1030, 20, 150, 50));
}

// The text shown right of a label of the frame monitor.
static std::string value_after(demo::Demo& d, const std::string& label) {
    s64 at = d.find_text(label);
    for (s64 i = at + 1; at != -1 && i < d.ui.tessary.node_tree.count; i += 1) {
        std::string text = demo::Demo::text_of(d.node(i));
        if (!text.empty()) return text;
    }
    return "";
}

// The figures as the page computes them, with the clock in hand: 60 frames a second, a pause of
// ten seconds, then 60 a second again.
TEST(HiddenWindow, TheFrameMonitorsFirstFiguresAfterThePauseCoverIt) {
    demo::Demo& d = demo::fresh_demo();
    d.run(2.0, 1.0 / 60);
    EXPECT_EQ(value_after(d, "FPS:"), "60");
    d.frame(10.0);
    // The last update was less than half a second before the pause, so at most 31 frames share
    // the average with it: without the pause the figures would still read 60 and 16.67 ms.
    std::string fps = value_after(d, "FPS:"), frame = value_after(d, "frame:");
    EXPECT_LE(std::stoi(fps), 3) << fps;
    ASSERT_TRUE(frame.ends_with(" ms")) << frame;
    EXPECT_GE(std::stod(frame), 10000.0 / 31) << frame;
    d.run(0.6, 1.0 / 60);
    EXPECT_EQ(value_after(d, "frame:"), "16.67 ms") << "back to the steady figures half a second later";
}
