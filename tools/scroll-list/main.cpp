// A list of 200 rows in a scroll area that fills a clipped card with rounded corners, and a
// swatch that shows the last row clicked. Each row's colour names it: blue is its index, so a
// screenshot tells which rows are where. The loop is the demo's.
//
//     page background (20, 22, 26); card at (20, 20), 240 × 300, radius 16;
//     row i: 40 high, rgb(30, 60, i), "row i" from x 68; swatch at (280, 20), 60 × 60:
//     rgb(200, 0, 0) before any click, rgb(0, 200, i) after a click on row i.
#include "tessary/layout/layout.h"
#include "tessary/render/backend.h"
#include "tessary/render/renderer.h"
#include "tessary/text/font_data.h"
#include "tessary/wayland/window_surface.h"

using namespace tessary;

static Flat_Pool frame_pool;
inline constexpr s64 FRAME_POOL_RESERVATION = 1ll << 30;
inline constexpr s64 ROWS = 200;

static void Scroll_List() {
    s64* clicked = state<s64>(-1);
    ELEMENT({.background = color(rgb(20, 22, 26)), .width = grow(1), .height = grow(1), .padding = all(20)}) {
        ELEMENT({.background = color(rgb(40, 44, 52)), .border_radius = 16, .overflow = Overflow::CLIP,
                 .width = fixed(240), .height = fixed(300), .direction = Direction::VERTICAL}) {
            ELEMENT({.overflow = Overflow::SCROLL_Y, .width = grow(1), .height = grow(1), .direction = Direction::VERTICAL},
                    "list") {
                for (s64 i = 0; i < ROWS; i += 1) {
                    ELEMENT({.background = color(rgb(30, 60, u8(i))), .width = grow(1), .height = fixed(40),
                             .padding = left(48), .y_justification = Alignment::CENTER},
                            format("row-%", i)) {
                        if (on_click(Mouse_Button::LEFT)) *clicked = i;
                        text(format("row %", i), {.font_size = 16, .text_wrapping = Text_Wrapping::NONE});
                    }
                }
            }
        }
        Vector4 swatch = *clicked < 0 ? rgb(200, 0, 0) : rgb(0, 200, u8(*clicked));
        ELEMENT({.background = color(swatch), .width = fixed(60), .height = fixed(60), .margin = left(20)}) {}
    }
}

static void render() {
    begin_frame();
    COMPONENT(Scroll_List);
    layout();
    draw({0, 0, 0, 1});
    reset_temporary_storage();
    flat_pool_reset(&frame_pool, false);
    end_frame();
}

int main() {
    static Wayland_EGL_Backend backend;
    static Wayland_EGL_Window window;
    init_backend(&backend);
    init_window(&backend, &window, 480, 360, "tessary: scroll list");
    static Font font = create_font(compiled_in_font());
    static Tessary tessary;
    Base_Style base_style{&font, {1, 1, 1, 1}, 16, 600, 1.0f, Text_Wrapping::WORD, Cursor::DEFAULT};
    init_tessary(&tessary, &window, &backend, &base_style);
    init_font(&font);
    if (!flat_pool_reserve(&frame_pool, FRAME_POOL_RESERVATION)) fatal("could not reserve the frame pool");

    while (window.running) {
        Push_Allocator frame(flat_pool_allocator(&frame_pool));
        for (;;) {
            bool wait = window.running && !can_draw(&window);
            Wayland_Event event = next_event(&backend.connection, wait);
            if (!event.something) break;
            update_backend(&backend, event);
            update_window(&backend, &window, event);
        }
        if (can_draw(&window)) render();
    }
    return 0;
}
