// The demo at scales a compositor may send: absurd ones are refused with one line and the page
// goes on at its scale; the largest one it takes, on a tiny window, draws and closes as usual;
// a walk through many scales leaves every glyph drawn as a fresh start draws it.
#include <gtest/gtest.h>

#include "reliability/demo_run.h"

using namespace tessary::testing_support;

namespace {

struct Scale_Case {
    const char* name;
    std::vector<std::string> options;
    const char* commands;
    const char* message;  // the one line printed, or "" for none
    int width, height;    // the buffer after the commands
};

const Scale_Case scale_cases[] = {
    {"Zero", {}, "scale 0", "ignoring scale 0 from the compositor, keeping scale 1: the program draws at scales up to 16",
     1200, 720},
    {"AThousand", {}, "scale 120000",
     "ignoring scale 1000 from the compositor, keeping scale 1: the program draws at scales up to 16", 1200, 720},
    {"TheLargestFractionalScale", {}, "scale 4294967295",
     "ignoring scale 35791394.125 from the compositor, keeping scale 1: the program draws at scales up to 16", 1200,
     720},
    {"SixteenOnTheUsualWindow", {}, "scale 1920",
     "ignoring scale 16 from the compositor, keeping scale 1: the buffers would be 19200 x 11520 pixels, more than "
     "16384 a side",
     1200, 720},
    {"SixteenOnATinyWindow", {}, "configure 40 30\nwait-frames 2\nscale 1920", "", 640, 480},
    {"ANegativeBufferScale", {"--without", "wp_fractional_scale_manager_v1"}, "buffer-scale -3",
     "ignoring scale -3 from the compositor, keeping scale 1: the program draws at scales up to 16", 1200, 720},
    {"ABufferScaleOfAHundred", {"--without", "wp_fractional_scale_manager_v1"}, "buffer-scale 100",
     "ignoring scale 100 from the compositor, keeping scale 1: the program draws at scales up to 16", 1200, 720},
};

void PrintTo(const Scale_Case& c, std::ostream* out) { *out << c.commands; }

struct Scales : testing::TestWithParam<Scale_Case> {};

TEST_P(Scales, AreTakenOrRefusedAndTheCloseRequestIsAnswered) {
    const Scale_Case& c = GetParam();
    Headless_Run run = run_demo(std::string("wait-frames 3\n") + c.commands +
                                    "\nwait-frames 3\nscreenshot after.png\nclose\nexpect-exit 0\n",
                                c.options, {}, 90);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(run.errors, c.message[0] ? std::string(c.message) + "\n" : "") << run.report();
    const Image* after = run.screenshot("after.png");
    ASSERT_NE(after, nullptr) << run.report();
    EXPECT_EQ(after->width, c.width);
    EXPECT_EQ(after->height, c.height);
    EXPECT_GE(run.find("wl_surface", "commit").size(), 7u) << "frames went on after the scale";
}

INSTANTIATE_TEST_SUITE_P(Reliability, Scales, testing::ValuesIn(scale_cases),
                         [](const testing::TestParamInfo<Scale_Case>& info) { return info.param.name; });

// Logical rectangles of text with nothing that moves: the task labels, the switch card's header
// and its hint.
struct Region {
    int x, y, width, height;
};
const Region still_text[] = {{70, 200, 300, 155}, {430, 100, 740, 45}, {430, 660, 300, 30}};

TEST(Reliability, AWalkThroughThirteenScalesLeavesEveryGlyphDrawn) {
    std::string walk = "wait-frames 2\n";
    for (int scale = 120; scale <= 360; scale += 20) walk += "scale " + std::to_string(scale) + "\nwait-frames 2\n";
    Headless_Run walked = run_demo(walk + "scale 180\nwait-frames 3\nscreenshot walked.png\nclose\nexpect-exit 0\n", {},
                                   {}, 240);
    ASSERT_FALSE(walked.timed_out) << walked.report();
    EXPECT_EQ(walked.status, 0) << walked.report();
    EXPECT_EQ(walked.errors, "") << walked.report();
    Headless_Run fresh = run_demo("wait-frames 3\nscreenshot fresh.png\nclose\nexpect-exit 0\n", {"--scale", "180"}, {}, 90);
    ASSERT_EQ(fresh.status, 0) << fresh.report();
    const Image *a = walked.screenshot("walked.png"), *b = fresh.screenshot("fresh.png");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->width, 1800);
    ASSERT_EQ(b->width, 1800);
    for (const Region& r : still_text) {
        int x = r.x * 3 / 2, y = r.y * 3 / 2;
        bool shows_text = false;
        for (int row = y; row < y + r.height * 3 / 2; row += 1) {
            for (int column = x; column < x + r.width * 3 / 2; column += 1) shows_text |= a->pixel(column, row) != a->pixel(x, y);
        }
        EXPECT_TRUE(shows_text) << "region at " << r.x << ", " << r.y;
        EXPECT_FALSE(region_differs(*a, *b, r.x * 3 / 2, r.y * 3 / 2, r.width * 3 / 2, r.height * 3 / 2))
            << "region at " << r.x << ", " << r.y;
    }
}

}  // namespace
