// The window's surface through the software device against a fake server: creation, the
// configure and scale rules, the buffers they (re)create, the present cycle and the read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "support/offscreen_gl.h"
#include "tessary/layout/layout.h"
#include "tessary/render/renderer.h"
#include "tessary/wayland/window_surface.h"
#include "wayland/fake_server.h"

using namespace tessary;
using namespace tessary::testing_support;
using Lines = std::vector<std::string>;
using ::testing::ExitedWithCode;

static constexpr u32 ABGR8888 = u32(Wl_Shm_Format::ABGR8888);
static constexpr u32 ARGB8888 = u32(Wl_Shm_Format::ARGB8888);

// Builds a window on a backend with the software render device, answered by a fake server that
// logs every request the window sends and feeds events back through the backend's connection.
struct Window_Fixture {
    Wayland_EGL_Backend backend;
    // The server is given the backend's connection, so `backend` must stay declared before it:
    // members are built in declaration order.
    Fake_Server server{&backend.connection};
    Wayland_EGL_Window window;

    // Defaults: the fractional-scale global is offered, buffers are ABGR8888, and there is no
    // activation global.
    explicit Window_Fixture(bool fractional_scale = true, u32 shm_format = ABGR8888, bool activation = false) {
        ensure_gl_context();
        backend.device_kind = Render_Device_Kind::SOFTWARE;
        backend.shm_format = shm_format;
        Wayland_Connection& connection = backend.connection;
        // The order of these `object` calls fixes the ids the first test expects: compositor @3,
        // xdg_wm_base @4, shm @5, viewporter @6 and fractional-scale manager @7.
        connection.wl_compositor_id = server.object(Interface_Id::WL_COMPOSITOR);
        connection.xdg_wm_base_id = server.object(Interface_Id::XDG_WM_BASE);
        connection.wl_shm_id = server.object(Interface_Id::WL_SHM);
        connection.wp_viewporter_id = server.object(Interface_Id::WP_VIEWPORTER);
        // Without the fractional-scale manager the window also creates no viewport, as the first
        // test checks.
        if (fractional_scale) {
            connection.wp_fractional_scale_manager_id = server.object(Interface_Id::WP_FRACTIONAL_SCALE_MANAGER_V1);
        }
        if (activation) connection.xdg_activation_id = server.object(Interface_Id::XDG_ACTIVATION_V1);
        init_window(&backend, &window, 1200, 720, "tessary: state and components");
        // Requests are logged without their object prefix from here on, so later expectations need
        // no ids. A test turns `show_ids` back on before reading when it wants them, and the
        // prefix appears even on requests sent during `init_window`.
        server.show_ids = false;
    }

    // What the frame loop does with the events that have arrived.
    void pump() {
        // Reads until `next_event` reports nothing. Each event goes to the backend first and then
        // to the window, in the frame loop's order.
        for (;;) {
            Wayland_Event event = next_event(&backend.connection, false);
            if (!event.something) break;
            update_backend(&backend, event);
            update_window(&backend, &window, event);
        }
    }

    // Sends one event and handles it, together with anything queued before it.
    template <typename T>
    void deliver(u32 object, const T& event) {
        server.send(object, event);
        pump();
    }

    // The toplevel configure is only queued, so the same pump handles it before the surface
    // configure. Its size is in place when `serial` is acknowledged. A width or height of 0 keeps
    // the current value.
    void configure(s32 width, s32 height, u32 serial) {
        server.send(window.xdg_toplevel_id, Xdg_Toplevel_Event_Configure{.width = width, .height = height, .states = {}});
        deliver(window.xdg_surface_id, Xdg_Surface_Event_Configure{.serial = serial});
    }
};

// The requests that give one buffer of `width` × `height` its memory and map it on the surface.
static Lines shm_buffer(s32 width, s32 height, const std::string& mapping, bool replaces = false) {
    // The pool holds width × height × 4 bytes, and the stride is width × 4; 1200 × 720 gives a
    // pool of 3456000 and a stride of 4800. `mapping` is the request that places the buffer on the
    // surface. When `replaces` is set, the old buffer is destroyed only after the new one is
    // mapped.
    Lines lines = {"wl_shm.create_pool(new, fd, " + std::to_string(width * height * 4) + ")",
                   "wl_shm_pool.create_buffer(new, 0, " + std::to_string(width) + ", " + std::to_string(height) +
                       ", " + std::to_string(width * 4) + ", 875708993)",
                   "wl_shm_pool.destroy()", mapping};
    if (replaces) lines.push_back("wl_buffer.destroy()");
    return lines;
}

// `a` is taken by value, so the operands are left as they were and `a + b` can be chained.
static Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Runs once with the fractional-scale global and once without. Both runs check the creation
// requests, their ids and their order, ending with the first bare commit.
TEST(WindowSurface, CreatesTheViewportAndFractionalScaleOnlyWithBothGlobals) {
    for (bool fractional : {true, false}) {
        Window_Fixture f(fractional);
        std::string surface = std::to_string(f.window.wl_surface_id);
        Lines expected = {"@3 wl_compositor.create_surface(" + surface + ")"};
        if (fractional) {
            expected.push_back("@6 wp_viewporter.get_viewport(" + std::to_string(f.window.wp_viewport_id) + ", " +
                               surface + ")");
            expected.push_back("@7 wp_fractional_scale_manager_v1.get_fractional_scale(" +
                               std::to_string(f.window.wp_fractional_scale_id) + ", " + surface + ")");
        } else {
            EXPECT_EQ(f.window.wp_viewport_id, 0u);
            EXPECT_EQ(f.window.wp_fractional_scale_id, 0u);
        }
        std::string xdg_surface = std::to_string(f.window.xdg_surface_id);
        expected.push_back("@4 xdg_wm_base.get_xdg_surface(" + xdg_surface + ", " + surface + ")");
        expected.push_back("@" + xdg_surface + " xdg_surface.get_toplevel(" + std::to_string(f.window.xdg_toplevel_id) + ")");
        expected.push_back("@" + std::to_string(f.window.xdg_toplevel_id) +
                           " xdg_toplevel.set_title(\"tessary: state and components\")");
        expected.push_back("@" + surface + " wl_surface.commit()");
        // Turned on only now, so these requests from `init_window` come out with their "@id "
        // prefixes.
        f.server.show_ids = true;
        EXPECT_EQ(f.server.requests(), expected) << (fractional ? "with" : "without") << " fractional scale";
        EXPECT_FALSE(can_draw(&f.window)) << "nothing to draw into before the first configure";
        EXPECT_EQ(f.window.width, 0);
    }
}

// A launcher's token asks for the new window to be activated, with its surface before the first
// commit; it is spent then, so the program's children do not inherit it.
TEST(WindowSurface, TheActivationTokenGoesWithTheNewSurfaceOnceAndLeavesTheEnvironment) {
    // The four cases: a token with the global activates; the same token without the global, an
    // empty token and an unset variable do not.
    struct Case {
        const char* token;  // null: unset
        bool global;
        bool activates;
    };
    for (Case test : {Case{"launcher-7", true, true}, Case{"launcher-7", false, false}, Case{"", true, false},
                      Case{nullptr, true, false}}) {
        SCOPED_TRACE(std::string(test.token ? test.token : "unset") + (test.global ? " with" : " without") +
                     " xdg_activation_v1");
        // The 1 makes `setenv` overwrite a token left by an earlier case.
        if (test.token) setenv("XDG_ACTIVATION_TOKEN", test.token, 1);
        else unsetenv("XDG_ACTIVATION_TOKEN");
        Window_Fixture f(true, ABGR8888, test.global);
        // The variable is gone in every case, including those that do not activate.
        EXPECT_EQ(getenv("XDG_ACTIVATION_TOKEN"), nullptr);
        f.server.show_ids = true;
        Lines requests = f.server.requests();
        std::string surface = std::to_string(f.window.wl_surface_id);
        std::string activate = "xdg_activation_v1.activate(\"launcher-7\", " + surface + ")";
        // Returns the index of the first request ending with `request`, or the size when it is
        // absent. `ends_with` skips the "@id " prefix.
        auto position = [&](const std::string& request) {
            for (size_t i = 0; i < requests.size(); i += 1) {
                if (requests[i].ends_with(request)) return i;
            }
            return requests.size();
        };
        size_t activated = position(activate);
        EXPECT_EQ(activated < requests.size(), test.activates) << ::testing::PrintToString(requests);
        if (test.activates) {
            // Activation must come before the surface's first commit.
            EXPECT_LT(activated, position("wl_surface.commit()")) << ::testing::PrintToString(requests);
            // The activation request is sent exactly once.
            EXPECT_EQ(std::count(requests.begin(), requests.end(), requests[activated]), 1);
        }
    }
}

TEST(WindowSurface, ConfiguresAreAcknowledgedAndRecreateOnlyBuffersOfAnotherSize) {
    Window_Fixture f;
    // Drains the creation requests so only the configures' own requests are compared.
    f.server.requests();
    const std::string viewport_1200 = "wp_viewport.set_destination(1200, 720)";

    // A 0 × 0 first configure keeps the 1200 × 720 from `init_window`. Two buffers are made, each
    // from its own pool with its own descriptor, so two fds reach the server.
    f.configure(0, 0, 7);
    EXPECT_EQ(f.server.requests(), Lines{"xdg_surface.ack_configure(7)"} + shm_buffer(1200, 720, viewport_1200) +
                                       shm_buffer(1200, 720, viewport_1200));
    EXPECT_EQ(f.server.received_fds.size(), 2u);
    EXPECT_EQ(f.window.width, 1200);
    EXPECT_EQ(f.window.height, 720);
    EXPECT_TRUE(can_draw(&f.window));

    f.configure(1200, 720, 8);
    EXPECT_EQ(f.server.requests(), Lines{"xdg_surface.ack_configure(8)"}) << "same size: no buffer requests";

    f.configure(0, 0, 9);
    EXPECT_EQ(f.server.requests(), Lines{"xdg_surface.ack_configure(9)"}) << "0 x 0 keeps the size";

    u32 first_buffers[2] = {f.window.buffers[0].wl_buffer_id, f.window.buffers[1].wl_buffer_id};
    // Only the width changes: 800 × 0 gives 800 × 720. Both buffers are replaced, and each old one
    // is destroyed after its successor is mapped.
    f.configure(800, 0, 10);
    const std::string viewport_800 = "wp_viewport.set_destination(800, 720)";
    EXPECT_EQ(f.server.requests(), Lines{"xdg_surface.ack_configure(10)"} + shm_buffer(800, 720, viewport_800, true) +
                                       shm_buffer(800, 720, viewport_800, true));
    EXPECT_EQ(f.window.logical_width, 800);
    EXPECT_EQ(f.window.logical_height, 720);
    EXPECT_NE(f.window.buffers[0].wl_buffer_id, first_buffers[0]);
    EXPECT_NE(f.window.buffers[1].wl_buffer_id, first_buffers[1]);
}

TEST(WindowSurface, ScalesGiveBufferSizesAndMappings) {
    struct Case {
        const char* what;
        bool fractional;
        bool before_configure;
        u32 fractional_scale;  // 0: none sent
        s32 buffer_scale;      // 0: none sent
        s32 logical_width;
        Lines expected;
        f64 scale;
    };
    const std::string viewport = "wp_viewport.set_destination(1200, 720)";
    const Case cases[] = {
        {"fractional 150", true, false, 150, 0, 1200,
         shm_buffer(1500, 900, viewport, true) + shm_buffer(1500, 900, viewport, true), 1.25},
        {"fractional 180", true, false, 180, 0, 1200,
         shm_buffer(1800, 1080, viewport, true) + shm_buffer(1800, 1080, viewport, true), 1.5},
        {"1002 wide at 150", true, false, 150, 0, 1002,
         shm_buffer(1253, 900, "wp_viewport.set_destination(1002, 720)", true) +
             shm_buffer(1253, 900, "wp_viewport.set_destination(1002, 720)", true), 1.25},
        {"1001 wide at 150", true, false, 150, 0, 1001,
         shm_buffer(1251, 900, "wp_viewport.set_destination(1001, 720)", true) +
             shm_buffer(1251, 900, "wp_viewport.set_destination(1001, 720)", true), 1.25},
        {"buffer scale 2 without fractional scale", false, false, 0, 2, 1200,
         shm_buffer(2400, 1440, "wl_surface.set_buffer_scale(2)", true) +
             shm_buffer(2400, 1440, "wl_surface.set_buffer_scale(2)", true), 2.0},
        {"buffer scale ignored beside fractional scale", true, false, 0, 2, 1200, {}, 1.0},
        {"fractional 150 before the first configure", true, true, 150, 0, 1200, {}, 1.25},
        {"buffer scale 2 before the first configure", false, true, 0, 2, 1200, {}, 2.0},
    };
    for (const Case& c : cases) {
        Window_Fixture f(c.fractional);
        // The configure first makes buffers at scale 1, so a scale event afterwards replaces them;
        // that is why the expectations pass `replaces`.
        if (!c.before_configure) f.configure(c.logical_width, 720, 1);
        // Drains the configure's requests, leaving only those caused by the scale event.
        f.server.requests();
        if (c.fractional_scale) {
            f.deliver(f.window.wp_fractional_scale_id, Wp_Fractional_Scale_V1_Event_Preferred_Scale{.scale = c.fractional_scale});
        }
        if (c.buffer_scale) f.deliver(f.window.wl_surface_id, Wl_Surface_Event_Preferred_Buffer_Scale{.factor = c.buffer_scale});
        EXPECT_EQ(f.server.requests(), c.expected) << c.what;
        EXPECT_EQ(f.window.scale, c.scale) << c.what;
        if (c.before_configure) {
            EXPECT_EQ(f.window.buffers[0].wl_buffer_id, 0u) << c.what << ": only the scale is stored";
            f.configure(0, 0, 2);
            // The first configure applies the stored scale: 1200 × 1.25 gives 1500, and 720 × 1.25
            // gives 900.
            EXPECT_EQ(f.window.width, s32(1200 * c.scale)) << c.what << ": the first configure uses the scale";
            EXPECT_EQ(f.window.height, s32(720 * c.scale)) << c.what;
        }
    }
}

// Close must also clear the frame wait, or the loop could keep waiting for a frame callback after
// `running` is false.
TEST(WindowSurface, CloseEndsTheLoopAndStopsWaitingForTheFrame) {
    Window_Fixture f;
    f.window.waiting_for_vblank = true;
    f.deliver(f.window.xdg_toplevel_id, Xdg_Toplevel_Event_Close{});
    EXPECT_FALSE(f.window.running);
    EXPECT_FALSE(f.window.waiting_for_vblank);
}

// Input objects are registered after the window exists; events reach the window only through their
// ids.
TEST(WindowSurface, PointerAndKeyboardEventsReachTheInput) {
    Window_Fixture f;
    Wayland_Connection& connection = f.backend.connection;
    connection.wl_pointer_id = f.server.object(Interface_Id::WL_POINTER);
    connection.wl_keyboard_id = f.server.object(Interface_Id::WL_KEYBOARD);
    // Surface coordinates are Wayland 24.8 fixed point, so 256 × 30 arrives as 30.
    f.deliver(connection.wl_pointer_id, Wl_Pointer_Event_Enter{.serial = 1, .surface = f.window.wl_surface_id,
                                                               .surface_x = 256 * 30, .surface_y = 256 * 40});
    EXPECT_TRUE(f.window.mouse_state.inside);
    EXPECT_EQ(f.window.mouse_state.position.x, 30);
    EXPECT_EQ(f.window.mouse_state.position.y, 40);
    f.deliver(connection.wl_keyboard_id, Wl_Keyboard_Event_Enter{.serial = 2, .surface = f.window.wl_surface_id, .keys = {}});
    EXPECT_TRUE(f.window.keyboard_state.inside);
}

TEST(WindowSurface, AFailedDmabufImportEndsTheProgram) {
    // The threadsafe style re-runs the test in a fresh process, so the fixture and its GL context
    // are built inside the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // the GL context has threads of its own
    Window_Fixture f;
    f.configure(0, 0, 1);
    // The new params object gets the next id the server hands out, and a Failed event on it must
    // end the program with status 255. The message names the configured 1200 × 720 size; the
    // parentheses are escaped because the message is a regular expression.
    u32 params = f.server.object(Interface_Id::ZWP_LINUX_BUFFER_PARAMS_V1);
    f.server.send(params, Zwp_Linux_Buffer_Params_V1_Event_Failed{});
    EXPECT_EXIT(f.pump(), ExitedWithCode(255), "compositor failed to import the dmabuf \\(1200x720\\)");
}

// ---- Presenting ---------------------------------------------------------------------------------

// A UI context that draws into the fixture's window, with a frame pool as in the program.
struct Drawing_Fixture : Window_Fixture {
    // The context lives on the heap. The destructor body runs before the `unique_ptr` frees it, so
    // the arrays are released while it still exists.
    std::unique_ptr<Tessary> tessary = std::make_unique<Tessary>();
    Flat_Pool frame_pool;

    // Configures at 0 × 0, giving 1200 × 720 buffers, then drains the requests so each test sees
    // only what its frames send.
    explicit Drawing_Fixture(u32 shm_format = ABGR8888) : Window_Fixture(true, shm_format) {
        Base_Style base;
        init_tessary(tessary.get(), &window, &backend, &base);
        configure(0, 0, 1);
        server.requests();
    }
    ~Drawing_Fixture() {
        release(tessary->node_tree.data, tessary->node_tree.allocator);
        release(tessary->layout_boxes.data, tessary->layout_boxes.allocator);
        release(tessary->measurements.data, tessary->measurements.allocator);
        release(tessary->glyphs.data, tessary->glyphs.allocator);
        // Cleared because the context it may refer to is freed right after this body.
        current_tessary = nullptr;
    }

    // A 1200 × 720 frame of blue with a 10 × 10 red square in the top-left corner.
    void frame() {
        // The frame's allocations come from `frame_pool`, which is reset after `end_frame` so each
        // frame starts from an empty pool.
        Push_Allocator frame_allocator(flat_pool_allocator(&frame_pool));
        begin_frame();
        ELEMENT({.background = color(rgb(255, 0, 0)), .width = fixed(10), .height = fixed(10)}) {}
        layout();
        draw({0, 0, 1, 1});
        end_frame();
        flat_pool_reset(&frame_pool, false);
    }
};

// Buffer 0 is presented first and `current` moves to 1. Drawing then waits for two things: the
// frame callback, and the release of the buffer that `current` names. Releasing the other buffer
// does not count.
TEST(Present, BuffersAlternateAndWaitForTheFrameCallbackAndTheirRelease) {
    Drawing_Fixture f;
    Wayland_EGL_Window& w = f.window;
    u32 first = w.buffers[0].wl_buffer_id, second = w.buffers[1].wl_buffer_id;

    f.frame();
    EXPECT_EQ(f.server.requests(), (Lines{"wl_surface.attach(" + std::to_string(first) + ", 0, 0)",
                                          "wl_surface.damage_buffer(0, 0, 1200, 720)", "wl_surface.frame(new)",
                                          "wl_surface.commit()"}));
    EXPECT_TRUE(w.waiting_for_vblank);
    EXPECT_TRUE(w.buffers[0].busy);
    EXPECT_EQ(w.current, 1);
    EXPECT_FALSE(can_draw(&w)) << "the frame callback is pending";

    // The callback data is an arbitrary time; only the Done event matters.
    f.deliver(w.wl_frame_callback_id, Wl_Callback_Event_Done{.callback_data = 16});
    EXPECT_EQ(w.wl_frame_callback_id, 0u);
    EXPECT_TRUE(can_draw(&w)) << "the second buffer is free";

    f.frame();
    EXPECT_EQ(f.server.requests()[0], "wl_surface.attach(" + std::to_string(second) + ", 0, 0)");
    EXPECT_EQ(w.current, 0);
    f.deliver(w.wl_frame_callback_id, Wl_Callback_Event_Done{.callback_data = 32});
    // After the second frame, `current` is 0 again, and buffer 0 has not been released since the
    // first frame.
    EXPECT_FALSE(can_draw(&w)) << "the compositor still holds the first buffer";

    f.deliver(second, Wl_Buffer_Event_Release{});
    EXPECT_FALSE(w.buffers[1].busy);
    EXPECT_FALSE(can_draw(&w)) << "the release of the other buffer does not help";
    f.deliver(first, Wl_Buffer_Event_Release{});
    EXPECT_TRUE(can_draw(&w));
}

// The byte order follows the buffer format: ABGR8888 lies in memory as R, G, B, A and ARGB8888 as
// B, G, R, A. Red on row 0 and blue on row 719 show the rows are stored top row first.
TEST(Present, TheSoftwareDeviceReadsTheFrameBackTopRowFirstInTheBufferFormat) {
    struct Case {
        u32 format;
        u8 red[4], blue[4];  // bytes in memory
    };
    const Case cases[] = {{ABGR8888, {255, 0, 0, 255}, {0, 0, 255, 255}},
                          {ARGB8888, {0, 0, 255, 255}, {255, 0, 0, 255}}};
    for (const Case& c : cases) {
        Drawing_Fixture f(c.format);
        f.frame();
        // The first frame after setup attaches buffer 0, so that buffer holds the frame.
        const Wayland_EGL_Buffer& presented = f.window.buffers[0];
        auto pixel = [&](s32 x, s32 y) {
            // The offset is (y × width + x) × 4 bytes; pixel (0, 719) starts at byte 3451200.
            const u8* p = presented.shm_memory + (s64(y) * presented.width + x) * 4;
            return std::vector<u8>(p, p + 4);
        };
        std::vector<u8> red(c.red, c.red + 4), blue(c.blue, c.blue + 4);
        EXPECT_EQ(pixel(0, 0), red) << "top-left, format " << c.format;
        EXPECT_EQ(pixel(9, 9), red) << "format " << c.format;
        EXPECT_EQ(pixel(10, 0), blue) << "format " << c.format;
        EXPECT_EQ(pixel(0, 719), blue) << "bottom-left, format " << c.format;
        EXPECT_EQ(pixel(1199, 719), blue) << "format " << c.format;
    }
}
