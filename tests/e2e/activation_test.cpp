// A launcher's activation token: the demo started with XDG_ACTIVATION_TOKEN hands it to
// xdg_activation_v1 with its window's surface, once.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/headless.h"

using namespace tessary::testing_support;

TEST(Activation, TheLaunchersTokenActivatesTheWindowsSurfaceOnce) {
    Headless_Run run = run_headless({.script = "wait-frames 5\nclose\nexpect-exit 0\n",
                                     .options = {"--size", "1200x720"},
                                     .program = {TESSARY_BIN_DIR "/components"},
                                     .environment = {"TESSARY_RENDERER=software", "XDG_ACTIVATION_TOKEN=x"},
                                     .timeout_seconds = 120});
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    std::vector<const Trace_Line*> toplevels = run.find("xdg_wm_base", "get_xdg_surface");
    ASSERT_EQ(toplevels.size(), 1u) << run.report();
    std::string surface = toplevels[0]->arguments.substr(toplevels[0]->arguments.find("wl_surface#"));
    std::vector<const Trace_Line*> activations = run.find("xdg_activation_v1", "activate");
    ASSERT_EQ(activations.size(), 1u) << run.report();
    EXPECT_EQ(activations[0]->arguments, "\"x\", " + surface);
    // The compositor never issued "x": it says so and carries on.
    EXPECT_NE(run.output.find("activate \"x\" " + surface + ": unknown token"), std::string::npos) << run.output;
}
