// A UI context with a window, in the middle of a frame: build a tree with ELEMENT blocks, call
// layout(), look at the nodes by their opening order.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tessary/core/tessary.h"
#include "tessary/layout/layout.h"
#include "tessary/wayland/window.h"

namespace tessary {

struct Layout_Test : testing::Test {
    Tessary tessary;
    Wayland_EGL_Window window;
    Base_Style base_style;

    void SetUp() override { open_frame(800, 600, 1.0); }

    void open_frame(s32 width, s32 height, f64 scale) {
        window.width = width;
        window.height = height;
        window.scale = scale;
        init_tessary(&tessary, &window, nullptr, &base_style);
        begin_frame();
    }

    void TearDown() override {
        release(tessary.node_tree.data, tessary.node_tree.allocator);
        release(tessary.measurements.data, tessary.measurements.allocator);
        current_tessary = nullptr;
    }

    const Node& node(s64 index) const { return tessary.node_tree.data[index]; }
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
