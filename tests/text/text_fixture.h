// A current UI context with a window at a chosen scale and the compiled-in font opened in it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tessary/core/tessary.h"
#include "tessary/text/font_data.h"
#include "tessary/wayland/window.h"

namespace tessary {

// Each test gets a context of its own, so font keys start at 0. The contexts live in static
// storage for the whole run: fonts and FreeType are never closed, as in the program.
inline Tessary* fresh_tessary(Wayland_EGL_Window* window) {
    static Tessary contexts[64];
    static s64 count = 0;
    EXPECT_LT(count, 64) << "more contexts than the fixture holds";
    Tessary* tessary = &contexts[count++ % 64];
    Base_Style base_style;
    init_tessary(tessary, window, nullptr, &base_style);
    return tessary;
}

struct Text_Test : testing::Test {
    Wayland_EGL_Window window;
    Tessary* tessary = nullptr;
    Font font;

    void SetUp() override {
        tessary = fresh_tessary(&window);
        font = create_font(compiled_in_font());
        init_font(&font);
        tessary->base_style.font = &font;
    }
};

inline std::string text_of(String s) { return std::string(s.data, size_t(s.count)); }

}  // namespace tessary
