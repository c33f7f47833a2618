// The runner, set up in the order the parts depend on each other: device and connection,
// window, font, UI context, frame memory; then the loop that draws only when needed.
#include "tessary/app/run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "tessary/app/decorations.h"
#include "tessary/layout/layout.h"
#include "tessary/render/backend.h"
#include "tessary/render/renderer.h"
#include "tessary/text/font_data.h"
#include "tessary/wayland/window_surface.h"

namespace tessary {

// The records live as long as the process, so what they hold is still reachable when it ends
// without tearing anything down.
static Wayland_EGL_Backend backend;
static Wayland_EGL_Window window;
static Font font;
static Tessary tessary;

// Everything made while building and drawing one frame comes from here and goes at its end.
static Flat_Pool frame_pool;
inline constexpr s64 FRAME_POOL_RESERVATION = 1ll << 30;

// Larger files are not fonts anyone means to load; reading them would only take the memory.
inline constexpr s64 MAX_FONT_FILE_SIZE = 1ll << 28;

// The bytes of the file, kept for the life of the process; ends it when they are not a font.
static String read_font_file(String path) {
    s32 fd = open(temporary_c_string(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fatal("could not open the font file %: %", path, errno);
    struct stat file;
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) fatal("the font file % is not a regular file", path);
    if (file.st_size > MAX_FONT_FILE_SIZE) fatal("the font file % is % bytes, more than a font can be", path, s64(file.st_size));
    s64 size = s64(file.st_size);
    char* bytes = static_cast<char*>(malloc(size_t(size > 0 ? size : 1)));
    if (!bytes) fatal("could not allocate % bytes for the font file %", size, path);
    s64 done = 0;
    while (done < size) {
        ssize_t got = read(fd, bytes + done, size_t(size - done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) fatal("could not read the font file %: %", path, got < 0 ? errno : 0);
        done += got;
    }
    close(fd);
    String memory = {size, bytes};
    if (!can_open_font(memory)) fatal("the file % is not a font this program can read", path);
    return memory;
}

// Events that change what the window shows: input, a configure, a new scale. The frame
// callbacks and buffer releases only make drawing possible again.
static bool changes_the_view(const Wayland_Event& event) {
    switch (event.message.type->interface) {
        case Interface_Id::WL_POINTER:
        case Interface_Id::WL_KEYBOARD:
        case Interface_Id::WL_SURFACE:
        case Interface_Id::XDG_SURFACE:
        case Interface_Id::XDG_TOPLEVEL:
        case Interface_Id::WP_FRACTIONAL_SCALE_V1:
        case Interface_Id::ZXDG_TOPLEVEL_DECORATION_V1:
        case Interface_Id::ZWP_TEXT_INPUT_V3: return true;
        default: return false;
    }
}

// When a frame is due without new events: what a component asked for, and the next repeat
// of a held key.
static f64 next_frame_due() {
    f64 due = tessary.next_frame_wanted;
    const Keyboard_State& keyboard = window.keyboard_state;
    if (keyboard.repeating_key_code != 0 && keyboard.repeat_rate > 0 && keyboard.next_repeat < due) {
        due = keyboard.next_repeat;
    }
    return due;
}

// Sleeps until the compositor sends something or `timeout_ms` pass (-1: no limit).
static void wait_for_compositor(s32 timeout_ms) {
    for (;;) {
        int ready = ::poll(&backend.connection.polling_fd, 1, timeout_ms);
        if (ready >= 0) return;
        if (errno != EINTR) fatal("could not wait for the compositor: %", errno);
    }
}

static void draw_frame(const Run_Options& options, void (*root)()) {
    begin_frame();
    DECORATED_WINDOW(options.title, options.client_side_decorations) { run_component(Call_Site{}, root); }
    layout();
    draw({0, 0, 0, 1});
    reset_temporary_storage();
    flat_pool_reset(&frame_pool, false);
    end_frame();
}

int run(const Run_Options& options, void (*root)()) {
    // A bad font file ends the program before any window opens.
    font = create_font(options.font_path.count > 0 ? read_font_file(options.font_path) : compiled_in_font());
    init_backend_choosing_device(&backend);
    init_window(&backend, &window, options.width, options.height, options.title);
    if (options.app_id.count > 0) set_app_id(&backend, &window, options.app_id);

    Base_Style base_style{&font, {1, 1, 1, 1}, 16, 600, 1.0f, Text_Wrapping::WORD, Cursor::DEFAULT};
    init_tessary(&tessary, &window, &backend, &base_style);
    init_font(&font);
    if (!flat_pool_reserve(&frame_pool, FRAME_POOL_RESERVATION)) fatal("could not reserve the frame pool");

    // Frames owed to events: the first frame, and after input two, because pointer questions
    // are answered from the previous frame's geometry, which the first of them may change.
    s64 frames_owed = 1;
    while (window.running) {
        Push_Allocator frame(flat_pool_allocator(&frame_pool));
        for (;;) {
            Wayland_Event event = next_event(&backend.connection, false);
            if (event.something) {
                update_backend(&backend, event);
                update_window(&backend, &window, event);
                if (changes_the_view(event)) frames_owed = 2;
                continue;
            }
            if (!window.running) break;
            f64 due = next_frame_due();
            f64 now = seconds_since_start();
            bool wanted = frames_owed > 0 || due <= now;
            if (wanted && can_draw(&window)) break;
            // Nothing to draw yet: sleep until the compositor speaks, or until the time a
            // component asked for when the window could draw now.
            s32 timeout = -1;
            if (!wanted && std::isfinite(due)) timeout = s32(std::min(std::ceil((due - now) * 1000), 3600000.0));
            wait_for_compositor(timeout);
        }
        if (!window.running) break;
        draw_frame(options, root);
        if (frames_owed > 0) frames_owed -= 1;
        // Input that waited (after a Tab, or past a frame's share) is in the next frame's hands.
        if (window.keyboard_state.events.count > 0 || window.text.count > 0) frames_owed = std::max(frames_owed, s64(1));
    }
    return 0;
}

}  // namespace tessary
