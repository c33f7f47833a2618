// The device-neutral parts of the backend and the GPU device's protocol side, which run
// without GBM: device sizes, TESSARY_RENDERER, the modifier collection and the dmabuf requests
// against a fake server, and the GPU path ending where this machine has no render node.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tessary/render/render_device.h"
#include "wayland/fake_server.h"

using namespace tessary;
using namespace tessary::testing_support;
using ::testing::ExitedWithCode;

TEST(DeviceSize, ScaleIn120thsRoundsHalfUp) {
    struct Case {
        s32 logical_width, logical_height;
        f64 scale;
        s64 width, height;
    };
    // Scales are taken in whole 120ths, rounding half up: 1.0 + 1/240 is 120.5 120ths, which
    // becomes 121, so 1200 turns into 1200 × 121 / 120 = 1210. Sizes round half up too: 1002 ×
    // 1.25 = 1252.5 gives 1253, 1001 × 1.25 = 1251.25 gives 1251, and 1 at 1/120 gives 0.
    const Case cases[] = {
        {1200, 720, 1.0, 1200, 720},   {1200, 720, 1.25, 1500, 900},  {1002, 720, 1.25, 1253, 900},
        {1001, 720, 1.25, 1251, 900},  {1001, 720, 1.5, 1502, 1080},  {1200, 720, 1.5, 1800, 1080},
        {1200, 720, 2.0, 2400, 1440},  {1200, 720, 1.0 + 1.0 / 240, 1210, 726},  // 120.5 120ths round to 121
        {1, 1, 1.0 / 120, 0, 0},
        {0x7FFFFFFF, 1, 4e7, -1, 40000000},  // a width beyond 64 bits
    };
    for (const Case& c : cases) {
        Device_Size size = device_size(c.logical_width, c.logical_height, c.scale);
        EXPECT_EQ(size.width, c.width) << c.logical_width << " at " << c.scale;
        EXPECT_EQ(size.height, c.height) << c.logical_height << " at " << c.scale;
    }
}

// Sets TESSARY_RENDERER for one test and restores it after.
struct Renderer_Variable {
    std::string previous;
    bool was_set;
    // Copies the old value into a std::string because setenv may invalidate the pointer getenv
    // returned; the destructor puts the old value back or unsets the variable, so the setting ends
    // with the object's scope even when an EXPECT fails.
    explicit Renderer_Variable(const char* value) {
        const char* old = getenv("TESSARY_RENDERER");
        was_set = old != nullptr;
        if (old) previous = old;
        if (value) setenv("TESSARY_RENDERER", value, 1);
        else unsetenv("TESSARY_RENDERER");
    }
    ~Renderer_Variable() {
        if (was_set) setenv("TESSARY_RENDERER", previous.c_str(), 1);
        else unsetenv("TESSARY_RENDERER");
    }
};

TEST(RendererVariable, ChoosesTheDeviceOrEndsOnAnUnknownName) {
    struct Case {
        const char* value;
        Render_Device_Kind kind;
    };
    // Unset and empty both choose the GPU device.
    for (Case c : {Case{nullptr, Render_Device_Kind::GPU}, Case{"", Render_Device_Kind::GPU},
                   Case{"gpu", Render_Device_Kind::GPU}, Case{"software", Render_Device_Kind::SOFTWARE}}) {
        Renderer_Variable variable(c.value);
        EXPECT_EQ(render_device_from_environment(), c.kind) << (c.value ? c.value : "unset");
    }
    // An unknown name ends the process with status 255, and the message names both accepted
    // values.
    Renderer_Variable variable("vulkan");
    EXPECT_EXIT(render_device_from_environment(), ExitedWithCode(255),
                "unknown renderer TESSARY_RENDERER=vulkan, expected gpu or software");
}

// ---- Modifier collection -----------------------------------------------------------------------

static constexpr u32 ARGB8888 = 0x34325241;
static constexpr u64 LINEAR = 0;
static constexpr u64 X_TILED = 0x0100000000000001;
static constexpr u64 CCS = 0x0100000000000004;  // needs two planes here

// Filled in order by fake_plane_count with every modifier it is asked about; each Modifier_Fixture
// clears it.
static std::vector<u64> asked_about;
// Answers the plane-count query with two planes for CCS and one for any other modifier, and fails
// the test if asked about any format but ABGR8888.
static int fake_plane_count(gbm_device*, u32 format, u64 modifier) {
    EXPECT_EQ(format, FORMAT_ABGR8888);
    asked_about.push_back(modifier);
    return modifier == CCS ? 2 : 1;
}

struct Announcement {
    u32 format;
    u64 modifier;
};

// A backend whose dmabuf global is bound, and the compositor's answer to the bind already on
// the way: the announcements, then the done of the client's next callback id.
struct Modifier_Fixture {
    Wayland_EGL_Backend backend;
    Fake_Server server{&backend.connection};

    // server.object registers a dmabuf object on the connection, and the events are queued before
    // collect_dmabuf_modifiers runs, each modifier sent as its high and low 32-bit halves. The
    // done goes to the id the client's next new object will get, one past its current count, which
    // is the callback of the sync the collection sends.
    explicit Modifier_Fixture(std::initializer_list<Announcement> announcements) {
        u32 dmabuf = backend.connection.zwp_dmabuf_id = server.object(Interface_Id::ZWP_LINUX_DMABUF_V1);
        server.send(dmabuf, Zwp_Linux_Dmabuf_V1_Event_Format{.format = FORMAT_ABGR8888});
        for (Announcement a : announcements) {
            server.send(dmabuf, Zwp_Linux_Dmabuf_V1_Event_Modifier{.format = a.format,
                                                                   .modifier_hi = u32(a.modifier >> 32),
                                                                   .modifier_lo = u32(a.modifier)});
        }
        u32 next_id = u32(backend.connection.client_object_interfaces.count + 1);
        server.send(next_id, Wl_Callback_Event_Done{.callback_data = 0});
        asked_about.clear();
    }
    // Releases the modifier array that collect_dmabuf_modifiers fills.
    ~Modifier_Fixture() { release(backend.dmabuf_modifiers.data, backend.dmabuf_modifiers.allocator); }
};

TEST(DmabufModifiers, KeepsSinglePlaneAbgrModifiersInAnnouncedOrder) {
    Modifier_Fixture fixture({{FORMAT_ABGR8888, X_TILED},
                              {ARGB8888, LINEAR},
                              {FORMAT_ABGR8888, CCS},
                              {FORMAT_ABGR8888, LINEAR},
                              {FORMAT_ABGR8888, X_TILED},
                              {FORMAT_ABGR8888, DRM_FORMAT_MOD_INVALID}});
    collect_dmabuf_modifiers(&fixture.backend, fake_plane_count);

    const Array<u64>& modifiers = fixture.backend.dmabuf_modifiers;
    // The ARGB8888 entry and CCS, with its two planes, are dropped; the duplicate X_TILED and the
    // implicit DRM_FORMAT_MOD_INVALID stay, in announced order.
    EXPECT_EQ(std::vector<u64>(modifiers.begin(), modifiers.end()),
              (std::vector<u64>{X_TILED, LINEAR, X_TILED, DRM_FORMAT_MOD_INVALID}));
    // An implicit modifier has no plane count to ask for; other formats are not asked about.
    EXPECT_EQ(asked_about, (std::vector<u64>{X_TILED, CCS, LINEAR, X_TILED}));
    // The only request is the sync whose done the fixture queued.
    EXPECT_EQ(fixture.server.requests(), std::vector<std::string>{"@1 wl_display.sync(4)"});
}

TEST(DmabufModifiers, NoUsableModifierEndsTheProgram) {
    const char* message =
        "the compositor doesn't accept ABGR8888 dmabufs or all modifiers require more than one plane, so tessary "
        "can't render to it.";
    {
        // No modifiers at all, and only a two-plane or other-format modifier, both end the process
        // with the same message.
        Modifier_Fixture nothing({});
        EXPECT_EXIT(collect_dmabuf_modifiers(&nothing.backend, fake_plane_count), ExitedWithCode(255), message);
    }
    {
        Modifier_Fixture unusable({{FORMAT_ABGR8888, CCS}, {ARGB8888, LINEAR}});
        EXPECT_EXIT(collect_dmabuf_modifiers(&unusable.backend, fake_plane_count), ExitedWithCode(255), message);
    }
}

// A driver without modifier lists falls back to the implicit modifier only when the compositor
// offered it for ABGR8888.
TEST(DmabufModifiers, TheImplicitFallbackNeedsTheCompositorsOffer) {
    Modifier_Fixture offered({{FORMAT_ABGR8888, LINEAR}, {FORMAT_ABGR8888, DRM_FORMAT_MOD_INVALID}});
    collect_dmabuf_modifiers(&offered.backend, fake_plane_count);
    // Returns normally because the implicit modifier was offered for ABGR8888.
    require_implicit_modifier(&offered.backend);

    Modifier_Fixture explicit_only({{FORMAT_ABGR8888, LINEAR}, {ARGB8888, DRM_FORMAT_MOD_INVALID}, {FORMAT_ABGR8888, X_TILED}});
    collect_dmabuf_modifiers(&explicit_only.backend, fake_plane_count);
    // The message lists, in hex and in announced order, the ABGR8888 modifiers kept; the implicit
    // one offered only for ARGB8888 doesn't count.
    EXPECT_EXIT(require_implicit_modifier(&explicit_only.backend), ExitedWithCode(255),
                "^the gpu driver cannot create buffers with a list of modifiers, and the compositor offered ABGR8888 "
                "only with 0x0, 0x100000000000001, not with the implicit modifier\n$");
}

TEST(DmabufModifiers, ADmabufGlobalWithoutModifierEventsEndsTheProgram) {
    Modifier_Fixture old({{FORMAT_ABGR8888, LINEAR}});
    // Client object versions are indexed by id minus one; version 2 of the global has no modifier
    // events, which the message says need version 3.
    old.backend.connection.client_object_versions[old.backend.connection.zwp_dmabuf_id - 1] = 2;
    EXPECT_EXIT(collect_dmabuf_modifiers(&old.backend, fake_plane_count), ExitedWithCode(255),
                "^the compositor offers zwp_linux_dmabuf_v1 at version 2, the gpu renderer needs version 3 "
                "\\(TESSARY_RENDERER=software draws through wl_shm\\)\n$");
}

// ---- Sharing a buffer ------------------------------------------------------------------------------

static ino_t inode_of(s32 fd) {
    // Two descriptors of the same file share an inode though their numbers differ, which lets the
    // test match the descriptor the server received with the one kept.
    struct stat file = {};
    EXPECT_EQ(fstat(fd, &file), 0);
    return file.st_ino;
}

TEST(DmabufSharing, SendsTheBufferRequestsInOrderAndClosesTheDescriptor) {
    struct Case {
        bool viewport;
        bool old_buffer;
        u64 modifier;
        std::vector<std::string> expected;  // $P params, $B new buffer, $O old buffer, $S surface, $V viewport
    };
    // X_TILED splits into high 16777216 and low 1 on the add line, after plane 0, offset 64 and
    // stride 6144; create_immed carries the window's device size 1500 × 900. With a viewport the
    // logical 1200 × 720 goes to set_destination, without one set_buffer_scale(1) is sent; the old
    // buffer is destroyed last, and only when there is one.
    const Case cases[] = {
        {true, true, X_TILED,
         {"@3 zwp_linux_dmabuf_v1.create_params($P)",
          "@$P zwp_linux_buffer_params_v1.add(fd, 0, 64, 6144, 16777216, 1)",
          "@$P zwp_linux_buffer_params_v1.create_immed($B, 1500, 900, 875708993, 0)",
          "@$P zwp_linux_buffer_params_v1.destroy()", "@$V wp_viewport.set_destination(1200, 720)",
          "@$O wl_buffer.destroy()"}},
        // Implicit: high 0x00FFFFFF, low 0xFFFFFFFF.
        {false, false, DRM_FORMAT_MOD_INVALID,
         {"@3 zwp_linux_dmabuf_v1.create_params($P)",
          "@$P zwp_linux_buffer_params_v1.add(fd, 0, 64, 6144, 16777215, 4294967295)",
          "@$P zwp_linux_buffer_params_v1.create_immed($B, 1500, 900, 875708993, 0)",
          "@$P zwp_linux_buffer_params_v1.destroy()", "@$S wl_surface.set_buffer_scale(1)"}},
    };
    for (const Case& c : cases) {
        Wayland_EGL_Backend backend;
        Fake_Server server(&backend.connection);
        backend.connection.zwp_dmabuf_id = server.object(Interface_Id::ZWP_LINUX_DMABUF_V1);
        Wayland_EGL_Window window;
        window.wl_surface_id = server.object(Interface_Id::WL_SURFACE);
        if (c.viewport) window.wp_viewport_id = server.object(Interface_Id::WP_VIEWPORT);
        window.logical_width = 1200;
        window.logical_height = 720;
        window.scale = 1.25;
        window.width = 1500;
        window.height = 900;
        // The buffer starts busy and holding the old id, so the test can see share_dmabuf clear
        // busy and replace the id.
        Wayland_EGL_Buffer& buffer = window.buffers[0];
        u32 old_id = c.old_buffer ? server.object(Interface_Id::WL_BUFFER) : 0;
        buffer.wl_buffer_id = old_id;
        buffer.busy = true;

        s32 memory = memfd_create("plane", MFD_CLOEXEC);
        // A duplicate keeps the memory open after share_dmabuf closes memory, so its inode can
        // still be compared.
        s32 kept = dup(memory);
        share_dmabuf(&backend, &window, &buffer, {memory, 64, 6144, c.modifier});
        // fcntl with F_GETFD on a closed descriptor returns -1.
        EXPECT_EQ(fcntl(memory, F_GETFD), -1) << "the client's descriptor is closed";

        // The params object is the second-newest client object; the new wl_buffer made by
        // create_immed is the newest, checked below as params + 1.
        u32 params = u32(backend.connection.client_object_interfaces.count - 1);
        // Replaces every placeholder with its object id, so the expected lines hold numbers like
        // the recorded ones.
        auto substitute = [&](std::string line) {
            for (auto [name, id] : {std::pair{"$P", params}, {"$B", buffer.wl_buffer_id}, {"$O", old_id},
                                    {"$S", window.wl_surface_id}, {"$V", window.wp_viewport_id}}) {
                for (size_t at; (at = line.find(name)) != std::string::npos;) line.replace(at, 2, std::to_string(id));
            }
            return line;
        };
        std::vector<std::string> expected;
        for (const std::string& line : c.expected) expected.push_back(substitute(line));
        EXPECT_EQ(server.requests(), expected);

        EXPECT_EQ(buffer.wl_buffer_id, params + 1);
        EXPECT_FALSE(buffer.busy);
        EXPECT_EQ(window.wl_buffer_params_id, 0u);
        ASSERT_EQ(server.received_fds.size(), 1u);
        EXPECT_EQ(inode_of(server.received_fds[0]), inode_of(kept)) << "the plane's own memory travels";
        close(kept);
    }
}

// ---- The GPU path on a machine without a render node ----------------------------------------------

// A compositor in a process of its own that offers what the GPU path binds and answers the
// first round trip; it serves one client and ends when that client goes.
static pid_t start_registry_server(const std::string& path) {
    // Binds and listens before forking, so the socket exists by the time the test's client
    // connects; the parent closes its copy of the listener and returns the child's pid.
    s32 listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener, 1), 0);
    pid_t server = fork();
    if (server != 0) {
        close(listener);
        return server;
    }
    // The child serves one connection and never returns: it ends with _exit, skipping the test
    // process's exit handlers, with 0 when the client hangs up and 1 on a short or oversized
    // message.
    s32 client = accept(listener, nullptr, nullptr);
    // Encodes one event into a zeroed buffer and writes it whole to the client, ending the child
    // if the write falls short.
    auto send = [&](u32 object, const auto& event) {
        u8 buffer[WAYLAND_MESSAGE_BUFFER_SIZE] = {};
        View<u8> bytes = {0, buffer};
        encode_message(&bytes, object, wayland_messages[message_index_of<std::decay_t<decltype(event)>>], &event);
        if (write(client, buffer, size_t(bytes.count)) != bytes.count) _exit(1);
    };
    u8 request[WAYLAND_MESSAGE_BUFFER_SIZE];
    for (;;) {
        u32 words[2];
        if (read(client, words, 8) != 8) _exit(0);
        // Each message starts with the object id and a word holding the size in its high 16 bits
        // and the opcode in its low 16; the size counts those 8 bytes.
        u32 size = words[1] >> 16, opcode = words[1] & 0xFFFF;
        if (size < 8 || size > sizeof request || read(client, request, size - 8) != ssize_t(size - 8)) _exit(1);
        // The first argument of get_registry and of sync is the new object's id, which the
        // answering events are sent to.
        u32 argument = 0;
        memcpy(&argument, request, 4);
        if (words[0] == 1 && opcode == 1) {  // wl_display.get_registry
            // Offers the three globals the GPU path binds, dmabuf at version 3, so the backend
            // gets as far as opening the render node.
            send(argument, Wl_Registry_Event_Global{.name = 1, .interface_name = "wl_compositor", .version = 4});
            send(argument, Wl_Registry_Event_Global{.name = 2, .interface_name = "xdg_wm_base", .version = 3});
            send(argument, Wl_Registry_Event_Global{.name = 3, .interface_name = "zwp_linux_dmabuf_v1", .version = 3});
        } else if (words[0] == 1 && opcode == 0) {  // wl_display.sync
            send(argument, Wl_Callback_Event_Done{.callback_data = 0});
        }
    }
}

TEST(GpuDevice, WithoutARenderNodeEndsNamingTheNodeAndTheSoftwareRenderer) {
    // Where the node exists, opening it could succeed and the expected ending wouldn't happen.
    if (access("/dev/dri/renderD128", F_OK) == 0) GTEST_SKIP() << "this machine has a render node";
    char directory[] = "/tmp/tessary-gpu-test-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    std::string socket_path = std::string(directory) + "/wayland-gpu";
    pid_t server = start_registry_server(socket_path);
    // The socket path is XDG_RUNTIME_DIR joined with WAYLAND_DISPLAY, so these two point the
    // client at the server above.
    setenv("XDG_RUNTIME_DIR", directory, 1);
    setenv("WAYLAND_DISPLAY", "wayland-gpu", 1);
    // Unset, so the GPU device is chosen.
    Renderer_Variable variable(nullptr);

    Wayland_EGL_Backend backend;
    // The 2 is the errno of the failed open, ENOENT; the message then points to
    // TESSARY_RENDERER=software.
    EXPECT_EXIT(init_backend(&backend), ExitedWithCode(255),
                "could not open /dev/dri/renderD128: 2\n.*TESSARY_RENDERER=software");

    // Ends the server, reaps it, and removes its socket and directory.
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    unlink(socket_path.c_str());
    rmdir(directory);
}
