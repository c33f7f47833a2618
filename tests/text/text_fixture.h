// A current UI context with a window at a chosen scale and the compiled-in font opened in it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tessary/core/tessary.h"
#include "tessary/text/font_data.h"
#include "tessary/wayland/window.h"

namespace tessary {

// Each test gets a context of its own, so font keys start at 0. Contexts and fonts live in
// static storage for the whole run: fonts and FreeType are never closed, as in the program.
struct Text_Context {
    Tessary tessary;
    Font font;
    Flat_Pool frame_pool;  // what the program's per-frame pool is: glyph arrays live in it
};

inline Text_Context* fresh_text_context(Wayland_EGL_Window* window) {
    static Text_Context contexts[64];
    static s64 count = 0;
    EXPECT_LT(count, 64) << "more contexts than the fixture holds";
    Text_Context* c = &contexts[count++ % 64];
    Push_Allocator persistent(heap_allocator());
    Base_Style base_style;
    init_tessary(&c->tessary, window, nullptr, &base_style);
    c->font = create_font(compiled_in_font());
    init_font(&c->font);
    c->tessary.base_style.font = &c->font;
    if (!c->frame_pool.memory_base) {
        EXPECT_TRUE(flat_pool_reserve(&c->frame_pool, 64 << 20));
    }
    return c;
}

struct Text_Test : testing::Test {
    Wayland_EGL_Window window;
    Text_Context* text_context = fresh_text_context(&window);
    Tessary* tessary = &text_context->tessary;
    Font& font = text_context->font;
    Push_Allocator frame_allocator{flat_pool_allocator(&text_context->frame_pool)};
};

inline std::string text_of(String s) { return std::string(s.data, size_t(s.count)); }

}  // namespace tessary
