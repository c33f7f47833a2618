// The demo against a compositor that misbehaves: each fault of the headless compositor's
// `fault` command, with the demo's exact last words, its exit status, and no hang.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "reliability/demo_run.h"
#include "tessary/render/backend.h"
#include "tessary/wayland/window_surface.h"

using namespace tessary;
using namespace tessary::testing_support;

namespace {

struct Fatal_Fault {
    const char* name;
    const char* fault;
    int status;
    const char* last_line;  // the whole line, or its end after the source location for assertions
};

const Fatal_Fault fatal_faults[] = {
    {"CloseMidMessage", "close-mid-message", 255, "compositor closed the connection"},
    {"Garbage", "garbage", 255, "malformed message from the compositor: object 3165891116, interface unknown, opcode 25655"},
    {"ImpossibleSize", "impossible-size", 255,
     "malformed message from the compositor: object 1, interface wl_display, opcode 1"},
    {"UnknownObject", "unknown-object", 255,
     "malformed message from the compositor: object 16711422, interface unknown, opcode 0"},
    {"TenDescriptorsWithOneMessage", "descriptors 10", 255, "the compositor sent more than 8 file descriptors at once"},
};

void PrintTo(const Fatal_Fault& c, std::ostream* out) { *out << "fault " << c.fault; }

struct Fatal : testing::TestWithParam<Fatal_Fault> {};

TEST_P(Fatal, EndsWithItsMessageAndStatus) {
    const Fatal_Fault& c = GetParam();
    Headless_Run run = run_demo(std::string("wait-frames 5\nfault ") + c.fault + "\nexpect-exit " + std::to_string(c.status) + "\n",
                                {}, {}, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, c.status) << run.report();
    std::string line = c.last_line;
    if (line[0] == ':') {
        EXPECT_NE(run.errors.find(line + "\n"), std::string::npos) << run.report();
    } else {
        EXPECT_TRUE(has_line(run.errors, line)) << run.report();
    }
    // The fault came after the window was up: it drew before, and not after the fault.
    EXPECT_GE(run.find("wl_surface", "commit").size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Faults, Fatal, testing::ValuesIn(fatal_faults),
                         [](const testing::TestParamInfo<Fatal_Fault>& info) { return info.param.name; });

// Closed right after a request: the demo's next request (the answer to a ping) meets the closed
// socket, it says so, reads the 400 events still on their way and stops at the end of them.
TEST(Faults, ClosedAfterARequestTheDemoDrainsWhatCameBeforeTheEnd) {
    Headless_Run run = run_demo("wait-frames 5\nfault close-after wl_surface.commit\nexpect-exit 255\n", {}, {}, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.errors.find("compositor closed the connection, draining what it sent before closing:\n"
                              "compositor closed the connection\n"),
              std::string::npos)
        << run.report();
    EXPECT_EQ(run.find("xdg_wm_base", "ping").size(), 400u);
    EXPECT_TRUE(run.find("xdg_wm_base", "pong").empty()) << "the socket no longer took requests";
}

TEST(Faults, AProtocolErrorOnTheSurfaceNamesItsObjectAndInterface) {
    Headless_Run run = run_demo("wait-frames 5\nfault protocol-error\nexpect-exit 255\n", {}, {}, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 255);
    auto created = run.find("wl_compositor", "create_surface");
    ASSERT_EQ(created.size(), 1u) << run.report();
    std::string surface = created[0]->arguments.substr(created[0]->arguments.find('#') + 1);
    EXPECT_TRUE(has_line(run.errors, "protocol error on object " + surface +
                                         " (WL_SURFACE): code 2, the compositor's script asked for this error"))
        << run.report();
}

// The placeholder of the task list's input, right of the blinking caret: typed text replaces it.
constexpr int INPUT_X = 60, INPUT_Y = 150, INPUT_WIDTH = 320, INPUT_HEIGHT = 26;

TEST(Faults, AKeymapThatDoesNotCompileLeavesTheKeyboardDeadAndTheDemoRunning) {
    Headless_Run run = run_demo("wait-frames 5\nscreenshot before.png\nfault keymap-invalid\nwait-frames 2\n"
                                "type hello\nwait-frames 5\nscreenshot after.png\nclose\nexpect-exit 0\n",
                                {}, {}, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_TRUE(has_line(run.errors, "the compositor's keymap does not compile, keyboard input is ignored"))
        << run.report();
    const Image *before = run.screenshot("before.png"), *after = run.screenshot("after.png");
    ASSERT_TRUE(before && after);
    EXPECT_FALSE(region_differs(*before, *after, INPUT_X, INPUT_Y, INPUT_WIDTH, INPUT_HEIGHT)) << "nothing was typed";
}

TEST(Faults, ATenMebibyteKeymapCompilesAndTheKeyboardTypes) {
    Headless_Run run = run_demo("wait-frames 5\nscreenshot before.png\nfault keymap-huge\nwait-frames 2\n"
                                "type hello\nwait-frames 5\nscreenshot after.png\nclose\nexpect-exit 0\n",
                                {}, {}, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(run.errors.find("keymap"), std::string::npos) << run.report();
    const Image *before = run.screenshot("before.png"), *after = run.screenshot("after.png");
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(region_differs(*before, *after, INPUT_X, INPUT_Y, INPUT_WIDTH, INPUT_HEIGHT)) << "hello shows";
}

// A release for the buffer the compositor does not hold changes nothing: the demo goes on
// drawing one frame per callback and never attaches the buffer the compositor still shows.
TEST(Faults, AReleaseOfAnIdleBufferChangesNothing) {
    Headless_Run run = run_demo("wait-frames 5\nfault release-idle\nfault release-idle\nwait-frames 10\nclose\nexpect-exit 0\n",
                                {}, {}, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(run.errors, "") << run.report();
    // Every commit but the first brings a frame callback, and at most one is pending at a time.
    size_t callbacks = 0, answered = 0;
    std::string shown;
    for (const Trace_Line& line : run.trace) {
        if (line.interface == "wl_surface" && line.message == "frame") {
            callbacks += 1;
            EXPECT_LE(callbacks, answered + 1) << line.text;
        }
        if (line.interface == "wl_callback" && line.message == "done" && !line.request) answered += 1;
        if (line.interface == "wl_surface" && line.message == "attach") {
            EXPECT_NE(line.arguments, shown) << "attached the buffer on screen again";
            shown = line.arguments;
        }
    }
    EXPECT_GE(callbacks, 14u);
    EXPECT_GE(run.find("wl_buffer", "release").size(), 2u);
}

// The demo draws with the software device; the GPU device is the one that imports dmabufs. The
// client here is the program's window code in a child process, importing one buffer by hand.
TEST(Faults, AFailedDmabufImportEndsTheProgram) {
    Headless_Server server = start_headless({.script = "fault dmabuf-import-fails\n", .timeout_seconds = 60});
    ASSERT_GT(server.pid, 0);
    setenv("XDG_RUNTIME_DIR", server.directory.c_str(), 1);
    setenv("WAYLAND_DISPLAY", "wayland-test", 1);
    setenv("TESSARY_RENDERER", "software", 1);
    auto import_and_wait = []() {
        static Wayland_EGL_Backend backend;
        static Wayland_EGL_Window window;
        init_backend(&backend);
        init_window(&backend, &window, 1200, 720, "dmabuf");
        Wayland_Connection* connection = &backend.connection;
        while (window.buffers[0].wl_buffer_id == 0) {
            Wayland_Event event = next_event(connection, true);
            update_backend(&backend, event);
            update_window(&backend, &window, event);
        }
        s32 fd = memfd_create("dmabuf", MFD_CLOEXEC);
        if (ftruncate(fd, s64(window.width) * window.height * 4) != 0) return;
        u32 params = new_wayland_client_object(connection, Interface_Id::ZWP_LINUX_BUFFER_PARAMS_V1);
        send_wayland_message(connection, connection->zwp_dmabuf_id, Zwp_Linux_Dmabuf_V1_Request_Create_Params{.params_id = params});
        send_wayland_message(connection, params,
                             Zwp_Linux_Buffer_Params_V1_Request_Add{.fd = fd, .plane_idx = 0, .offset = 0,
                                                                    .stride = u32(window.width * 4), .modifier_hi = 0,
                                                                    .modifier_lo = 0});
        u32 buffer = new_wayland_client_object(connection, Interface_Id::WL_BUFFER);
        send_wayland_message(connection, params,
                             Zwp_Linux_Buffer_Params_V1_Request_Create_Immed{
                                 .buffer_id = buffer, .width = window.width, .height = window.height,
                                 .format = 0x34324241, .flags = Zwp_Linux_Buffer_Params_V1_Flags(0)});
        send_wayland_message(connection, params, Zwp_Linux_Buffer_Params_V1_Request_Destroy{});
        for (;;) {
            Wayland_Event event = next_event(connection, true);
            update_backend(&backend, event);
            update_window(&backend, &window, event);
        }
    };
    EXPECT_EXIT(import_and_wait(), testing::ExitedWithCode(255), "compositor failed to import the dmabuf \\(1200x720\\)");
    Headless_Run run = finish_headless(&server);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.find("zwp_linux_buffer_params_v1", "failed").size(), 1u) << run.report();
}

}  // namespace
