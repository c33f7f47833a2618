/*
 * Checks build_draw_list on trees built with ELEMENT and COMPONENT: the order of instances by z
 * index then tree order, the style fields packed into each instance, and the packing helpers'
 * round trips. Each tree test makes a Test_UI first, builds between begin_frame and end_frame, and
 * calls build_draw_list before end_frame.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/ui_context.h"
#include "tessary/render/draw_list.h"

using namespace tessary;
using namespace tessary::testing_support;

// One z-1 element of width 1 inside a component, so the tree holds a scope node around it.
static void Panel() {
    ELEMENT({.z_index = 1, .width = fixed(1)}) {}
}

TEST(DrawList, InstancesAreSortedByZThenTreeOrderAndScopesAreSkipped) {
    Test_UI ui;
    Draw_List list;
    begin_frame();
    // Widths tell the instances apart.
    ELEMENT({.background = color(rgb(1, 0, 0)), .width = fixed(100), .height = fixed(50)}) {  // 0, z 0
        ELEMENT({.z_index = 2, .width = fixed(2)}) {}                                          // 1, z 2
        COMPONENT(Panel);                                                                      // scope + z 1
        ELEMENT({.width = fixed(3)}) {}                                                        // z 0
    }
    list = build_draw_list();
    // Five nodes counting the component's scope, but only four instances: the scope draws nothing.
    ASSERT_EQ(list.instances.count, 4);
    f32 widths[4];
    for (s64 i = 0; i < 4; i += 1) widths[i] = list.instances[i].size.x;
    EXPECT_EQ(widths[0], 100) << "tree order within one z: the parent first";
    EXPECT_EQ(widths[1], 3);
    EXPECT_EQ(widths[2], 1) << "the panel, z 1";
    EXPECT_EQ(widths[3], 2);
    // rgb takes 0..255 channel values: 1 comes back as 1/255.
    EXPECT_EQ(unpack_color(list.instances[0].color).x, 1.0f / 255);
    for (const Draw_Instance& instance : list.instances) EXPECT_EQ(instance.kind, Draw_Instance_Kind::NODE);
    end_frame();
}

TEST(DrawList, BoxesCarryTheirStyleWithTheRadiusClampedToTheSmallerSide) {
    Test_UI ui;
    begin_frame();
    ELEMENT({.border_radius = 80,
             .border_color = rgb(0, 255, 0),
             .border_width = {{1, 2}, {3, 4}},
             .width = fixed(100),
             .height = fixed(50)}) {}
    Style gradient;
    gradient.background.kind = Background_Kind::GRADIENT;
    gradient.border_radius = 10;
    ELEMENT(gradient) {}
    Draw_List list = build_draw_list();
    ASSERT_EQ(list.instances.count, 2);
    const Draw_Instance& box = list.instances[0];
    // Radius 80 on a 100 × 50 box becomes 50.
    EXPECT_EQ(box.border_radius, 50) << "clamped to the full smaller side, not half of it";
    EXPECT_EQ(unpack_half(box.border_width[0]), 1);
    EXPECT_EQ(unpack_half(box.border_width[1]), 2);
    EXPECT_EQ(unpack_half(box.border_width[2]), 3);
    EXPECT_EQ(unpack_half(box.border_width[3]), 4);
    EXPECT_EQ(unpack_color(box.border_color).y, 1);
    EXPECT_EQ(list.instances[1].color.a, 0) << "gradient backgrounds are transparent";
    EXPECT_EQ(list.instances[1].border_radius, 0) << "a zero-size box has no radius";
    end_frame();
}

TEST(DrawList, AnEmptyTreeGivesNoInstances) {
    Test_UI ui;
    begin_frame();
    COMPONENT([] {});
    Draw_List list = build_draw_list();
    EXPECT_EQ(list.instances.count, 0);
    EXPECT_EQ(list.uploads.count, 0);
    end_frame();
}

// The instance's packed fields: every 8-bit channel comes back exactly, and border widths round
// to the nearest half-precision value, ties to even, with the ranges' ends saturating.
TEST(DrawList, PackedColoursAndWidthsComeBackAsTheShaderReadsThem) {
    for (int k = 0; k <= 255; k += 1) {
        f32 channel = f32(k) / 255.0f;
        // ASSERT stops at the first channel that fails to come back.
        ASSERT_EQ(unpack_color(pack_color({channel, 0, 0, 1})).x, channel) << k;
    }
    EXPECT_EQ(pack_unit(-0.5f), 0);
    EXPECT_EQ(pack_unit(2.0f), 65535);
    struct Case {
        f32 width;
        f32 read;
    };
    // Halves are exact up to 2048 and then step by 2, so 2049 is a tie rounding to the even 2048
    // and 2051 one rounding to 2052; past 65504 the value becomes infinity, 6e-5 lies in the
    // subnormal range, and 1 + 2^-11 and 1 + 3·2^-11 are ties between neighbours 2^-10 apart,
    // settled on 1 and 1 + 2^-9.
    const Case cases[] = {
        {0, 0},           {1, 1},         {1.5f, 1.5f},      {0.25f, 0.25f},   {2048, 2048},
        {2049, 2048},     {2051, 2052},   {65504, 65504},    {1e-8f, 0},       {0.1f, 0.0999755859375f},
        {6e-5f, 6.002187728881836e-05f},  {1e6f, INFINITY},  {1.00048828125f, 1}, {1.00146484375f, 1.001953125f},
    };
    for (const Case& c : cases) EXPECT_EQ(unpack_half(pack_half(c.width)), c.read) << c.width;
}
