// The demo page run frame by frame without a compositor: time is driven by hand, input goes
// straight into the window records, and the laid-out tree is there to look at after each frame.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "components.h"
#include "support/ui_context.h"
#include "tessary/layout/layout.h"
#include "tessary/text/font_data.h"

namespace demo {

using tessary::testing_support::Test_UI;

// The font and its engines are opened once per process and outlive every page, as in the program.
struct Opened_Font {
    Test_UI holder{1, 1};
    Font font = create_font(compiled_in_font());
    Opened_Font() { init_font(&font); }
};

struct Demo {
    Test_UI ui{1200, 720};
    f64 now = 0.5;

    explicit Demo(Opened_Font* opened) {
        ui.tessary.freetype_library = opened->holder.tessary.freetype_library;
        ui.tessary.shaping_context = opened->holder.tessary.shaping_context;
        ui.tessary.font_counter = opened->holder.tessary.font_counter;
        ui.tessary.base_style.font = &opened->font;
        context.clock_override = now;
        context.random = {};
    }
    ~Demo() { context.clock_override = NaN; }

    // One frame of the page, `dt` seconds after the previous one. The tree stays for inspection
    // until the next frame; its per-frame memory is reset when that frame starts.
    void frame(f64 dt = 1.0 / 60) {
        flat_pool_reset(&ui.frame_pool, false);
        now += dt;
        context.clock_override = now;
        begin_frame();
        COMPONENT(App);
        layout();
        end_frame();
    }

    void run(f64 seconds, f64 dt = 1.0 / 60) {
        for (f64 t = 0; t < seconds - 1e-9; t += dt) frame(dt);
    }

    const Node& node(s64 index) { return ui.tessary.node_tree[index]; }

    static std::string text_of(const Node& node) {
        std::string s;
        for (const Glyph& g : glyphs_of(node).array) s.append(reinterpret_cast<const char*>(g.utf8.encoded), size_t(g.utf8.encoded_length));
        return s;
    }

    // The first text node whose text is `content`, or -1.
    s64 find_text(const std::string& content) {
        for (s64 i = 0; i < ui.tessary.node_tree.count; i += 1) {
            if (glyphs_of(node(i)).array.count > 0 && text_of(node(i)) == content) return i;
        }
        return -1;
    }

    std::string text_starting(const std::string& prefix) {
        for (s64 i = 0; i < ui.tessary.node_tree.count; i += 1) {
            std::string s = text_of(node(i));
            if (s.rfind(prefix, 0) == 0) return s;
        }
        return "";
    }

    // The 64 switch tracks in index order: the only elements 44 wide and fixed.
    std::vector<const Node*> tracks() {
        std::vector<const Node*> result;
        for (const Node& n : ui.tessary.node_tree) {
            if (n.kind == Kind::ELEMENT && n.style.width.kind == Sizing_Kind::FIXED && n.style.width.value == 44) {
                result.push_back(&n);
            }
        }
        return result;
    }

    // Which switches look on: their track has turned gold.
    std::vector<bool> switches_on() {
        std::vector<bool> on;
        for (const Node* track : tracks()) on.push_back(track->style.background.color.x > 0.6f);
        return on;
    }

    Vector2 centre(s64 index) {
        const Node& n = node(index);
        return {n.position.x + n.size.x / 2, n.position.y + n.size.y / 2};
    }

    void click(Vector2 at, Mouse_Button button = Mouse_Button::LEFT) {
        Mouse_State& mouse = ui.window.mouse_state;
        mouse.inside = true;
        mouse_press(&mouse, button, at);
        mouse_release(&mouse, button);
    }

    void press_key(Key key) { add_key_event(&ui.window.keyboard_state, {Key_Event::PRESSED, key}); }

    void type(const std::string& text) {
        append_text({s64(text.size()), text.data()}, &ui.window.text, ui.window.text_buffer, TEXT_BUFFER_SIZE);
    }
};

// A new page for each test, with the random source back at its start.
inline Demo& fresh_demo() {
    static Opened_Font* opened = new Opened_Font;
    static Demo* demo = nullptr;
    delete demo;
    demo = new Demo(opened);
    return *demo;
}

}  // namespace demo
