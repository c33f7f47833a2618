// Object ids, globals, the connection's own events and the start-up against a test compositor.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include "tessary/wayland/wayland.h"
#include "tests/wayland/test_peer.h"

using namespace tessary;
using testing::HasSubstr;

namespace {

constexpr u32 DISPLAY = 1, SEAT = 3, KEYBOARD = 4, WM_BASE = 5, SHM = 6;

// A connection after start-up, with its ids set as init_wayland_connection would set them.
struct Events : Socket_Pair_Test {
    void SetUp() override {
        Socket_Pair_Test::SetUp();
        register_objects({Interface_Id::WL_DISPLAY, Interface_Id::WL_REGISTRY, Interface_Id::WL_SEAT,
                          Interface_Id::WL_KEYBOARD, Interface_Id::XDG_WM_BASE, Interface_Id::WL_SHM});
        connection.wl_display_id = DISPLAY;
        connection.wl_registry_id = 2;
        connection.wl_seat_id = SEAT;
        connection.xdg_wm_base_id = WM_BASE;
        connection.wl_shm_id = SHM;
        connection.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    }

    // Hands every buffered event to the connection, as the frame loop does.
    void pump() {
        for (Wayland_Event event = next_event(&connection, false); event.something;
             event = next_event(&connection, false)) {
            update_wayland_connection(&connection, event);
        }
    }
};

std::string keymap_text(const char* layout) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names = {nullptr, "pc105", layout, nullptr, nullptr};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    std::string result = text;
    free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return result;
}

int file_with(const std::string& contents) {
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    EXPECT_EQ(write(fd, contents.data(), contents.size()), ssize_t(contents.size()));
    return fd;
}

void send_keymap(int peer, const std::string& text, u32 size, Wl_Keyboard_Keymap_Format format = Wl_Keyboard_Keymap_Format::XKB_V1) {
    int fd = file_with(text);
    send_event(peer, KEYBOARD, Wl_Keyboard_Event_Keymap{.format = format, .fd = fd, .size = size});
    close(fd);
}

void send_keymap(int peer, const std::string& text) { send_keymap(peer, text + '\0', u32(text.size() + 1)); }

constexpr xkb_keycode_t KEY_Z = 44 + 8;

}  // namespace

TEST_F(Events, DeletedIdsAreReusedLastReleasedFirst) {
    register_objects({Interface_Id::WL_SURFACE, Interface_Id::XDG_SURFACE, Interface_Id::WL_CALLBACK,
                      Interface_Id::WL_BUFFER});  // ids 7 to 10
    send_event(peer, DISPLAY, Wl_Display_Event_Delete_Id{.id = 7});
    send_event(peer, DISPLAY, Wl_Display_Event_Delete_Id{.id = 9});
    pump();
    EXPECT_EQ(new_wayland_client_object(&connection, Interface_Id::WL_REGION), 9u);
    EXPECT_EQ(new_wayland_client_object(&connection, Interface_Id::WL_CALLBACK), 7u);
    EXPECT_EQ(new_wayland_client_object(&connection, Interface_Id::WL_CALLBACK), 11u);
    EXPECT_EQ(connection.client_object_interfaces[8], Interface_Id::WL_REGION);
    EXPECT_EQ(connection.client_object_interfaces[6], Interface_Id::WL_CALLBACK);
    EXPECT_EQ(connection.client_object_interfaces.count, 11);
}

TEST_F(Events, BoundVersionIsTheSmallerOfRequestedAndAdvertised) {
    struct Case {
        Interface_Id interface;
        const char* name;
        u32 advertised;
        u32 requested;
        u32 bound;
    };
    const Case cases[] = {
        {Interface_Id::WL_COMPOSITOR, "wl_compositor", 5, 0xFFFFFFFF, 5},
        {Interface_Id::WL_COMPOSITOR, "wl_compositor", 9, 0xFFFFFFFF, 7},
        {Interface_Id::ZWP_LINUX_DMABUF_V1, "zwp_linux_dmabuf_v1", 5, 3, 3},
        {Interface_Id::ZWP_LINUX_DMABUF_V1, "zwp_linux_dmabuf_v1", 2, 3, 2},
        {Interface_Id::WL_SEAT, "wl_seat", 0xFFFFFFFF, 0xFFFFFFFF, 11},
    };
    u32 expected_id = 7;
    for (const Case& c : cases) {
        Wl_Registry_Event_Global global = {.name = 40, .interface_name = string(c.name), .version = c.advertised};
        u32 id = bind_global(&connection, c.interface, global, c.requested);
        EXPECT_EQ(id, expected_id++);
        EXPECT_EQ(connection.client_object_interfaces[id - 1], c.interface);
        std::vector<Received_Request> requests = read_requests(peer);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header.object_id, 2u);
        Wl_Registry_Request_Bind bind = decode_request<Wl_Registry_Request_Bind>(requests[0]);
        EXPECT_EQ(bind.name, 40u);
        EXPECT_EQ(text(bind.interface_name), c.name);
        EXPECT_EQ(bind.version, c.bound) << c.name << " advertised at " << c.advertised;
        EXPECT_EQ(bind.id, id);
    }
}

TEST_F(Events, CapabilitiesCreatePointerBeforeKeyboardOnce) {
    connection.wl_keyboard_id = 0;
    auto both = Wl_Seat_Capability::POINTER | Wl_Seat_Capability::KEYBOARD;
    send_event(peer, SEAT, Wl_Seat_Event_Capabilities{.capabilities = both});
    pump();
    EXPECT_EQ(connection.wl_pointer_id, 7u);
    EXPECT_EQ(connection.wl_keyboard_id, 8u);
    EXPECT_EQ(connection.client_object_interfaces[6], Interface_Id::WL_POINTER);
    EXPECT_EQ(connection.client_object_interfaces[7], Interface_Id::WL_KEYBOARD);
    std::vector<Received_Request> requests = read_requests(peer);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].header.object_id, SEAT);
    EXPECT_EQ(decode_request<Wl_Seat_Request_Get_Pointer>(requests[0]).id, 7u);
    EXPECT_EQ(decode_request<Wl_Seat_Request_Get_Keyboard>(requests[1]).id, 8u);

    send_event(peer, SEAT, Wl_Seat_Event_Capabilities{.capabilities = both | Wl_Seat_Capability::TOUCH});
    pump();
    EXPECT_TRUE(read_requests(peer).empty());
    EXPECT_EQ(connection.wl_pointer_id, 7u);
    EXPECT_EQ(connection.wl_keyboard_id, 8u);
}

// A device whose capability goes is released from seat version 3 on (`release` is new there),
// else only forgotten; each time it comes back it gets a new object, and a keyboard loses the
// old keymap with the old object.
TEST_F(Events, CapabilitiesThatGoAndComeBackReplaceTheDevices) {
    for (u32 seat_version : {2u, 3u, 9u}) {
        connection.wl_seat_version = seat_version;
        connection.wl_pointer_id = connection.wl_keyboard_id = 0;
        auto both = Wl_Seat_Capability::POINTER | Wl_Seat_Capability::KEYBOARD;
        send_event(peer, SEAT, Wl_Seat_Event_Capabilities{.capabilities = both});
        pump();
        read_requests(peer);
        for (Wl_Seat_Capability gone : {Wl_Seat_Capability::KEYBOARD, Wl_Seat_Capability::POINTER, both}) {
            u32 pointer = connection.wl_pointer_id, keyboard = connection.wl_keyboard_id;
            Wl_Seat_Capability left = Wl_Seat_Capability(u32(both) & ~u32(gone));
            send_event(peer, SEAT, Wl_Seat_Event_Capabilities{.capabilities = left | Wl_Seat_Capability::TOUCH});
            pump();
            std::vector<Received_Request> released = read_requests(peer);
            std::vector<u32> released_ids;
            for (const Received_Request& r : released) released_ids.push_back(r.header.object_id);
            std::vector<u32> expected;
            if (seat_version >= 3 && has_flag(gone, Wl_Seat_Capability::POINTER)) expected.push_back(pointer);
            if (seat_version >= 3 && has_flag(gone, Wl_Seat_Capability::KEYBOARD)) expected.push_back(keyboard);
            EXPECT_EQ(released_ids, expected) << "seat version " << seat_version;
            for (const Received_Request& r : released) {
                // Opcode 0 is set_cursor on the pointer; release is the next one on both.
                EXPECT_EQ(r.header.opcode, r.header.object_id == pointer ? 1u : 0u) << "release";
            }
            EXPECT_EQ(connection.wl_pointer_id, has_flag(gone, Wl_Seat_Capability::POINTER) ? 0u : pointer);
            EXPECT_EQ(connection.wl_keyboard_id, has_flag(gone, Wl_Seat_Capability::KEYBOARD) ? 0u : keyboard);

            send_event(peer, SEAT, Wl_Seat_Event_Capabilities{.capabilities = both});
            pump();
            std::vector<Received_Request> got = read_requests(peer);
            ASSERT_EQ(got.size(), has_flag(gone, Wl_Seat_Capability::POINTER) + has_flag(gone, Wl_Seat_Capability::KEYBOARD));
            for (const Received_Request& r : got) EXPECT_EQ(r.header.object_id, SEAT);
            EXPECT_NE(connection.wl_pointer_id, 0u);
            EXPECT_NE(connection.wl_keyboard_id, 0u);
            EXPECT_EQ(connection.wl_keyboard_id != keyboard, has_flag(gone, Wl_Seat_Capability::KEYBOARD));
            EXPECT_EQ(connection.wl_pointer_id != pointer, has_flag(gone, Wl_Seat_Capability::POINTER));
        }
    }
}

TEST_F(Events, PingIsAnsweredAtOnce) {
    send_event(peer, WM_BASE, Xdg_Wm_Base_Event_Ping{.serial = 4242});
    pump();
    std::vector<Received_Request> requests = read_requests(peer);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header.object_id, WM_BASE);
    EXPECT_EQ(decode_request<Xdg_Wm_Base_Request_Pong>(requests[0]).serial, 4242u);
}

TEST_F(Events, ShmFormatsAreRecorded) {
    send_event(peer, SHM, Wl_Shm_Event_Format{.format = Wl_Shm_Format(1)});
    pump();
    EXPECT_FALSE(connection.shm_argb8888);
    EXPECT_FALSE(connection.shm_abgr8888);
    send_event(peer, SHM, Wl_Shm_Event_Format{.format = Wl_Shm_Format::ABGR8888});
    send_event(peer, SHM, Wl_Shm_Event_Format{.format = Wl_Shm_Format::ARGB8888});
    pump();
    EXPECT_TRUE(connection.shm_argb8888);
    EXPECT_TRUE(connection.shm_abgr8888);
}

TEST_F(Events, SecondKeymapReplacesTheFirstAndModifiersReachTheState) {
    connection.wl_keyboard_id = KEYBOARD;
    send_keymap(peer, keymap_text("us"));
    pump();
    ASSERT_NE(connection.keymap, nullptr);
    ASSERT_NE(connection.key_state, nullptr);
    EXPECT_EQ(xkb_state_key_get_one_sym(connection.key_state, KEY_Z), xkb_keysym_t('z'));

    send_keymap(peer, keymap_text("de"));
    Wayland_Event event = next_event(&connection, false);
    s32 passed = event_as<Wl_Keyboard_Event_Keymap>(event)->fd;
    update_wayland_connection(&connection, event);
    EXPECT_EQ(fcntl(passed, F_GETFD), -1) << "the keymap's descriptor is closed";
    ASSERT_NE(connection.key_state, nullptr);
    EXPECT_EQ(xkb_state_key_get_one_sym(connection.key_state, KEY_Z), xkb_keysym_t('y'));

    xkb_mod_mask_t shift = 1u << xkb_keymap_mod_get_index(connection.keymap, XKB_MOD_NAME_SHIFT);
    send_event(peer, KEYBOARD, Wl_Keyboard_Event_Modifiers{.serial = 1, .mods_depressed = shift, .mods_latched = 0,
                                                           .mods_locked = 0, .group = 0});
    pump();
    EXPECT_EQ(xkb_state_mod_name_is_active(connection.key_state, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE), 1);
    EXPECT_EQ(xkb_state_key_get_one_sym(connection.key_state, KEY_Z), xkb_keysym_t('Y'));
}

TEST_F(Events, UnusableKeymapKeepsNoKeyState) {
    connection.wl_keyboard_id = KEYBOARD;
    struct Case {
        const char* what;
        std::string contents;
        u32 size;
        const char* error;
    };
    const std::string garbage = "xkb_keymap { this is not a keymap";
    const Case cases[] = {
        {"does not compile", garbage + '\0', u32(garbage.size() + 1),
         "the compositor's keymap does not compile, keyboard input is ignored\n"},
        {"without its NUL", garbage, u32(garbage.size()), "the compositor's keymap does not compile, keyboard input is ignored\n"},
        {"larger than its file", "xkb_keymap {", 100000, "the keymap is 100000 bytes but its file holds 12, keyboard input is ignored\n"},
    };
    for (const Case& c : cases) {
        send_keymap(peer, keymap_text("us"));
        pump();
        ASSERT_NE(connection.key_state, nullptr);
        send_keymap(peer, c.contents, c.size);
        testing::internal::CaptureStderr();
        pump();
        EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.error)) << c.what;
        EXPECT_EQ(connection.keymap, nullptr) << c.what;
        EXPECT_EQ(connection.key_state, nullptr) << c.what;
        // later keyboard events find no state and change nothing
        send_event(peer, KEYBOARD, Wl_Keyboard_Event_Modifiers{.serial = 1, .mods_depressed = 1, .mods_latched = 0,
                                                               .mods_locked = 0, .group = 0});
        send_event(peer, KEYBOARD, Wl_Keyboard_Event_Key{.serial = 2, .time = 3, .key = 44,
                                                         .state = Wl_Keyboard_Key_State::PRESSED});
        pump();
        EXPECT_EQ(connection.key_state, nullptr);
    }
}

using EventsDeathTest = Events;

TEST_F(EventsDeathTest, KeymapThatCannotBeMapped) {
    connection.wl_keyboard_id = KEYBOARD;
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    // Each child reads what it sent itself: the socket is shared with this process.
    auto send_pipe = [&] {
        send_event(peer, KEYBOARD, Wl_Keyboard_Event_Keymap{.format = Wl_Keyboard_Keymap_Format::XKB_V1,
                                                            .fd = pipe_ends[0], .size = 64});
        pump();
    };
    EXPECT_DEATH(send_pipe(), "Assertion failed: could not map the keymap");
    auto send_empty = [&] {
        send_keymap(peer, "", 0);
        pump();
    };
    EXPECT_DEATH(send_empty(), "Assertion failed: could not map the keymap");
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

TEST_F(EventsDeathTest, KeymapInAnotherFormat) {
    connection.wl_keyboard_id = KEYBOARD;
    auto send_other_format = [&] {
        send_keymap(peer, "x", 1, Wl_Keyboard_Keymap_Format::NO_KEYMAP);
        pump();
    };
    EXPECT_DEATH(send_other_format(), "Assertion failed: unsupported keymap format");
}

TEST_F(EventsDeathTest, ProtocolErrorNamesTheObjectsInterface) {
    auto error_on = [&](u32 object_id, u32 code, const char* message) {
        send_event(peer, DISPLAY, Wl_Display_Event_Error{.object_id = object_id, .code = code, .message = message});
        pump();
    };
    EXPECT_EXIT(error_on(WM_BASE, 2, "bad serial"), testing::ExitedWithCode(255),
                "^protocol error on object 5 \\(XDG_WM_BASE\\): code 2, bad serial\n$");
    EXPECT_EXIT(error_on(99, 0, ""), testing::ExitedWithCode(255), "^protocol error on object 99 \\(unknown\\): code 0, \n$");
}

TEST_F(EventsDeathTest, DeletingAnIdNeverHandedOut) {
    for (u32 id : {0u, 7u}) {
        auto delete_id = [&] {
            send_event(peer, DISPLAY, Wl_Display_Event_Delete_Id{.id = id});
            pump();
        };
        EXPECT_EXIT(delete_id(), testing::ExitedWithCode(255),
                    "^malformed message from the compositor: object 1, interface wl_display, opcode 1\n$");
    }
}

TEST(SocketPath, FromRuntimeDirectoryAndDisplay) {
    struct Case {
        const char* runtime_directory;  // null: unset
        const char* display;
        const char* path;
        bool fallback_logged;
    };
    const Case cases[] = {
        {"/run/user/1000", "wayland-1", "/run/user/1000/wayland-1", false},
        {nullptr, "wayland-1", "/wayland-1", false},
        {"/run/user/1000", nullptr, "/run/user/1000/wayland-0", true},
        {"/run/user/1000", " \t\r\n", "/run/user/1000/wayland-0", true},
        {"/run/user/1000", " w ", "/run/user/1000/ w ", false},
        {"/run", "/tmp/absolute", "/run//tmp/absolute", false},
    };
    for (const Case& c : cases) {
        c.runtime_directory ? setenv("XDG_RUNTIME_DIR", c.runtime_directory, 1) : unsetenv("XDG_RUNTIME_DIR");
        c.display ? setenv("WAYLAND_DISPLAY", c.display, 1) : unsetenv("WAYLAND_DISPLAY");
        testing::internal::CaptureStderr();
        String path = wayland_socket_path();
        std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(text(path), c.path);
        EXPECT_EQ(logged, c.fallback_logged ? "$WAYLAND_DISPLAY is not defined, using wayland-0\n" : "");
    }
    unsetenv("WAYLAND_DISPLAY");
}

namespace {

struct Start_Up : testing::Test {
    Wayland_Connection connection = {};
    Test_Compositor compositor;

    void SetUp() override {
        setenv("WAYLAND_DISPLAY", "wayland-test", 1);
        setenv("LC_ALL", "C", 1);
        compositor.socket_name = "wayland-test";
    }
    void TearDown() override {
        if (compositor.thread.joinable()) stop_test_compositor(&compositor, &connection);
        release_connection(&connection);
    }
};

using Start_UpDeathTest = Start_Up;

}  // namespace

TEST_F(Start_Up, BindsTheGlobalsInTheOrderAnnounced) {
    compositor.socket_name = "wayland-0";
    setenv("WAYLAND_DISPLAY", "  ", 1);
    setenv("LC_ALL", "xx_XX.NOT-A-LOCALE", 1);
    setenv("HOME", "/nonexistent", 1);
    unsetenv("XCOMPOSEFILE");
    start_test_compositor(&compositor, {{"wl_seat", 7},
                                        {"wl_compositor", 5},
                                        {"wl_output", 4},
                                        {"xdg_wm_base", 9},
                                        {"zwp_linux_dmabuf_v1", 5},
                                        {"wl_shm", 2},
                                        {"wp_viewporter", 1}});
    testing::internal::CaptureStderr();
    init_wayland_connection(&connection, Render_Device_Kind::GPU);
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_THAT(logged, HasSubstr("$WAYLAND_DISPLAY is not defined, using wayland-0\n"));
    EXPECT_THAT(logged, HasSubstr("no compose table for locale xx_XX.NOT-A-LOCALE, dead keys and compose sequences "
                                  "will not work\n"));
    EXPECT_EQ(connection.compose_table, nullptr);
    EXPECT_NE(connection.xkb, nullptr);

    EXPECT_EQ(connection.wl_display_id, 1u);
    EXPECT_EQ(connection.wl_registry_id, 2u);
    EXPECT_EQ(connection.wl_seat_id, 4u);
    EXPECT_EQ(connection.wl_compositor_id, 5u);
    EXPECT_EQ(connection.xdg_wm_base_id, 6u);
    EXPECT_EQ(connection.zwp_dmabuf_id, 7u);
    EXPECT_EQ(connection.wl_shm_id, 8u);
    EXPECT_EQ(connection.wp_viewporter_id, 9u);
    EXPECT_EQ(connection.wp_fractional_scale_manager_id, 0u);

    stop_test_compositor(&compositor, &connection);
    ASSERT_GE(compositor.requests.size(), 2u);
    EXPECT_EQ(compositor.requests[0], "wl_display.get_registry 2 on 1");
    EXPECT_EQ(compositor.requests[1], "wl_display.sync 3 on 1");
    std::vector<std::string> names = {"wl_seat", "wl_compositor", "xdg_wm_base", "zwp_linux_dmabuf_v1", "wl_shm",
                                      "wp_viewporter"};
    EXPECT_EQ(compositor.bound_names, names);
    std::vector<u32> versions, ids;
    for (const Wl_Registry_Request_Bind& bind : compositor.binds) {
        versions.push_back(bind.version);
        ids.push_back(bind.id);
    }
    EXPECT_EQ(versions, (std::vector<u32>{7, 5, 7, 3, 1, 1}));
    EXPECT_EQ(ids, (std::vector<u32>{4, 5, 6, 7, 8, 9}));
}

TEST_F(Start_Up, SoftwareDeviceNeedsShmInsteadOfDmabuf) {
    start_test_compositor(&compositor, {{"wl_compositor", 6}, {"xdg_wm_base", 2}, {"wl_shm", 1}});
    init_wayland_connection(&connection, Render_Device_Kind::SOFTWARE);
    EXPECT_EQ(connection.zwp_dmabuf_id, 0u);
    EXPECT_EQ(connection.wl_shm_id, 6u);
    EXPECT_NE(connection.compose_table, nullptr) << "the C locale has a compose table";
}

TEST_F(Start_UpDeathTest, RequiredGlobalsMissing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::vector<Test_Global> globals;
        Render_Device_Kind device;
        const char* assertion;
    };
    const Case cases[] = {
        {{{"xdg_wm_base", 1}, {"zwp_linux_dmabuf_v1", 3}}, Render_Device_Kind::GPU,
         "expected wl_compositor to have been bound"},
        {{{"wl_compositor", 1}, {"zwp_linux_dmabuf_v1", 3}, {"wl_shm", 1}}, Render_Device_Kind::GPU,
         "expected xdg_wm_base to have been bound"},
        {{{"wl_compositor", 1}, {"xdg_wm_base", 1}, {"wl_shm", 1}}, Render_Device_Kind::GPU,
         "expected zwp_dmabuf to have been bound"},
        {{{"wl_compositor", 1}, {"xdg_wm_base", 1}, {"zwp_linux_dmabuf_v1", 3}}, Render_Device_Kind::SOFTWARE,
         "expected wl_shm to have been bound"},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                start_test_compositor(&compositor, c.globals);
                init_wayland_connection(&connection, c.device);
            },
            std::string("Assertion failed: ") + c.assertion);
    }
}

TEST_F(Start_UpDeathTest, SocketFailures) {
    setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-directory", 1);
    EXPECT_EXIT(init_wayland_connection(&connection, Render_Device_Kind::GPU), testing::ExitedWithCode(255),
                "^connection failed: 2\n$");

    std::string long_name(100 - strlen("/nonexistent-runtime-directory/"), 'w');
    setenv("WAYLAND_DISPLAY", long_name.c_str(), 1);
    EXPECT_EXIT(init_wayland_connection(&connection, Render_Device_Kind::GPU), testing::ExitedWithCode(255),
                "^the socket path /nonexistent-runtime-directory/w+ is 100 bytes long, a socket address holds at most 99\n$");
    long_name.pop_back();  // 99 bytes fit, and the connection is tried
    setenv("WAYLAND_DISPLAY", long_name.c_str(), 1);
    EXPECT_EXIT(init_wayland_connection(&connection, Render_Device_Kind::GPU), testing::ExitedWithCode(255),
                "^connection failed: 2\n$");

    auto without_descriptors = [&] {
        rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 0;
        setrlimit(RLIMIT_NOFILE, &limit);
        init_wayland_connection(&connection, Render_Device_Kind::GPU);
    };
    EXPECT_EXIT(without_descriptors(), testing::ExitedWithCode(255),
                "^could not create the socket for the compositor: 24\n$");
}
