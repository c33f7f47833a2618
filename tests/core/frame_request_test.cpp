#include <gtest/gtest.h>

#include <cmath>

#include "support/ui_context.h"

using namespace tessary;
using namespace tessary::testing_support;

// What a frame asks for is what the runner waits for: the earliest request, cleared by the
// next frame.
TEST(Frame_Requests, TheEarliestRequestOfAFrameCountsAndTheNextFrameForgetsIt) {
    Test_UI ui;
    context.clock_override = 10.0;
    EXPECT_TRUE(std::isinf(ui.tessary.next_frame_wanted)) << "nothing asked for yet";
    ui.frame([] {
        request_frame_after(0.5);
        request_frame_after(0.25);
        request_frame_after(2.0);
        request_frame_after(NaN);
    });
    EXPECT_DOUBLE_EQ(ui.tessary.next_frame_wanted, 10.25);
    ui.frame([] { request_frame(); });
    EXPECT_DOUBLE_EQ(ui.tessary.next_frame_wanted, 10.0) << "another frame right away";
    ui.frame([] {});
    EXPECT_TRUE(std::isinf(ui.tessary.next_frame_wanted)) << "a frame that asks nothing lets the runner sleep";
    context.clock_override = NaN;
}
