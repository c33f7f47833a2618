// A UI context with a window of known size for tests that build frames without a compositor.
#pragma once

#include "tessary/core/tessary.h"
#include "tessary/wayland/window.h"

namespace tessary::testing_support {

// Like the program, per-frame memory comes from a frame pool that is reset after each frame;
// the tree's arrays come from the heap and are freed with the context.
struct Test_UI {
    Wayland_EGL_Window window;
    Tessary tessary;
    Flat_Pool frame_pool;

    explicit Test_UI(s32 logical_width = 1200, s32 logical_height = 720, f64 scale = 1.0) {
        window.logical_width = logical_width;
        window.logical_height = logical_height;
        window.scale = scale;
        window.width = s32(logical_width * scale + 0.5);
        window.height = s32(logical_height * scale + 0.5);
        init_keyboard_state(&window.keyboard_state);
        window.text = {0, window.text_buffer};
        Base_Style base;
        {
            Push_Allocator persistent(heap_allocator());
            init_tessary(&tessary, &window, nullptr, &base);
        }
        previous_allocator = context.allocator;
        context.allocator = flat_pool_allocator(&frame_pool);
    }

    ~Test_UI() {
        context.allocator = previous_allocator;
        release(tessary.node_tree.data, tessary.node_tree.allocator);
        release(tessary.layout_boxes.data, tessary.layout_boxes.allocator);
        release(tessary.measurements.data, tessary.measurements.allocator);
        release(tessary.glyphs.data, tessary.glyphs.allocator);
        if (current_tessary == &tessary) current_tessary = nullptr;
    }
    Test_UI(const Test_UI&) = delete;
    Test_UI& operator=(const Test_UI&) = delete;

    // One frame: begin, the components, end (layout and drawing are the caller's to add).
    template <typename Build>
    void frame(Build&& build) {
        begin_frame();
        build();
        end_frame();
        flat_pool_reset(&frame_pool, false);
    }

    Allocator previous_allocator;

    Node& node(s64 index) { return tessary.node_tree[index]; }
};

}  // namespace tessary::testing_support
