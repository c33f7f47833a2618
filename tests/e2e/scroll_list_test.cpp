// Clipping, scrolling and hit testing end to end: build/bin/tessary-scroll-list with the
// software device on the headless compositor, driven by wheel, touchpad, key and pointer
// input from the script. Every row's blue channel is its index (tools/scroll-list/main.cpp),
// so a pixel at the top of the card names the first row shown.
#include <gtest/gtest.h>

#include <string>

#include "support/headless.h"

using namespace tessary;
using namespace tessary::testing_support;

namespace {

u8 channel(u32 pixel, int shift) { return u8(pixel >> shift); }

// The row at the card's top edge: blue, with red and green as every row has them.
int top_row(const Image& image, int y = 21) {
    u32 p = image.pixel(30, y);
    if (channel(p, 24) != 30 || channel(p, 16) != 60) return -1;
    return channel(p, 8);
}

const Image* shot(const Headless_Run& run, const std::string& name) {
    const Image* image = run.screenshot(name);
    EXPECT_NE(image, nullptr) << name << "\n" << run.report();
    return image;
}

}  // namespace

TEST(ScrollList, WheelTouchpadKeysAndThumbMoveTheListAndOnlyVisibleRowsTakeClicks) {
    const char* script = R"(wait-frames 5
screenshot start.png
motion 100 150
wheel vertical 3
wait-frames 4
screenshot wheel.png
click left 100 330
wait-frames 3
screenshot hidden-click.png
click left 100 100
wait-frames 3
screenshot row-click.png
axis vertical 20 finger
sleep 50
axis vertical 20 finger
sleep 50
axis vertical 20 finger
axis-stop vertical
sleep 1500
wait-frames 2
screenshot fling.png
tap Home
wait-frames 3
screenshot home.png
tap Page_Down
wait-frames 3
screenshot page-down.png
tap End
wait-frames 3
screenshot end.png
tap Home
wait-frames 3
motion 255 30
wait-frames 3
screenshot hover.png
button left press
wait-frames 2
motion 255 166
wait-frames 3
screenshot drag.png
motion 255 340
wait-frames 3
button left release
wait-frames 3
screenshot dragged.png
close
)";
    Headless_Run run = run_headless({.script = script,
                                     .options = {"--size", "480x360"},
                                     .program = {TESSARY_BIN_DIR "/tessary-scroll-list"},
                                     .environment = {"TESSARY_RENDERER=software"},
                                     .timeout_seconds = 120});
    ASSERT_EQ(run.status, 0) << run.report();

    const Image* start = shot(run, "start.png");
    ASSERT_TRUE(start);
    EXPECT_EQ(top_row(*start), 0);
    EXPECT_EQ(start->pixel(21, 21) >> 8, 0x14161Au) << "the card's rounded corner cuts the first row";
    EXPECT_EQ(top_row(*start, 310), 7) << "row 7 is cut at the card's bottom edge";
    EXPECT_EQ(start->pixel(30, 330) >> 8, 0x14161Au) << "nothing of row 8 below the card";

    const Image* wheel = shot(run, "wheel.png");
    ASSERT_TRUE(wheel);
    EXPECT_EQ(top_row(*wheel), 3) << "three notches of 48 pixels: 144";

    const Image* hidden = shot(run, "hidden-click.png");
    const Image* clicked = shot(run, "row-click.png");
    ASSERT_TRUE(hidden && clicked);
    EXPECT_EQ(hidden->pixel(310, 50) >> 8, 0xC80000u) << "a click where a row lies hidden below the card counts for none";
    EXPECT_EQ(clicked->pixel(310, 50) >> 8, 0x00C805u) << "the click at y 100 is on row 5";

    // The fingers alone move it 60 pixels from 144, to row 5 at the top; the fling carries on.
    const Image* fling = shot(run, "fling.png");
    ASSERT_TRUE(fling);
    EXPECT_GT(top_row(*fling), 5) << "the list carried on after the fingers lifted";

    const Image* home = shot(run, "home.png");
    const Image* page = shot(run, "page-down.png");
    const Image* end = shot(run, "end.png");
    ASSERT_TRUE(home && page && end);
    EXPECT_EQ(top_row(*home), 0);
    EXPECT_EQ(top_row(*page), 6) << "a page of 252 pixels";
    EXPECT_EQ(top_row(*end, 310), 199) << "the last row at the bottom";

    const Image* hover = shot(run, "hover.png");
    const Image* drag = shot(run, "drag.png");
    const Image* dragged = shot(run, "dragged.png");
    ASSERT_TRUE(hover && drag && dragged);
    EXPECT_EQ(top_row(*hover), 0);
    EXPECT_NE(hover->pixel(255, 30), hover->pixel(240, 30)) << "the thumb shows over the hovered list";
    EXPECT_NEAR(top_row(*drag), 96, 1) << "the thumb dragged half way down its track";
    EXPECT_EQ(top_row(*dragged, 310), 199) << "dragged past the end: the last row";
}
