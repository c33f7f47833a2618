#include <gtest/gtest.h>

#include "support/ui_context.h"
#include "tessary/render/draw_list.h"

using namespace tessary;
using namespace tessary::testing_support;

static void Panel() {
    ELEMENT({.z_index = 1}) {}
}

TEST(DrawList, InstancesAreSortedByZThenTreeOrderAndScopesAreSkipped) {
    Test_UI ui;
    Draw_List list;
    begin_frame();
    ELEMENT({.background = color(rgb(1, 0, 0)), .width = fixed(100), .height = fixed(50)}) {  // 0, z 0
        ELEMENT({.z_index = 2}) {}                                                             // 1, z 2
        COMPONENT(Panel);                                                                      // scope + z 1
        ELEMENT() {}                                                                           // z 0
    }
    list = build_draw_list();
    ASSERT_EQ(list.instances.count, 4);
    u16 zs[4];
    for (s64 i = 0; i < 4; i += 1) zs[i] = list.instances[i].z;
    EXPECT_EQ(zs[0], 0);
    EXPECT_EQ(zs[1], 0);
    EXPECT_EQ(zs[2], 1);
    EXPECT_EQ(zs[3], 2);
    EXPECT_EQ(list.instances[0].size.x, 100) << "tree order within one z: the parent first";
    EXPECT_EQ(list.instances[0].color.x, 1.0f / 255);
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
    EXPECT_EQ(box.border_radius, 50) << "clamped to the full smaller side, not half of it";
    EXPECT_EQ(box.border_width.x, 1);
    EXPECT_EQ(box.border_width.y, 2);
    EXPECT_EQ(box.border_width.z, 3);
    EXPECT_EQ(box.border_width.w, 4);
    EXPECT_EQ(box.border_color.y, 1);
    EXPECT_EQ(box.uv_min.x, 0);
    EXPECT_EQ(list.instances[1].color.w, 0) << "gradient backgrounds are transparent";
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
