// A UI context with a window, in the middle of a frame: build a tree with ELEMENT blocks, call
// layout(), look at the nodes by their opening order. As in the program, the frame's memory
// (the layout scratch, shaped glyphs) comes from storage that is reset after every test.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tessary/core/tessary.h"
#include "tessary/layout/layout.h"
#include "tessary/text/font_data.h"
#include "tessary/wayland/window.h"

namespace tessary {

// One context for the whole run: fonts opened in it stay valid from test to test.
inline Tessary* layout_tessary() {
    static Tessary tessary;
    return &tessary;
}

struct Layout_Test : testing::Test {
    Wayland_EGL_Window window;
    Base_Style base_style;
    Allocator previous_allocator = {};

    void SetUp() override {
        open_frame(800, 600, 1.0);
        previous_allocator = context.allocator;
        context.allocator = temporary_allocator();
    }

    void TearDown() override {
        context.allocator = previous_allocator;
        reset_temporary_storage();
    }

    void open_frame(s32 width, s32 height, f64 scale) {
        window.width = width;
        window.height = height;
        window.scale = scale;
        Push_Allocator persistent(heap_allocator());
        init_tessary(layout_tessary(), &window, nullptr, &base_style);
        begin_frame();
    }

    const Node& node(s64 index) const { return layout_tessary()->node_tree.data[index]; }
};

// NaN in an expectation means "not checked".
struct Expected_Box {
    s64 node;
    f32 x, y;
};

inline void expect_boxes(const std::vector<Expected_Box>& expected, bool positions, const char* name) {
    for (const Expected_Box& e : expected) {
        const Node& n = current_tessary->node_tree.data[e.node];
        Vector2 actual = positions ? n.position : n.size;
        if (!std::isnan(e.x)) {
            EXPECT_NEAR(actual.x, e.x, 0.01) << name << ", node " << e.node;
        }
        if (!std::isnan(e.y)) {
            EXPECT_NEAR(actual.y, e.y, 0.01) << name << ", node " << e.node;
        }
    }
}

}  // namespace tessary
