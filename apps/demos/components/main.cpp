// The demo program: one window, the page of components, redrawn whenever the compositor lets it.
#include "components.h"
#include "tessary/app/decorations.h"
#include "tessary/layout/layout.h"
#include "tessary/render/backend.h"
#include "tessary/render/renderer.h"
#include "tessary/text/font_data.h"
#include "tessary/wayland/window_surface.h"

using namespace tessary;

// Everything made during one iteration of the loop comes from here and goes at its end.
static Flat_Pool frame_pool;
static constexpr const char* TITLE = "tessary: state and components";
inline constexpr s64 FRAME_POOL_RESERVATION = 1ll << 30;

static void render() {
    begin_frame();
    DECORATED_WINDOW(TITLE) { COMPONENT(demo::App); }
    layout();
    draw({0, 0, 0, 1});
    reset_temporary_storage();
    flat_pool_reset(&frame_pool, false);
    end_frame();
}

int main() {
    // The records live as long as the process: static, so that what they hold is still
    // reachable when the process ends without tearing anything down.
    static Wayland_EGL_Backend backend;
    static Wayland_EGL_Window window;
    init_backend(&backend);
    init_window(&backend, &window, 1200, 720, TITLE);
    static Font font = create_font(compiled_in_font());
    static Tessary tessary;
    Base_Style base_style{&font, {1, 1, 1, 1}, 16, 600, 1.0f, Text_Wrapping::WORD, Cursor::DEFAULT};
    init_tessary(&tessary, &window, &backend, &base_style);
    init_font(&font);
    if (!flat_pool_reserve(&frame_pool, FRAME_POOL_RESERVATION)) fatal("could not reserve the frame pool");

    while (window.running) {
        Push_Allocator frame(flat_pool_allocator(&frame_pool));
        // Block only while nothing could be drawn anyway: the compositor's frame callbacks and
        // buffer releases pace the loop. A closed window never waits.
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
