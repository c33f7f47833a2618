// Object ids, globals, the connection's own events and the start-up against a test compositor.
#include <gmock/gmock.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include "tessary/wayland/wayland.h"
#include "tests/wayland/test_peer.h"

using namespace tessary;
using testing::HasSubstr;

namespace {

// register_objects hands out ids from 1 in the order given. So the six objects of SetUp get ids 1
// to 6, with the registry at 2, and the first object a test creates gets 7.
constexpr u32 DISPLAY = 1, SEAT = 3, KEYBOARD = 4, WM_BASE = 5, SHM = 6;

// A connection after start-up, with its ids set as init_wayland_connection would set them.
struct Events : Socket_Pair_Test {
    // The ids set here repeat the ones register_objects gave, so events sent to them reach the
    // right handler. The xkb context lets keymap events compile a keymap.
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
        // The loop stops when next_event returns an event with nothing in it, so pump handles only
        // what the peer has already written.
        for (Wayland_Event event = next_event(&connection, false); event.something;
             event = next_event(&connection, false)) {
            update_wayland_connection(&connection, event);
        }
    }
};

// Builds a real keymap for the layout with the pc105 model through xkbcommon. The string it
// returns is allocated with malloc, so it is copied and then freed, along with the keymap and the
// context.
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

// The write leaves the file's offset at its end, and the test of file offsets relies on that.
int file_with(const std::string& contents) {
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    EXPECT_EQ(write(fd, contents.data(), contents.size()), ssize_t(contents.size()));
    return fd;
}

// The size and the format are both sent as given, so callers can send a size that does not match
// the file or a format other than XKB_V1.
void send_keymap(int peer, const std::string& text, u32 size, Wl_Keyboard_Keymap_Format format = Wl_Keyboard_Keymap_Format::XKB_V1) {
    int fd = file_with(text);
    send_event(peer, KEYBOARD, Wl_Keyboard_Event_Keymap{.format = format, .fd = fd, .size = size});
    close(fd);
}

// The NUL is written to the file and counted in the size.
void send_keymap(int peer, const std::string& text) { send_keymap(peer, text + '\0', u32(text.size() + 1)); }

// This is the Z key: xkb keycodes are evdev codes plus 8. It gives z with the us layout and y with
// the de layout.
constexpr xkb_keycode_t KEY_Z = 44 + 8;

}  // namespace

// Ids 7 and 9 are freed in that order, so 9 comes back first, then 7. Only after that does a new
// id, 11, extend the table. client_object_interfaces is indexed by id − 1, so slot 8 is id 9 and
// slot 6 is id 7, and the count stays at 11.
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

// A compositor that repeats a delete_id must not get one id handed out to two objects.
TEST_F(Events, AnIdDeletedAgainComesBackOnce) {
    // A thousand delete_id events for id 7 must leave it on the free list only once, with version
    // 0. So it is handed out once, and the next object gets 9.
    register_objects({Interface_Id::WL_CALLBACK, Interface_Id::WL_CALLBACK});  // ids 7 and 8
    // In rounds: the socket pair holds only so many small messages.
    for (int round = 0; round < 10; round += 1) {
        for (int i = 0; i < 100; i += 1) send_event(peer, DISPLAY, Wl_Display_Event_Delete_Id{.id = 7});
        pump();
    }
    EXPECT_EQ(connection.free_client_object_interface_ids.count, 1);
    EXPECT_EQ(object_version(&connection, 7), 0u);
    EXPECT_EQ(new_wayland_client_object(&connection, Interface_Id::WL_CALLBACK), 7u);
    EXPECT_EQ(new_wayland_client_object(&connection, Interface_Id::WL_CALLBACK), 9u);
    // Handed out again, it is deleted again like any other.
    send_event(peer, DISPLAY, Wl_Display_Event_Delete_Id{.id = 7});
    send_event(peer, DISPLAY, Wl_Display_Event_Delete_Id{.id = 7});
    pump();
    EXPECT_EQ(connection.free_client_object_interface_ids.count, 1);
}

// The bound version is the smallest of three: the advertised version, the requested one, and a
// highest version per interface. wl_compositor advertised at 9 binds at 7, and wl_seat with both
// at 0xFFFFFFFF binds at 11. Each call sends one wl_registry.bind on the registry, object 2, and
// the ids count up from 7.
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
        // read_requests takes what the connection has written since the last read, so each case
        // sees only its own bind.
        std::vector<Received_Request> requests = read_requests(peer);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].header.object_id, 2u);
        Wl_Registry_Request_Bind bind = decode_request<Wl_Registry_Request_Bind>(requests[0]);
        EXPECT_EQ(bind.name, 40u);
        EXPECT_EQ(text(bind.interface_name), c.name);
        EXPECT_EQ(bind.version, c.bound) << c.name << " advertised at " << c.advertised;
        EXPECT_EQ(bind.id, id);
        EXPECT_EQ(object_version(&connection, id), c.bound);
    }
}

// Objects take the version of the object whose request made them, and requests their version
// does not have stay off the wire, reported once each.
TEST_F(Events, RequestsAboveAnObjectsVersionAreNotSent) {
    // The ids here are wl_compositor 7, wl_seat 8, surface 9 and keyboard 10, as the messages
    // show. A new object reports a version of its own until the request that creates it is sent.
    // It then takes its creator's version, so the surface goes to 3 and the keyboard to 2.
    Wl_Registry_Event_Global compositor_global = {.name = 1, .interface_name = "wl_compositor", .version = 3};
    Wl_Registry_Event_Global seat_global = {.name = 2, .interface_name = "wl_seat", .version = 2};
    u32 compositor = bind_global(&connection, Interface_Id::WL_COMPOSITOR, compositor_global);
    u32 seat = bind_global(&connection, Interface_Id::WL_SEAT, seat_global);
    u32 surface = new_wayland_client_object(&connection, Interface_Id::WL_SURFACE);
    EXPECT_EQ(object_version(&connection, surface), 7u) << "until it is created";
    send_wayland_message(&connection, compositor, Wl_Compositor_Request_Create_Surface{.id = surface});
    u32 keyboard = new_wayland_client_object(&connection, Interface_Id::WL_KEYBOARD);
    send_wayland_message(&connection, seat, Wl_Seat_Request_Get_Keyboard{.id = keyboard});
    EXPECT_EQ(object_version(&connection, surface), 3u);
    EXPECT_EQ(object_version(&connection, keyboard), 2u);
    EXPECT_TRUE(object_has_request<Wl_Surface_Request_Set_Buffer_Scale>(&connection, surface));
    EXPECT_FALSE(object_has_request<Wl_Surface_Request_Damage_Buffer>(&connection, surface));
    EXPECT_FALSE(object_has_request<Wl_Keyboard_Request_Release>(&connection, keyboard));
    // Clears the bind and create requests, so the later read sees only what passed the version
    // check.
    read_requests(peer);

    // damage_buffer is sent twice but reported once. damage, which version 3 has, is the only
    // request that reaches the peer.
    testing::internal::CaptureStderr();
    send_wayland_message(&connection, surface, Wl_Surface_Request_Damage_Buffer{.x = 0, .y = 0, .width = 8, .height = 8});
    send_wayland_message(&connection, surface, Wl_Surface_Request_Damage_Buffer{.x = 0, .y = 0, .width = 8, .height = 8});
    send_wayland_message(&connection, surface, Wl_Surface_Request_Damage{.x = 0, .y = 0, .width = 8, .height = 8});
    send_wayland_message(&connection, keyboard, Wl_Keyboard_Request_Release{});
    send_wayland_message(&connection, seat, Wl_Seat_Request_Release{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "not sending wl_surface.damage_buffer: object 9 is at version 3, the request came in version 4\n"
              "not sending wl_keyboard.release: object 10 is at version 2, the request came in version 3\n"
              "not sending wl_seat.release: object 8 is at version 2, the request came in version 5\n");
    std::vector<Received_Request> requests = read_requests(peer);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header.opcode, Wl_Surface_Request_Damage::OPCODE);
}

// One capabilities event with both flags sends get_pointer and then get_keyboard, for ids 7 and 8.
// A repeat with TOUCH added sends nothing and keeps both ids, so neither device is created twice
// and touch gets no object.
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
    // For each seat version, each of three sets is removed and then restored: the keyboard, then
    // the pointer, then both. Releases are expected only from version 3 on. Either way the id goes
    // to 0, and restoring sends one get request per device that went, each for a new id.
    for (u32 seat_version : {2u, 3u, 9u}) {
        connection.wl_seat_version = seat_version;
        connection.wl_pointer_id = connection.wl_keyboard_id = 0;
        auto both = Wl_Seat_Capability::POINTER | Wl_Seat_Capability::KEYBOARD;
        send_event(peer, SEAT, Wl_Seat_Event_Capabilities{.capabilities = both});
        pump();
        read_requests(peer);
        for (Wl_Seat_Capability gone : {Wl_Seat_Capability::KEYBOARD, Wl_Seat_Capability::POINTER, both}) {
            u32 pointer = connection.wl_pointer_id, keyboard = connection.wl_keyboard_id;
            // These are the flags that stay: both, minus the ones that go.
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
            // The bools add as 0 or 1, so the count is the number of devices that went.
            ASSERT_EQ(got.size(), has_flag(gone, Wl_Seat_Capability::POINTER) + has_flag(gone, Wl_Seat_Capability::KEYBOARD));
            for (const Received_Request& r : got) EXPECT_EQ(r.header.object_id, SEAT);
            EXPECT_NE(connection.wl_pointer_id, 0u);
            EXPECT_NE(connection.wl_keyboard_id, 0u);
            EXPECT_EQ(connection.wl_keyboard_id != keyboard, has_flag(gone, Wl_Seat_Capability::KEYBOARD));
            EXPECT_EQ(connection.wl_pointer_id != pointer, has_flag(gone, Wl_Seat_Capability::POINTER));
        }
    }
}

// The pong goes out while the event is handled, and it carries the ping's serial.
TEST_F(Events, PingIsAnsweredAtOnce) {
    send_event(peer, WM_BASE, Xdg_Wm_Base_Event_Ping{.serial = 4242});
    pump();
    std::vector<Received_Request> requests = read_requests(peer);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header.object_id, WM_BASE);
    EXPECT_EQ(decode_request<Xdg_Wm_Base_Request_Pong>(requests[0]).serial, 4242u);
}

// A format that is neither of the two sets no flag. Each of the two known formats sets its own
// flag, whichever order they come in.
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

// The de keymap replaces the us one, so KEY_Z turns from z into y. The descriptor is read from the
// event before it is handled, so the check after can show the connection closed it. The modifiers
// event then feeds the state of the new keymap, and with Shift held KEY_Z gives Y.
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

    // Shift's bit comes from its index in the keymap the connection holds.
    xkb_mod_mask_t shift = 1u << xkb_keymap_mod_get_index(connection.keymap, XKB_MOD_NAME_SHIFT);
    send_event(peer, KEYBOARD, Wl_Keyboard_Event_Modifiers{.serial = 1, .mods_depressed = shift, .mods_latched = 0,
                                                           .mods_locked = 0, .group = 0});
    pump();
    EXPECT_EQ(xkb_state_mod_name_is_active(connection.key_state, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE), 1);
    EXPECT_EQ(xkb_state_key_get_one_sym(connection.key_state, KEY_Z), xkb_keysym_t('Y'));
}

// Whatever descriptor, size or format the keymap comes with, the keyboard either works or is
// ignored with one message; nothing the compositor does to the file later can fault the program.
TEST_F(Events, UnusableKeymapKeepsNoKeyState) {
    // Every case starts from a working us keymap, so each failure must clear a keymap and state
    // that exist, not merely leave none. The pipe holds the first 1000 bytes of a larger keymap,
    // and the socket holds nothing. The other ends of both stay open until the test ends, so
    // neither reports end of file, yet each case must finish and name what it got.
    connection.wl_keyboard_id = KEYBOARD;
    const std::string garbage = "xkb_keymap { this is not a keymap";
    const std::string us = keymap_text("us") + '\0';
    int pipe_ends[2], socket_ends[2];
    ASSERT_EQ(pipe2(pipe_ends, O_CLOEXEC), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket_ends), 0);
    ASSERT_EQ(write(pipe_ends[1], us.data(), 1000), 1000);
    struct Case {
        const char* what;
        int fd;  // sent as it is; -1: a file with `contents`
        std::string contents;
        u32 size;
        Wl_Keyboard_Keymap_Format format;
        const char* error;
    };
    using enum Wl_Keyboard_Keymap_Format;
    const Case cases[] = {
        {"does not compile", -1, garbage + '\0', u32(garbage.size() + 1), XKB_V1,
         "the compositor's keymap does not compile, keyboard input is ignored\n"},
        {"without its NUL", -1, garbage, u32(garbage.size()), XKB_V1,
         "the compositor's keymap does not compile, keyboard input is ignored\n"},
        {"larger than its file", -1, "xkb_keymap {", 100000, XKB_V1,
         "the keymap is 100000 bytes but its file holds 12, keyboard input is ignored\n"},
        {"in a pipe that holds part of it", pipe_ends[0], "", u32(us.size()), XKB_V1,
         "but its file holds 1000, keyboard input is ignored\n"},
        {"in a socket that sends nothing", socket_ends[0], "", 64, XKB_V1,
         "the keymap is 64 bytes but its file holds 0, keyboard input is ignored\n"},
        {"in a descriptor that cannot be read", open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC), "", 64, XKB_V1,
         "could not read the compositor's keymap: Is a directory, keyboard input is ignored\n"},
        {"empty", -1, "", 0, XKB_V1, "the compositor's keymap is empty, keyboard input is ignored\n"},
        {"of 4 GiB", -1, "", 0xFFFFFFFF, XKB_V1,
         "the compositor's keymap is 4294967295 bytes, more than the 33554432 the program takes, keyboard input is "
         "ignored\n"},
        {"no keymap", -1, us, u32(us.size()), NO_KEYMAP, "the compositor sends no keymap, keyboard input is ignored\n"},
        {"an unknown format", -1, us, u32(us.size()), Wl_Keyboard_Keymap_Format(7),
         "the compositor's keymap has the unknown format 7, keyboard input is ignored\n"},
    };
    // The expected text is matched as a substring. The pipe case's message begins with the
    // keymap's size, which the case leaves out.
    for (const Case& c : cases) {
        send_keymap(peer, keymap_text("us"));
        pump();
        ASSERT_NE(connection.key_state, nullptr);
        // An fd of -1 means a memory file with the case's contents; otherwise the case's own
        // descriptor is sent unchanged.
        if (c.fd == -1) {
            send_keymap(peer, c.contents, c.size, c.format);
        } else {
            send_event(peer, KEYBOARD, Wl_Keyboard_Event_Keymap{.format = c.format, .fd = c.fd, .size = c.size});
        }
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
        // Descriptors the cases opened themselves are closed here; send_keymap closes the memory
        // files.
        if (c.fd != -1) close(c.fd);
    }
    close(pipe_ends[1]);
    close(socket_ends[1]);
}

// The file is read at its offsets, so a compositor that hands every client the same open file
// (one offset for all) gives each of them the whole keymap.
TEST_F(Events, KeymapIsReadFromTheStartWhateverTheFileOffset) {
    // file_with leaves the offset at the end, so a reader that used the offset would find nothing.
    // The keymap must still compile, and the offset must stay where it was.
    connection.wl_keyboard_id = KEYBOARD;
    std::string us = keymap_text("us") + '\0';
    int fd = file_with(us);  // its offset at the end
    send_event(peer, KEYBOARD, Wl_Keyboard_Event_Keymap{.format = Wl_Keyboard_Keymap_Format::XKB_V1, .fd = fd,
                                                        .size = u32(us.size())});
    pump();
    ASSERT_NE(connection.key_state, nullptr);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), off_t(us.size())) << "the shared offset is left alone";
    close(fd);
}

using EventsDeathTest = Events;

// Each protocol error ends the process with code 255 and names the object's id and its interface,
// or "unknown" for an id never registered. In the compositor's message, control bytes show as \x
// escapes, valid UTF-8 passes through, and a NUL does not end the text. The result is cut to
// COMPOSITOR_TEXT_LIMIT bytes ending in "...", so the line holds the prefix, that limit and the
// newline.
TEST_F(EventsDeathTest, ProtocolErrorNamesTheObjectsInterface) {
    auto error_on = [&](u32 object_id, u32 code, String message) {
        send_event(peer, DISPLAY, Wl_Display_Event_Error{.object_id = object_id, .code = code, .message = message});
        pump();
    };
    EXPECT_EXIT(error_on(WM_BASE, 2, "bad serial"), testing::ExitedWithCode(255),
                "^protocol error on object 5 \\(XDG_WM_BASE\\): code 2, bad serial\n$");
    EXPECT_EXIT(error_on(99, 0, ""), testing::ExitedWithCode(255), "^protocol error on object 99 \\(unknown\\): code 0, \n$");
    // The compositor's text reaches the terminal escaped and cut.
    std::string hostile = std::string("\x1b]0;owned\x07 caf\xc3\xa9\r\n") + '\0' + std::string(3000, 'x');
    auto printed = [](const std::string& logged) {
        const std::string prefix = "protocol error on object 5 (XDG_WM_BASE): code 2, ";
        const std::string start = prefix + "\\x1b]0;owned\\x07 caf\xc3\xa9\\x0d\\x0a\\x00xxx";
        return logged.rfind(start, 0) == 0 && logged.ends_with("xxx...\n") &&
               logged.size() == prefix.size() + COMPOSITOR_TEXT_LIMIT + 1;
    };
    EXPECT_EXIT(error_on(WM_BASE, 2, String(s64(hostile.size()), hostile.data())), testing::ExitedWithCode(255),
                testing::Truly(printed));
}

// Id 0 is never handed out, and 7 is past the six ids the fixture registered. A delete_id for
// either is a malformed wl_display message and ends the process.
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

// A relative display name is joined to the runtime directory, and an absolute one is used as it
// is, with or without a runtime directory. An unset or whitespace-only name falls back to
// wayland-0 with one message, while " w " has text and is kept, spaces and all. A relative name
// with no runtime directory ends the process.
TEST(SocketPath, FromRuntimeDirectoryAndDisplay) {
    struct Case {
        const char* runtime_directory;  // null: unset
        const char* display;
        const char* path;
        bool fallback_logged;
    };
    const Case cases[] = {
        {"/run/user/1000", "wayland-1", "/run/user/1000/wayland-1", false},
        {nullptr, "/tmp/absolute", "/tmp/absolute", false},
        {"/run/user/1000", nullptr, "/run/user/1000/wayland-0", true},
        {"/run/user/1000", " \t\r\n", "/run/user/1000/wayland-0", true},
        {"/run/user/1000", " w ", "/run/user/1000/ w ", false},
        {"/run", "/tmp/absolute", "/tmp/absolute", false},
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
    unsetenv("XDG_RUNTIME_DIR");
    setenv("WAYLAND_DISPLAY", "wayland-1", 1);
    EXPECT_EXIT(wayland_socket_path(), testing::ExitedWithCode(255),
                "^\\$XDG_RUNTIME_DIR is not set, so the compositor's socket wayland-1 cannot be found\n$");
    unsetenv("WAYLAND_DISPLAY");
}

namespace {

// Each test runs a test compositor on a thread of its own, at the socket name set here. TearDown
// stops the compositor if it still runs and releases the connection whether or not start-up
// finished. LC_ALL is C, so start-up looks for a compose table in a locale that has one.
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

// Globals are bound in the order they were announced, and wl_output, announced third, is not
// bound. Ids 2 and 3 go to get_registry and sync, so the binds take ids 4 to 9. Each version is
// the smaller of the advertised version and the program's highest: xdg_wm_base 9 gives 7,
// zwp_linux_dmabuf_v1 5 gives 3, and wl_shm 2 gives 1.
TEST_F(Start_Up, BindsTheGlobalsInTheOrderAnnounced) {
    compositor.socket_name = "wayland-0";
    setenv("WAYLAND_DISPLAY", "  ", 1);
    setenv("LC_ALL", "xx_XX.NOT-A-LOCALE", 1);
    // HOME points nowhere and XCOMPOSEFILE is unset, so the environment names no compose file of
    // its own. The unknown locale must then leave no compose table, while the xkb context is still
    // made.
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

// No dmabuf global is bound for a software device. The binds take ids from 4: wl_compositor 4,
// xdg_wm_base 5 and wl_shm 6.
TEST_F(Start_Up, SoftwareDeviceNeedsShmInsteadOfDmabuf) {
    start_test_compositor(&compositor, {{"wl_compositor", 6}, {"xdg_wm_base", 2}, {"wl_shm", 1}});
    init_wayland_connection(&connection, Render_Device_Kind::SOFTWARE);
    EXPECT_EQ(connection.zwp_dmabuf_id, 0u);
    EXPECT_EQ(connection.wl_shm_id, 6u);
    EXPECT_NE(connection.compose_table, nullptr) << "the C locale has a compose table";
}

TEST_F(Start_UpDeathTest, RequiredGlobalsMissing) {
    // The threadsafe style re-runs the test binary for each death test, which matters because the
    // test compositor starts a thread. The expected message may follow other output, hence (^|\n),
    // but it must be the last line.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        std::vector<Test_Global> globals;
        Render_Device_Kind device;
        const char* message;
    };
    const Case cases[] = {
        {{{"xdg_wm_base", 1}, {"zwp_linux_dmabuf_v1", 3}}, Render_Device_Kind::GPU,
         "the compositor does not offer wl_compositor, which the program needs"},
        {{{"wl_compositor", 1}, {"zwp_linux_dmabuf_v1", 3}, {"wl_shm", 1}}, Render_Device_Kind::GPU,
         "the compositor does not offer xdg_wm_base, which the program needs"},
        {{{"wl_compositor", 1}, {"xdg_wm_base", 1}, {"wl_shm", 1}}, Render_Device_Kind::GPU,
         "the compositor does not offer zwp_linux_dmabuf_v1, which the gpu renderer needs \\(TESSARY_RENDERER=software "
         "draws through wl_shm\\)"},
        {{{"wl_compositor", 1}, {"xdg_wm_base", 1}, {"zwp_linux_dmabuf_v1", 3}}, Render_Device_Kind::SOFTWARE,
         "the compositor does not offer wl_shm, which the software renderer needs"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                start_test_compositor(&compositor, c.globals);
                init_wayland_connection(&connection, c.device);
            },
            testing::ExitedWithCode(255), std::string("(^|\n)") + c.message + "\n$");
    }
}

// The missing runtime directory makes connect fail with ENOENT. The name is sized so the whole
// path is exactly 100 bytes, one over what the code accepts; one byte fewer passes the length
// check and reaches connect.
TEST_F(Start_UpDeathTest, SocketFailures) {
    setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-directory", 1);
    EXPECT_EXIT(init_wayland_connection(&connection, Render_Device_Kind::GPU), testing::ExitedWithCode(255),
                "^could not connect to the compositor at /nonexistent-runtime-directory/wayland-test: No such file or "
                "directory\n$");

    std::string long_name(100 - strlen("/nonexistent-runtime-directory/"), 'w');
    setenv("WAYLAND_DISPLAY", long_name.c_str(), 1);
    EXPECT_EXIT(init_wayland_connection(&connection, Render_Device_Kind::GPU), testing::ExitedWithCode(255),
                "^the socket path /nonexistent-runtime-directory/w+ is 100 bytes long, a socket address holds at most 99\n$");
    long_name.pop_back();  // 99 bytes fit, and the connection is tried
    setenv("WAYLAND_DISPLAY", long_name.c_str(), 1);
    EXPECT_EXIT(init_wayland_connection(&connection, Render_Device_Kind::GPU), testing::ExitedWithCode(255),
                "^could not connect to the compositor at /nonexistent-runtime-directory/w+: No such file or directory\n$");

    // With RLIMIT_NOFILE at 0, no socket can be created. The limit is lowered inside the death
    // test's child process, so the test process keeps its own limit.
    auto without_descriptors = [&] {
        rlimit limit;
        getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = 0;
        setrlimit(RLIMIT_NOFILE, &limit);
        init_wayland_connection(&connection, Render_Device_Kind::GPU);
    };
    EXPECT_EXIT(without_descriptors(), testing::ExitedWithCode(255),
                "^could not create a socket for the compositor at /nonexistent-runtime-directory/w+: Too many open files\n$");
}
