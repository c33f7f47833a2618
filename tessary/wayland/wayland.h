// The Wayland client: a connection to the compositor over its Unix socket, spoken without any
// Wayland library (the wire format and the generated records are in wire.h and
// bindings-linux/protocol.h).
//
// In this order: `init_wayland_connection` connects, binds the globals and waits for the first
// round trip. Then requests go out with `send_wayland_message` (one `sendmsg` each, fresh object
// ids from `new_wayland_client_object`), and events come back from `next_event`, each handed to
// `update_wayland_connection` before the window sees it:
//
//     Wayland_Connection connection = {};
//     init_wayland_connection(&connection, Render_Device_Kind::GPU);
//     u32 surface = new_wayland_client_object(&connection, Interface_Id::WL_SURFACE);
//     send_wayland_message(&connection, connection.wl_compositor_id,
//                          Wl_Compositor_Request_Create_Surface{.id = surface});
//     for (;;) {
//         Wayland_Event event = next_event(&connection, false);
//         if (!event.something) break;
//         update_wayland_connection(&connection, event);
//         if (auto* configure = event_as<Xdg_Toplevel_Event_Configure>(event)) ...
//     }
//
// Malformed input from the compositor ends the program with one error naming the object, its
// interface and the opcode. Single-threaded: the send and decode buffers are static.
#pragma once

#include <poll.h>

#include "tessary/base/base.h"
#include "tessary/wayland/bindings-linux/protocol.h"
#include "tessary/wayland/wire.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace tessary {

inline constexpr s64 WAYLAND_PENDING_FDS = 8;
inline constexpr u32 FIRST_SERVER_OBJECT_ID = 0xFF000000;
// Text from the compositor in a message of ours is cut to this many bytes, escapes included.
inline constexpr s64 COMPOSITOR_TEXT_LIMIT = 512;

// How frames reach the compositor: GPU buffers through linux-dmabuf, or CPU-drawn ones through
// wl_shm. It decides which globals the connection cannot do without.
enum class Render_Device_Kind : u8 { GPU = 0, SOFTWARE = 1 };

struct Wayland_Connection {
    s32 fd = -1;
    pollfd polling_fd = {-1, 0, 0};
    u32 wl_pointer_id = 0;
    u32 wl_keyboard_id = 0;
    u32 wl_seat_id = 0;
    u32 wl_seat_version = 0;  // as bound: its devices have `release` from version 3
    u32 wl_display_id = 0;
    u32 wl_registry_id = 0;
    u32 wl_compositor_id = 0;
    u32 zwp_dmabuf_id = 0;
    u32 xdg_wm_base_id = 0;
    u32 wp_viewporter_id = 0;
    u32 wp_fractional_scale_manager_id = 0;
    u32 wl_data_device_manager_id = 0;
    u32 zwp_primary_selection_device_manager_id = 0;
    u32 zxdg_decoration_manager_id = 0;  // none: the client decides whether to decorate
    u32 wp_cursor_shape_manager_id = 0;
    u32 xdg_activation_id = 0;
    u32 zwp_text_input_manager_id = 0;
    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;        // none until the keyboard's keymap arrives, or when it failed
    xkb_state* key_state = nullptr;      // exists exactly when `keymap` does
    xkb_compose_table* compose_table = nullptr;
    xkb_compose_state* compose_state = nullptr;
    u8 reading_buffer[WAYLAND_MESSAGE_BUFFER_SIZE];
    View<u8> pending_reads = {0, nullptr};  // received, not yet consumed; starts at a message
    s32 reading_fds_buffer[WAYLAND_PENDING_FDS];
    View<s32> pending_read_fds = {0, nullptr};  // received, not yet handed out; oldest first
    Array<Interface_Id> client_object_interfaces = {};  // entry id - 1
    // Entry id - 1: the version the object was bound or created at, 0 while the id is free.
    Array<u32> client_object_versions = {};
    Array<s64> free_client_object_interface_ids = {};   // last released on top
    Array<Interface_Id> server_object_interfaces = {};  // entry id - FIRST_SERVER_OBJECT_ID
    // The software device presents through wl_shm with one of these two formats.
    u32 wl_shm_id = 0;
    bool shm_argb8888 = false;
    bool shm_abgr8888 = false;
    // Requests refused for an object's version, each reported once.
    bool refused_reported[WAYLAND_MESSAGE_COUNT] = {};
};

// One event from `next_event`: `data` points at the decoded record in the static decode buffer
// and stays valid, with the strings and arrays in it, until the next call.
struct Wayland_Event {
    bool something;
    Message_Info message;
    void* data;
    u32 object_id;
};

// The record of `event` when it is a `T` event, else null.
template <typename T>
const T* event_as(const Wayland_Event& event) {
    static_assert(message_index_of<T> >= 0, "not a Wayland record");
    if (!event.something || event.message.type != &wayland_message_types[message_index_of<T>]) return nullptr;
    return static_cast<const T*>(event.data);
}

// --- Connection, object ids and globals (connection.cpp)

// Connects to $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY, prepares xkbcommon and the compose table, binds
// the globals and returns after the first round trip. Required: wl_compositor and xdg_wm_base,
// and zwp_linux_dmabuf_v1 for the GPU device or wl_shm for the software one; a missing one ends
// the program with a message naming it.
void init_wayland_connection(Wayland_Connection* connection, Render_Device_Kind device);

// The socket path in the temporary storage: WAYLAND_DISPLAY itself when it is an absolute path,
// else inside XDG_RUNTIME_DIR (which must then be set). A blank WAYLAND_DISPLAY logs and uses
// wayland-0.
String wayland_socket_path();

// A fresh id for an object of `interface_id`. It has the highest version the code knows until
// the request that creates it is sent: then it gets the version of the object the request goes
// to (wl_registry.bind: the version bound).
u32 new_wayland_client_object(Wayland_Connection* connection, Interface_Id interface_id);
u32 bind_global(Wayland_Connection* connection, Interface_Id interface_id, const Wl_Registry_Event_Global& global,
                u32 version = 0xFFFFFFFF);

// The interface of an object id, or null when the connection has no entry for it.
const Interface_Id* object_interface(const Wayland_Connection* connection, u32 object_id);
// The version of an object, 0 for an id that is free or was never handed out.
u32 object_version(const Wayland_Connection* connection, u32 object_id);

// Whether the object's version has the request `T`: a program choosing between a request and
// its older fallback (wl_surface.damage_buffer or damage) asks this.
template <typename T>
bool object_has_request(const Wayland_Connection* connection, u32 object_id) {
    static_assert(message_index_of<T> >= 0, "not a Wayland record");
    return u32(wayland_message_types[message_index_of<T>].since) <= object_version(connection, object_id);
}

// Ends the program for a message the compositor got wrong: a bad size, an unknown object or
// opcode, arguments that do not fit the message. `interface` may be null (unknown object).
[[noreturn]] void malformed_wayland_message(u32 object_id, const Interface_Id* interface, u32 opcode);

// Connection-level handling of every event: id deletion, protocol errors, ping, seat
// capabilities, keymap and modifiers, shm formats.
void update_wayland_connection(Wayland_Connection* connection, const Wayland_Event& event);

// --- Sending and receiving (transport.cpp)

// Sends the request, unless the object's known version does not have it: then it is left out
// and reported once per request (the compositor would end the connection for it).
void send_wayland_request(Wayland_Connection* connection, u32 object_id, const Message_Info& message,
                          const void* record);

template <typename T>
void send_wayland_message(Wayland_Connection* connection, u32 object_id, const T& message) {
    static_assert(message_index_of<T> >= 0, "not a Wayland record");
    send_wayland_request(connection, object_id, wayland_messages[message_index_of<T>], &message);
}

// The next complete event. Without `wait` it never blocks and returns `something` false when
// the socket has nothing; with `wait` it blocks until data arrives.
Wayland_Event next_event(Wayland_Connection* connection, bool wait);

// Decodes an event body into the decode buffer and returns it. `object_id` names the sender in
// the error for a malformed body.
void* parse_wayland_message(View<u8> bytes, const Message_Info& message_info, View<s32>* fds, u32 object_id);

// How long start-up waits for each answer of the compositor: TESSARY_WAYLAND_TIMEOUT seconds,
// 10 by default.
f64 wayland_startup_timeout();

// Returns once the socket is readable; ends the program on an error, or when `deadline`
// (seconds_since_start) passes, with a message that says it was `waiting_for` the compositor.
void poll(Wayland_Connection* connection, f64 deadline, String waiting_for);

}  // namespace tessary
