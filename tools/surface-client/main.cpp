// A window that shows a cleared frame with a marker in its top-left corner, drawn by the frame
// loop of the program: it tells from a screenshot whether the render device presents frames,
// in the right channels, the right way up and at the right scale. It exits with status 0 when
// the compositor closes the window.
//
//     tessary-surface-client [CLEAR [MARKER]]     colours as RRGGBB; default 203060 and e03020
//
// The marker is 40 × 30 logical pixels.
#include <stdlib.h>

#include "tessary/core/tessary.h"
#include "tessary/layout/layout.h"
#include "tessary/render/backend.h"
#include "tessary/render/renderer.h"
#include "tessary/wayland/window_surface.h"

using namespace tessary;

static Vector4 colour_argument(int count, char** arguments, int index, const char* fallback) {
    const char* text = index < count ? arguments[index] : fallback;
    char* end = nullptr;
    unsigned long value = strtoul(text, &end, 16);
    if (*end != '\0' || end - text != 6) fatal("a colour is six hex digits, RRGGBB, not %", text);
    return rgb(u8(value >> 16), u8(value >> 8), u8(value));
}

// Static, as the program's records live for the whole run.
static Wayland_EGL_Backend backend;
static Wayland_EGL_Window window;
static Tessary tessary_context;
static Flat_Pool frame_pool;

int main(int count, char** arguments) {
    Vector4 clear = colour_argument(count, arguments, 1, "203060");
    Vector4 marker = colour_argument(count, arguments, 2, "e03020");

    init_backend(&backend);
    init_window(&backend, &window, 1200, 720, "tessary surface client");
    Base_Style base_style;
    init_tessary(&tessary_context, &window, &backend, &base_style);

    while (window.running) {
        Push_Allocator frame_allocator(flat_pool_allocator(&frame_pool));
        for (;;) {
            Wayland_Event event = next_event(&backend.connection, !can_draw(&window));
            if (!event.something) break;
            update_backend(&backend, event);
            update_window(&backend, &window, event);
        }
        begin_frame();
        ELEMENT({.background = color(marker), .width = fixed(40), .height = fixed(30)}) {}
        layout();
        draw(clear);
        reset_temporary_storage();
        flat_pool_reset(&frame_pool, false);
        end_frame();
    }
    return 0;
}
