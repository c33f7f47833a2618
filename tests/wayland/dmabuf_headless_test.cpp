// The GPU device's protocol side against the headless compositor, without GBM: the modifiers it
// announces are collected with a stand-in plane count, and a buffer of memory shaped like a
// single-plane ABGR8888 dmabuf is shared with the requests of the GPU device and presented.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "support/headless.h"
#include "support/offscreen_gl.h"
#include "tessary/render/render_device.h"
#include "tessary/wayland/window_surface.h"

using namespace tessary;
using namespace tessary::testing_support;

static constexpr u64 CCS = 0x0100000000000004;  // two planes for the stand-in

// It stands in for GBM's per-modifier plane query; the device and format arguments are ignored.
static int stand_in_plane_count(gbm_device*, u32, u64 modifier) { return modifier == CCS ? 2 : 1; }

TEST(DmabufOnHeadless, ModifiersAreCollectedAndASharedBufferIsShown) {
    // The server announces modifiers 0, CCS, 0 again, and ffffffffffffff, in that order. Its
    // script waits one frame, saves a screenshot, then closes the window.
    Headless_Server server = start_headless({.script = "wait-frames 1\nscreenshot shared.png\nclose\n",
                                             .options = {"--dmabuf-modifier", "0", "--dmabuf-modifier", "100000000000004",
                                                         "--dmabuf-modifier", "0", "--dmabuf-modifier", "ffffffffffffff"}});
    setenv("XDG_RUNTIME_DIR", server.directory.c_str(), 1);
    // The display name is the socket's last path component (for "dir/sock" it is "sock"). It is
    // resolved under XDG_RUNTIME_DIR, so both variables must be set before the connection is
    // opened.
    setenv("WAYLAND_DISPLAY", server.socket_path.substr(server.socket_path.rfind('/') + 1).c_str(), 1);
    ensure_gl_context();

    // Like the program's, these live to the end of the process (the connection is never freed).
    static Wayland_EGL_Backend backend_record;
    static Wayland_EGL_Window window_record;
    Wayland_EGL_Backend* backend = &backend_record;
    Wayland_EGL_Window* window = &window_record;
    init_wayland_connection(&backend->connection, Render_Device_Kind::GPU);
    collect_dmabuf_modifiers(backend, stand_in_plane_count);
    const Array<u64>& modifiers = backend->dmabuf_modifiers;
    // The two-plane CCS modifier is dropped. The repeated 0 is kept, announcement order is kept,
    // and the last announced value comes back as DRM_FORMAT_MOD_INVALID.
    EXPECT_EQ(std::vector<u64>(modifiers.begin(), modifiers.end()), (std::vector<u64>{0, 0, DRM_FORMAT_MOD_INVALID}));

    init_window(backend, window, 1200, 720, "dmabuf");
    // Blue with a red 40 × 30 corner, top row first, bytes R, G, B, A.
    const s32 width = 1200, height = 720, stride = width * 4;
    // The memfd takes the place of a GBM buffer's plane; its descriptor is what gets shared. The
    // size is 4800 × 720 = 3,456,000 bytes.
    s32 memory = memfd_create("plane", MFD_CLOEXEC);
    ASSERT_EQ(ftruncate(memory, stride * height), 0);
    u8* pixels = static_cast<u8*>(mmap(nullptr, size_t(stride * height), PROT_WRITE, MAP_SHARED, memory, 0));
    for (s32 y = 0; y < height; y += 1) {
        for (s32 x = 0; x < width; x += 1) {
            bool corner = x < 40 && y < 30;
            // The corner is R 224, G 48, B 32 and the rest R 32, G 48, B 96; the screenshot checks
            // below read these back as 0xE03020FF and 0x203060FF.
            u8 pixel[4] = {u8(corner ? 224 : 32), 48, u8(corner ? 32 : 96), 255};
            memcpy(pixels + y * stride + x * 4, pixel, 4);
        }
    }
    // Unmapping only drops this view; the pixels stay in the memfd.
    munmap(pixels, size_t(stride * height));

    Wayland_Connection* connection = &backend->connection;
    bool shown = false;
    // The loop runs until event handling clears running, which happens after the script's close.
    while (window->running) {
        Wayland_Event event = next_event(connection, true);
        update_backend(backend, event);
        const auto* configure = event_as<Xdg_Surface_Event_Configure>(event);
        // Configure events are handled here instead of by update_window, standing in for the
        // program's buffer creation.
        if (!configure) {
            update_window(backend, window, event);
            continue;
        }
        // What probably_create_buffers does for the GPU device once GBM has made the buffer.
        send_wayland_message(connection, window->xdg_surface_id, Xdg_Surface_Request_Ack_Configure{.serial = configure->serial});
        // Only the first configure shares and attaches the buffer.
        if (shown) continue;
        // The size is set before sharing, so the create request carries 1200 × 720.
        window->width = width;
        window->height = height;
        // The plane is offset 0, stride 4800, modifier 0; the trace line add(fd, 0, 0, 4800, 0, 0)
        // echoes these values.
        share_dmabuf(backend, window, &window->buffers[0], {memory, 0, u32(stride), 0});
        u32 surface = window->wl_surface_id;
        send_wayland_message(connection, surface, Wl_Surface_Request_Attach{.buffer = window->buffers[0].wl_buffer_id});
        send_wayland_message(connection, surface, Wl_Surface_Request_Damage_Buffer{.width = width, .height = height});
        // A frame callback goes with the commit, so a frame follows this commit.
        window->wl_frame_callback_id = new_wayland_client_object(connection, Interface_Id::WL_CALLBACK);
        send_wayland_message(connection, surface, Wl_Surface_Request_Frame{.callback = window->wl_frame_callback_id});
        send_wayland_message(connection, surface, Wl_Surface_Request_Commit{});
        shown = true;
    }
    // Closing the socket ends the client, so finish_headless can gather the trace and screenshot.
    close(connection->fd);
    Headless_Run run = finish_headless(&server);

    std::vector<std::string> sequence;
    for (const Trace_Line& line : run.trace) {
        // Only client requests are kept: those on dmabuf interfaces, plus set_destination on any
        // interface.
        if (line.request && (line.interface.rfind("zwp_linux", 0) == 0 || line.message == "set_destination")) {
            sequence.push_back(line.interface + "." + line.message + "(" + line.arguments + ")");
        }
    }
    // The expected five are create_params, add, the buffer creation, destroy and set_destination.
    ASSERT_EQ(sequence.size(), 5u) << run.report();
    EXPECT_EQ(sequence[0].rfind("zwp_linux_dmabuf_v1.create_params(new zwp_linux_buffer_params_v1#", 0), 0u)
        << sequence[0];
    EXPECT_EQ(sequence[1], "zwp_linux_buffer_params_v1.add(fd, 0, 0, 4800, 0, 0)");
    // Only the tail is checked, since the creation message and its new id are not fixed here.
    EXPECT_NE(sequence[2].find(", 1200, 720, 875708993, 0)"), std::string::npos) << sequence[2];
    EXPECT_EQ(sequence[3], "zwp_linux_buffer_params_v1.destroy()");
    EXPECT_EQ(sequence[4], "wp_viewport.set_destination(1200, 720)");
    // A "failed" event on the params object would mean the compositor rejected the buffer.
    EXPECT_TRUE(run.find("zwp_linux_buffer_params_v1", "failed").empty()) << run.report();

    const Image* shot = run.screenshot("shared.png");
    ASSERT_NE(shot, nullptr) << run.report();
    // Pixels (39, 29) and (40, 0) sit on either side of the red corner's edge; (0, 719) shows the
    // first row is drawn at the top.
    EXPECT_EQ(shot->pixel(0, 0), 0xE03020FFu);
    EXPECT_EQ(shot->pixel(39, 29), 0xE03020FFu);
    EXPECT_EQ(shot->pixel(40, 0), 0x203060FFu);
    EXPECT_EQ(shot->pixel(0, 719), 0x203060FFu);
}
