// A window that shows a cleared frame with a marker in its top-left corner, drawn by the frame
// loop of the program: it tells from a screenshot whether the render device presents frames,
// in the right channels, the right way up and at the right scale. It exits with status 0 when
// the compositor closes the window.
//
//     tessary-surface-client [CLEAR [MARKER]]     colours as RRGGBB; default 203060 and e03020
//
// The marker is 40 × 30 logical pixels.
//
//     tessary-surface-client scene                a small scene of boxes, borders, radii and text
//
// The scene shows at a glance whether the renderer draws what the styles say.
#include <stdlib.h>

#include "tessary/core/tessary.h"
#include "tessary/layout/layout.h"
#include "tessary/render/backend.h"
#include "tessary/render/renderer.h"
#include "tessary/text/font_data.h"
#include "tessary/wayland/window_surface.h"

using namespace tessary;

static Vector4 colour_argument(int count, char** arguments, int index, const char* fallback) {
    const char* text = index < count ? arguments[index] : fallback;
    char* end = nullptr;
    unsigned long value = strtoul(text, &end, 16);
    if (*end != '\0' || end - text != 6) fatal("a colour is six hex digits, RRGGBB, not %", text);
    return rgb(u8(value >> 16), u8(value >> 8), u8(value));
}

// At 480 × 320: boxes with four border widths, a rounded box with a border, a box on a higher z
// overlapping it, and text at two sizes.
static void scene() {
    ELEMENT({.background = color(rgb(28, 31, 35)),
             .width = grow(1),
             .height = grow(1),
             .padding = all(20),
             .direction = Direction::VERTICAL}) {
        ELEMENT({.margin = bottom(20)}) {
            ELEMENT({.background = color(rgb(200, 40, 40)),
                     .border_color = rgb(250, 250, 250),
                     .border_width = {{2, 4}, {6, 8}},
                     .width = fixed(120),
                     .height = fixed(80),
                     .margin = right(20)}) {}
            ELEMENT({.background = color(rgb(40, 160, 80)),
                     .border_radius = 24,
                     .border_color = rgb(184, 163, 106),
                     .border_width = all(3),
                     .width = fixed(120),
                     .height = fixed(80)}) {
                ELEMENT({.background = color({0.2f, 0.4f, 1.0f, 0.5f}),
                         .border_radius = 8,
                         .placement = {Placement_Kind::RELATIVE, {80, 40}},
                         .z_index = 1,
                         .width = fixed(80),
                         .height = fixed(60)}) {}
            }
        }
        text("tessary draws this scene", {.color = rgb(174, 184, 196), .font_size = 16});
        text("Big 32", {.color = rgb(255, 255, 255), .font_size = 32});
    }
}

// Static, as the program's records live for the whole run.
static Wayland_EGL_Backend backend;
static Wayland_EGL_Window window;
static Tessary tessary_context;
static Flat_Pool frame_pool;

int main(int count, char** arguments) {
    bool draw_scene = count > 1 && String(arguments[1]) == String("scene");
    Vector4 clear = draw_scene ? rgb(0, 0, 0) : colour_argument(count, arguments, 1, "203060");
    Vector4 marker = draw_scene ? rgb(0, 0, 0) : colour_argument(count, arguments, 2, "e03020");

    init_backend(&backend);
    init_window(&backend, &window, 1200, 720, "tessary surface client");
    static Font font = create_font(compiled_in_font());
    Base_Style base_style;
    base_style.font = &font;
    init_tessary(&tessary_context, &window, &backend, &base_style);
    init_font(&font);

    while (window.running) {
        Push_Allocator frame_allocator(flat_pool_allocator(&frame_pool));
        for (;;) {
            Wayland_Event event = next_event(&backend.connection, !can_draw(&window));
            if (!event.something) break;
            update_backend(&backend, event);
            update_window(&backend, &window, event);
        }
        begin_frame();
        if (draw_scene) {
            scene();
        } else {
            ELEMENT({.background = color(marker), .width = fixed(40), .height = fixed(30)}) {}
        }
        layout();
        draw(clear);
        reset_temporary_storage();
        flat_pool_reset(&frame_pool, false);
        end_frame();
    }
    return 0;
}
