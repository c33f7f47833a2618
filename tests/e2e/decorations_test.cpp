// The demo's decorations on the headless compositor: with zxdg_decoration_manager_v1 offered
// (the default) the compositor decorates and the page fills the window; without it the program
// draws its own title bar, and presses on the bar become the toplevel requests that move,
// maximize, show the window menu and resize, while its close button ends the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/headless.h"

using namespace tessary;
using namespace tessary::testing_support;

namespace {

constexpr u32 PAGE = 0x1C1F23FF, BAR_ACTIVE = 0x24282EFF;

Headless_Run run_demo(const std::string& script, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--size", "1200x720"});
    return run_headless({.script = script,
                         .options = options,
                         .program = {TESSARY_BIN_DIR "/components"},
                         .environment = {"TESSARY_RENDERER=software"},
                         .timeout_seconds = 120});
}

// Pixels at least this much lighter than the bar in a rectangle: the title's or a glyph's ink.
int ink(const Image& image, int x0, int y0, int width, int height) {
    int count = 0;
    for (int y = y0; y < y0 + height; y += 1) {
        for (int x = x0; x < x0 + width; x += 1) count += (image.pixel(x, y) >> 24) > 0x80;
    }
    return count;
}

TEST(Decorations, ServerSideWhereOfferedSoThePageFillsTheWindow) {
    Headless_Run run = run_demo("wait-frames 5\nscreenshot shot.png\nclose\nexpect-exit 0\n");
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    auto set = run.find("zxdg_toplevel_decoration_v1", "set_mode");
    ASSERT_EQ(set.size(), 1u) << run.report();
    EXPECT_EQ(set[0]->arguments, "2");
    const Image* shot = run.screenshot("shot.png");
    ASSERT_NE(shot, nullptr) << run.report();
    for (int y : {2, 16, 30}) EXPECT_EQ(shot->pixel(5, y), PAGE) << "y " << y;
}

TEST(Decorations, OwnTitleBarWithoutTheManagerAndItsPresses) {
    const std::string script =
        "wait-frames 5\n"
        "screenshot bar.png\n"
        // A drag on the bar's empty middle.
        "motion 600 16\nbutton left press\nwait-frames 2\nmotion 620 30\nwait-frames 2\nbutton left release\n"
        "wait-frames 2\n"
        // A double-click there, then a right-click.
        "click left 600 16\nwait-frames 1\nclick left 600 16\nwait-frames 2\n"
        "click right 500 16\nwait-frames 2\n"
        // The bottom-right corner, then the close button.
        "click left 1198 718\nwait-frames 2\n"
        "click left 1180 16\n"
        "expect-exit 0\n";
    Headless_Run run = run_demo(script, {"--without", "zxdg_decoration_manager_v1"});
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_TRUE(run.find("zxdg_toplevel_decoration_v1", "set_mode").empty());

    const Image* bar = run.screenshot("bar.png");
    ASSERT_NE(bar, nullptr) << run.report();
    EXPECT_EQ(bar->pixel(600, 16), BAR_ACTIVE);
    EXPECT_EQ(bar->pixel(5, 34), PAGE);      // the page starts below the 32 pixels of the bar
    EXPECT_GT(ink(*bar, 10, 6, 200, 20), 40);     // the title
    EXPECT_GT(ink(*bar, 1160, 4, 40, 24), 8);     // close
    EXPECT_GT(ink(*bar, 1120, 4, 40, 24), 8);     // maximize
    EXPECT_GT(ink(*bar, 1080, 4, 40, 24), 8);     // minimize
    EXPECT_EQ(ink(*bar, 700, 4, 300, 24), 0);     // nothing between

    EXPECT_EQ(run.find("xdg_toplevel", "move").size(), 1u) << run.report();
    EXPECT_EQ(run.find("xdg_toplevel", "set_maximized").size(), 1u) << run.report();
    auto menu = run.find("xdg_toplevel", "show_window_menu");
    ASSERT_EQ(menu.size(), 1u) << run.report();
    EXPECT_NE(menu[0]->arguments.find("500, 16"), std::string::npos) << menu[0]->text;
    auto resize = run.find("xdg_toplevel", "resize");
    ASSERT_EQ(resize.size(), 1u) << run.report();
    EXPECT_EQ(resize[0]->arguments.substr(resize[0]->arguments.rfind(' ') + 1), "10") << resize[0]->text;
}

}  // namespace
