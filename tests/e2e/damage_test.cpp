// Damage tracking end to end: the demo on the headless compositor, software device. With
// TESSARY_DAMAGE=check the program compares every frame it draws with damage against a full
// redraw of the same frame, pixel for pixel, and logs each difference; the compositor traces
// how many pixels each commit damages.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "page.h"

using namespace tessary;
using namespace tessary::testing_support;

namespace {

const char* const CHECKING = "checking every frame drawn with damage against a full redraw";

Headless_Run run_demo(const std::string& script, const std::string& damage, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--size", "1200x720", "--refresh", "144"});
    return run_headless({.script = script,
                         .options = options,
                         .program = {TESSARY_BIN_DIR "/components"},
                         .environment = {"TESSARY_RENDERER=software", "TESSARY_DAMAGE=" + damage},
                         .timeout_seconds = 300});
}

struct Commit_Damage {
    s64 damaged, total;
};

// The compositor's "wl_surface#N damaged D of T pixels" lines, in order, of the window's surface.
std::vector<Commit_Damage> damage_per_commit(const Headless_Run& run) {
    std::vector<Commit_Damage> commits;
    std::istringstream lines(run.output);
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = line.find(" damaged ");
        if (at == std::string::npos || line.find("wl_surface#") == std::string::npos) continue;
        Commit_Damage commit = {};
        if (sscanf(line.c_str() + at, " damaged %lld of %lld pixels", reinterpret_cast<long long*>(&commit.damaged),
                   reinterpret_cast<long long*>(&commit.total)) != 2) {
            continue;
        }
        if (commit.total >= 480ll * 360) commits.push_back(commit);  // the window, not the pointer's image
    }
    return commits;
}

void expect_checked(const Headless_Run& run, s64 at_least_partial) {
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    std::string everything = run.output + run.errors;
    EXPECT_NE(everything.find(CHECKING), std::string::npos) << "the program did not check its frames\n" << run.errors;
    EXPECT_EQ(everything.find("differs from a full redraw"), std::string::npos) << run.errors;
    // The check proves something only where frames were drawn in part (not only the one pixel
    // an unchanged frame damages to keep the frame callbacks coming).
    s64 partial = 0;
    for (Commit_Damage commit : damage_per_commit(run)) partial += commit.damaged > 1 && commit.damaged < commit.total;
    EXPECT_GE(partial, at_least_partial) << run.report();
}

std::string at_switch(int index) {
    return std::to_string(e2e::at::switch_centre_x(index)) + " " + std::to_string(e2e::at::switch_centre_y(index));
}

}  // namespace

// Hovering, a click, the TAB wave and its restart, the shuffle, typing a task, completing and
// removing tasks: every frame drawn with damage equals a full redraw.
TEST(DamageTour, EveryFrameOfTheTourEqualsAFullRedraw) {
    const std::string toggle = std::to_string(e2e::at::TOGGLE_X) + " " + std::to_string(e2e::at::TOGGLE_Y);
    std::string script = "wait-frames 3\n"
                         "motion " + at_switch(9) + "\n"
                         "wait-frames 3\n"
                         "click left " + at_switch(9) + "\n"
                         "wait-frames 10\n"
                         "tap Tab\n"
                         "sleep 300\n"
                         "tap Tab\n"
                         "sleep 900\n"
                         "click left " + toggle + "\n"
                         "sleep 2200\n"
                         "click left " + toggle + "\n"
                         "motion 700 630\n"
                         "type buy milk\n"
                         "wait-frames 3\n"
                         "tap BackSpace\n"
                         "tap Return\n"
                         "wait-frames 5\n"
                         "click left 150 248\n"
                         "wait-frames 5\n"
                         "click right 150 285\n"
                         "wait-frames 5\n"
                         "wheel vertical 3\n"
                         "sleep 600\n"
                         "close\n"
                         "expect-exit 0\n";
    Headless_Run run = run_demo(script, "check");
    expect_checked(run, 15);
}

// At a fractional scale, with a wl_compositor too old for damage_buffer: damage in surface
// coordinates, rounded outwards, still covers what changed.
TEST(DamageTour, FractionalScaleWithSurfaceDamage) {
    Headless_Run run = run_demo("wait-frames 3\n"
                                "tap Tab\n"
                                "wait-frames 10\n"
                                "sleep 500\n"
                                "close\n"
                                "expect-exit 0\n",
                                "check", {"--scale", "180", "--version", "wl_compositor=3"});
    expect_checked(run, 5);
    EXPECT_TRUE(run.find("wl_surface", "damage_buffer").empty());
    EXPECT_FALSE(run.find("wl_surface", "damage").empty());
}

// The scroll example's list in its rounded clip: wheel, a touchpad fling, the bar showing, dragged and
// fading, keys. The example draws on demand: two frames after each input, more while things move.
TEST(DamageTour, ScrollingInAClipWithItsBar) {
    Headless_Run run = run_headless({.script = "wait-frames 1\n"
                                               "motion 100 150\n"
                                               "wheel vertical 3\n"
                                               "wait-frames 2\n"
                                               "axis vertical 20 finger\n"
                                               "sleep 50\n"
                                               "axis vertical 20 finger\n"
                                               "axis-stop vertical\n"
                                               "sleep 800\n"
                                               "tap Page_Down\n"
                                               "wait-frames 2\n"
                                               "motion 255 30\n"
                                               "wait-frames 2\n"
                                               "button left press\n"
                                               "motion 255 166\n"
                                               "wait-frames 2\n"
                                               "button left release\n"
                                               "motion 10 340\n"
                                               "sleep 1500\n"
                                               "close\n"
                                               "expect-exit 0\n",
                                     .program = {TESSARY_BIN_DIR "/example-scroll"},
                                     .environment = {"TESSARY_RENDERER=software", "TESSARY_DAMAGE=check"},
                                     .timeout_seconds = 120});
    expect_checked(run, 10);
}

// The settled page redraws little: the caret and the frame monitor.
TEST(DamageTour, TheSettledPageDamagesLittle) {
    Headless_Run run = run_demo("sleep 1500\n"
                                "wait-frames 2\n"
                                "sleep 1500\n"
                                "close\n"
                                "expect-exit 0\n",
                                "tracked");
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    std::vector<Commit_Damage> commits = damage_per_commit(run);
    ASSERT_GT(commits.size(), 40u) << run.report();
    EXPECT_EQ(commits.front().damaged, commits.front().total) << "the first frame is drawn whole";
    // The second half of the run: the page has settled.
    std::vector<Commit_Damage> settled(commits.begin() + s64(commits.size() / 2), commits.end());
    s64 most = 0;
    std::vector<s64> damaged;
    for (Commit_Damage commit : settled) {
        damaged.push_back(commit.damaged);
        most = std::max(most, commit.damaged);
    }
    std::sort(damaged.begin(), damaged.end());
    s64 median = damaged[damaged.size() / 2];
    EXPECT_GE(damaged.front(), 1) << "every commit damages something, or some compositors stop answering frames";
    EXPECT_LT(median, 1200 * 720 / 20) << "median damage " << median;
    EXPECT_LT(most, 1200 * 720 / 5) << "the largest damage of a settled frame: " << most;
}
