// The connection to the compositor: the socket, object ids, the globals, and the events that
// belong to the connection rather than to the window (errors, id deletion, ping, the seat,
// the keymap and modifiers, shm formats).
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>
#include <initializer_list>

#include "tessary/wayland/wayland.h"

namespace tessary {

// The compositor's idea of a Unix socket address: 100 bytes of path, not the system's 108.
struct Socket_Address {
    // Connects to the compositor's Unix socket and keeps the tables mapping object ids to
    // interfaces. Client ids start at 1 and are stored at index id - 1, with ids freed by
    // delete_id reused through a free list. Server ids are stored from FIRST_SERVER_OBJECT_ID.
    // init_wayland_connection must run first: it creates wl_display as id 1 and wl_registry as id
    // 2, binds the wanted globals, and reads events until a sync callback is done.
    // update_wayland_connection then handles the events of the connection's own objects and keeps
    // the xkbcommon keymap and modifier state.
    u16 sun_family;
    char sun_path[100];
};
// Two bytes of family plus 100 of path, with no padding, so connect is given 102 bytes.
static_assert(sizeof(Socket_Address) == 102);

// A keymap is some 100 KiB; one of this size is no keymap.
static constexpr u32 KEYMAP_SIZE_LIMIT = 32 << 20;

// Names a global to bind, the member of Wayland_Connection that receives its new id, and the
// highest version to ask for.
struct Wanted_Global {
    String name;
    Interface_Id interface_id;
    u32 Wayland_Connection::*field;
    u32 version;  // 0xFFFFFFFF: the highest the generated code knows
};

// Globals not listed are never bound; a capped version, such as 3 for wl_data_device_manager, is
// bound even when the compositor advertises a later one.
static const Wanted_Global wanted_globals[] = {
    {"wl_compositor", Interface_Id::WL_COMPOSITOR, &Wayland_Connection::wl_compositor_id, 0xFFFFFFFF},
    {"xdg_wm_base", Interface_Id::XDG_WM_BASE, &Wayland_Connection::xdg_wm_base_id, 0xFFFFFFFF},
    {"zwp_linux_dmabuf_v1", Interface_Id::ZWP_LINUX_DMABUF_V1, &Wayland_Connection::zwp_dmabuf_id, 3},
    {"wl_seat", Interface_Id::WL_SEAT, &Wayland_Connection::wl_seat_id, 0xFFFFFFFF},
    {"wp_viewporter", Interface_Id::WP_VIEWPORTER, &Wayland_Connection::wp_viewporter_id, 0xFFFFFFFF},
    {"wp_fractional_scale_manager_v1", Interface_Id::WP_FRACTIONAL_SCALE_MANAGER_V1,
     &Wayland_Connection::wp_fractional_scale_manager_id, 0xFFFFFFFF},
    {"wl_shm", Interface_Id::WL_SHM, &Wayland_Connection::wl_shm_id, 1},
    {"wl_data_device_manager", Interface_Id::WL_DATA_DEVICE_MANAGER, &Wayland_Connection::wl_data_device_manager_id, 3},
    {"zwp_primary_selection_device_manager_v1", Interface_Id::ZWP_PRIMARY_SELECTION_DEVICE_MANAGER_V1,
     &Wayland_Connection::zwp_primary_selection_device_manager_id, 1},
    {"zxdg_decoration_manager_v1", Interface_Id::ZXDG_DECORATION_MANAGER_V1,
     &Wayland_Connection::zxdg_decoration_manager_id, 1},
    {"wp_cursor_shape_manager_v1", Interface_Id::WP_CURSOR_SHAPE_MANAGER_V1,
     &Wayland_Connection::wp_cursor_shape_manager_id, 1},
    {"xdg_activation_v1", Interface_Id::XDG_ACTIVATION_V1, &Wayland_Connection::xdg_activation_id, 1},
    {"zwp_text_input_manager_v3", Interface_Id::ZWP_TEXT_INPUT_MANAGER_V3, &Wayland_Connection::zwp_text_input_manager_id, 1},
};

// Uses WAYLAND_DISPLAY, or wayland-0 when it is unset or only whitespace, as-is when absolute and
// otherwise under XDG_RUNTIME_DIR: wayland-1 under /run/user/1000 gives /run/user/1000/wayland-1.
String wayland_socket_path() {
    const char* runtime_directory = getenv("XDG_RUNTIME_DIR");
    const char* display = getenv("WAYLAND_DISPLAY");
    String name = display ? string(display) : String();
    if (trim(name).count == 0) {
        log_error("$WAYLAND_DISPLAY is not defined, using wayland-0");
        name = "wayland-0";
    }
    Push_Allocator temporary(temporary_allocator());
    // As with other clients, an absolute path names the socket itself.
    if (name.data[0] == '/') return format("%", name);
    // Only a relative name needs the runtime directory, so only then is its absence fatal.
    if (!runtime_directory || !runtime_directory[0]) {
        fatal("$XDG_RUNTIME_DIR is not set, so the compositor's socket % cannot be found", name);
    }
    return format("%/%", runtime_directory, name);
}

// Reuses the most recently freed id first; otherwise the tables grow by one and the id is the new
// count, so the first two calls return 1 and 2. The version recorded is the highest the interface
// table knows.
u32 new_wayland_client_object(Wayland_Connection* connection, Interface_Id interface_id) {
    // The arrays outlive every frame, whatever allocator is current when they first grow.
    Array<s64>* free_ids = &connection->free_client_object_interface_ids;
    Array<Interface_Id>* interfaces = &connection->client_object_interfaces;
    Array<u32>* versions = &connection->client_object_versions;
    u32 highest = u32(wayland_interfaces[u32(interface_id)].version);
    if (free_ids->count > 0) {
        s64 id = pop(free_ids);
        (*interfaces)[id - 1] = interface_id;
        (*versions)[id - 1] = highest;
        return u32(id);
    }
    if (interfaces->allocator.kind == Allocator_Kind::NONE) interfaces->allocator = heap_allocator();
    if (versions->allocator.kind == Allocator_Kind::NONE) versions->allocator = heap_allocator();
    array_add(interfaces, interface_id);
    array_add(versions, highest);
    return u32(interfaces->count);
}

// Binds at the lower of the wanted and advertised versions; 0xFFFFFFFF wants the table's version,
// and wl_shm wanted at 1 and advertised at 2 is bound at 1.
u32 bind_global(Wayland_Connection* connection, Interface_Id interface_id, const Wl_Registry_Event_Global& global,
                u32 version) {
    u32 id = new_wayland_client_object(connection, interface_id);
    u32 requested = version == 0xFFFFFFFF ? u32(wayland_interfaces[u32(interface_id)].version) : version;
    u32 bound = requested < global.version ? requested : global.version;
    send_wayland_message(connection, connection->wl_registry_id,
                         Wl_Registry_Request_Bind{.name = global.name, .interface_name = global.interface_name,
                                                  .version = bound, .id = id});
    return id;
}

// Returns nullptr for id 0 or an id past either table.
const Interface_Id* object_interface(const Wayland_Connection* connection, u32 object_id) {
    if (object_id == 0) return nullptr;
    if (object_id < FIRST_SERVER_OBJECT_ID) {
        const Array<Interface_Id>& interfaces = connection->client_object_interfaces;
        return object_id <= interfaces.count ? &interfaces.data[object_id - 1] : nullptr;
    }
    const Array<Interface_Id>& interfaces = connection->server_object_interfaces;
    u32 index = object_id - FIRST_SERVER_OBJECT_ID;
    return index < interfaces.count ? &interfaces.data[index] : nullptr;
}

// Server objects get the table's highest version for their interface; client objects give the
// recorded version, which becomes 0 once the compositor deletes the id, and id 0 or an unknown id
// gives 0.
u32 object_version(const Wayland_Connection* connection, u32 object_id) {
    if (object_id >= FIRST_SERVER_OBJECT_ID) {
        const Interface_Id* interface = object_interface(connection, object_id);
        return interface ? u32(wayland_interfaces[u32(*interface)].version) : 0;
    }
    const Array<u32>& versions = connection->client_object_versions;
    return object_id != 0 && object_id <= versions.count ? versions.data[object_id - 1] : 0;
}

void malformed_wayland_message(u32 object_id, const Interface_Id* interface, u32 opcode) {
    String name = interface ? wayland_interfaces[u32(*interface)].name : String("unknown");
    // Every malformed message ends the program.
    fatal("malformed message from the compositor: object %, interface %, opcode %", object_id, name, opcode);
}

static void connect_to_compositor(Wayland_Connection* connection) {
    String path = wayland_socket_path();
    Socket_Address address = {AF_UNIX, {}};
    // The path needs a NUL within the 100 bytes, so at most 99 fit; the zero-initialised address
    // supplies the NUL after the memcpy.
    if (path.count >= s64(sizeof address.sun_path)) {
        fatal("the socket path % is % bytes long, a socket address holds at most 99\n", path, path.count);
    }
    memcpy(address.sun_path, path.data, size_t(path.count));

    connection->fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connection->fd == -1) fatal("could not create a socket for the compositor at %: %", path, strerror(errno));
    // Set before connect so later poll calls wait on this socket for input.
    connection->polling_fd = {connection->fd, POLLIN, 0};
    if (connect(connection->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        fatal("could not connect to the compositor at %: %", path, strerror(errno));
    }
}

// xkbcommon's own messages may quote the compositor's keymap; they go out escaped, as ours.
static void log_xkb_message(xkb_context*, xkb_log_level, const char* format, va_list arguments) {
    char text[1024];
    vsnprintf(text, sizeof text, format, arguments);
    String line = string(text);
    // vsnprintf cuts longer messages to 1023 bytes; a trailing newline is dropped before escaping.
    if (line.count > 0 && line.data[line.count - 1] == '\n') line.count -= 1;
    char escaped[COMPOSITOR_TEXT_LIMIT];
    log_error("xkbcommon: %", escape_for_terminal(line, escaped, sizeof escaped));
}

// The compositor sends a complete keymap, so the program needs no keyboard data of the machine's:
// without it, xkbcommon's context is made without the system's include paths.
static void create_xkb_context(Wayland_Connection* connection) {
    connection->xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!connection->xkb) {
        log_error("no xkb data on this machine, the keyboard works with the compositor's keymap alone");
        // Without default includes and environment names, the context relies on the compositor's
        // keymap alone.
        connection->xkb = xkb_context_new(xkb_context_flags(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    }
    if (!connection->xkb) fatal("could not create the keyboard context of xkbcommon");
    xkb_context_set_log_fn(connection->xkb, log_xkb_message);
}

static void prepare_compose(Wayland_Connection* connection) {
    const char* locale = nullptr;
    // The first non-empty of LC_ALL, LC_CTYPE and LANG picks the compose locale, and C when none
    // is set.
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = getenv(variable);
        if (value && value[0]) {
            locale = value;
            break;
        }
    }
    if (!locale) locale = "C";
    connection->compose_table = xkb_compose_table_new_from_locale(connection->xkb, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
    // Without a table no compose state is made.
    if (connection->compose_table) {
        connection->compose_state = xkb_compose_state_new(connection->compose_table, XKB_COMPOSE_STATE_NO_FLAGS);
    } else {
        log_error("no compose table for locale %, dead keys and compose sequences will not work", locale);
    }
}

void init_wayland_connection(Wayland_Connection* connection, Render_Device_Kind device) {
    connect_to_compositor(connection);
    // Created before any other object so the display gets id 1, the id the protocol fixes for it,
    // and the registry id 2.
    connection->wl_display_id = new_wayland_client_object(connection, Interface_Id::WL_DISPLAY);
    connection->wl_registry_id = new_wayland_client_object(connection, Interface_Id::WL_REGISTRY);

    create_xkb_context(connection);
    prepare_compose(connection);

    send_wayland_message(connection, connection->wl_display_id,
                         Wl_Display_Request_Get_Registry{.registry = connection->wl_registry_id});
    u32 sync_id = new_wayland_client_object(connection, Interface_Id::WL_CALLBACK);
    // The compositor answers requests in order, so this callback's done event follows every global
    // announced in reply to get_registry.
    send_wayland_message(connection, connection->wl_display_id, Wl_Display_Request_Sync{.callback = sync_id});

    f64 deadline = seconds_since_start() + wayland_startup_timeout();
    for (bool synchronised = false; !synchronised;) {
        Wayland_Event event = next_event(connection, false);
        if (!event.something) {
            // When no event is ready, poll is given the deadline and a description of what is
            // awaited.
            poll(connection, deadline, "its list of globals");
            continue;
        }
        // Startup events go through the same handler as later ones, so pings, errors and seat
        // capabilities are handled even now.
        update_wayland_connection(connection, event);
        if (const auto* global = event_as<Wl_Registry_Event_Global>(event)) {
            for (const Wanted_Global& wanted : wanted_globals) {
                if (global->interface_name == wanted.name) {
                    connection->*wanted.field = bind_global(connection, wanted.interface_id, *global, wanted.version);
                }
            }
            // wl_seat_version keeps the lower of the advertised and known versions;
            // update_seat_capabilities checks it before releasing devices.
            if (global->interface_name == "wl_seat") {
                u32 known = u32(wayland_interfaces[u32(Interface_Id::WL_SEAT)].version);
                connection->wl_seat_version = global->version < known ? global->version : known;
            }
        }
        synchronised = event_as<Wl_Callback_Event_Done>(event) != nullptr;
        // Temporary storage is reset after each event, so nothing allocated there outlives it.
        reset_temporary_storage();
    }

    // Only wl_compositor and xdg_wm_base are required of every compositor; the renderer kind adds
    // dmabuf for GPU or wl_shm for software.
    const char* missing = connection->wl_compositor_id == 0 ? "wl_compositor"
                          : connection->xdg_wm_base_id == 0   ? "xdg_wm_base"
                                                              : nullptr;
    if (missing) fatal("the compositor does not offer %, which the program needs", missing);
    if (device == Render_Device_Kind::GPU && connection->zwp_dmabuf_id == 0) {
        fatal("the compositor does not offer zwp_linux_dmabuf_v1, which the gpu renderer needs "
              "(TESSARY_RENDERER=software draws through wl_shm)");
    }
    if (device == Render_Device_Kind::SOFTWARE && connection->wl_shm_id == 0) {
        fatal("the compositor does not offer wl_shm, which the software renderer needs");
    }
}

static void release_keymap(Wayland_Connection* connection) {
    if (connection->key_state) xkb_state_unref(connection->key_state);
    if (connection->keymap) xkb_keymap_unref(connection->keymap);
    // Cleared after the unref, so the modifier handler sees no state and a second release does
    // nothing.
    connection->key_state = nullptr;
    connection->keymap = nullptr;
}

// Reads up to `size` bytes of the keymap into `text` and returns how many came, -1 on an error.
// Read, not mapped: a file the compositor shrinks afterwards cannot fault the program. Files are
// read at their offsets (the compositor may hand every client the same open file); pipes and
// sockets give what they hold already and are never waited on.
static s64 read_keymap(s32 fd, char* text, s64 size) {
    s64 count = 0;
    bool stream = false;
    // Stops at size bytes, at end of data, or in stream mode once nothing more is ready.
    while (count < size) {
        if (stream) {
            pollfd readable = {fd, POLLIN, 0};
            // A timeout of 0 checks without waiting; anything but readable data ends the read with
            // what has come.
            if (::poll(&readable, 1, 0) != 1 || !(readable.revents & POLLIN)) break;
        }
        ssize_t n = stream ? read(fd, text + count, size_t(size - count))
                           : pread(fd, text + count, size_t(size - count), off_t(count));
        if (n == -1 && errno == EINTR) continue;
        // pread on a pipe or socket fails with ESPIPE; the reader then switches to read and
        // retries once at the same position.
        if (n == -1 && errno == ESPIPE && !stream) {
            stream = true;
            continue;
        }
        if (n == -1) return -1;
        // End of data before size bytes returns a short count, which replace_keymap rejects.
        if (n == 0) break;
        count += n;
    }
    return count;
}

static void replace_keymap(Wayland_Connection* connection, const Wl_Keyboard_Event_Keymap& event) {
    // Releasing first means each failure below leaves no keymap, so keys are ignored until a later
    // keymap event compiles.
    release_keymap(connection);
    if (event.format == Wl_Keyboard_Keymap_Format::NO_KEYMAP) {
        log_error("the compositor sends no keymap, keyboard input is ignored");
    } else if (event.format != Wl_Keyboard_Keymap_Format::XKB_V1) {
        log_error("the compositor's keymap has the unknown format %, keyboard input is ignored", u32(event.format));
    } else if (event.size == 0) {
        log_error("the compositor's keymap is empty, keyboard input is ignored");
    } else if (event.size > KEYMAP_SIZE_LIMIT) {
        log_error("the compositor's keymap is % bytes, more than the % the program takes, keyboard input is ignored",
                  event.size, KEYMAP_SIZE_LIMIT);
    } else {
        // The size here is at most KEYMAP_SIZE_LIMIT, 33554432 bytes, and the buffer is freed
        // after the compile attempt.
        char* text = static_cast<char*>(allocate(event.size, heap_allocator()));
        s64 count = read_keymap(event.fd, text, event.size);
        if (count == -1) {
            log_error("could not read the compositor's keymap: %, keyboard input is ignored", strerror(errno));
        } else if (count < event.size) {
            log_error("the keymap is % bytes but its file holds %, keyboard input is ignored", event.size, count);
        } else {
            // The text ends at its NUL, or at its size when the compositor left the NUL out.
            connection->keymap = xkb_keymap_new_from_buffer(connection->xkb, text, strnlen(text, event.size),
                                                            XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            // A compiled keymap also needs a state; if either is missing both are released.
            if (connection->keymap) connection->key_state = xkb_state_new(connection->keymap);
            if (!connection->key_state) {
                release_keymap(connection);
                log_error("the compositor's keymap does not compile, keyboard input is ignored");
            }
        }
        release(text, heap_allocator());
    }
    // Closed on every path, rejected formats and sizes included.
    close(event.fd);
}

// A device that goes away is released where the seat's version allows it, else only forgotten
// (its id is then never reused); one that comes back gets a new object, and a keyboard a new
// keymap with it.
static void update_seat_capabilities(Wayland_Connection* connection, const Wl_Seat_Event_Capabilities& seat) {
    bool pointer = has_flag(seat.capabilities, Wl_Seat_Capability::POINTER);
    bool keyboard = has_flag(seat.capabilities, Wl_Seat_Capability::KEYBOARD);
    // Release requests exist from wl_seat version 3.
    bool can_release = connection->wl_seat_version >= 3;
    if (pointer && connection->wl_pointer_id == 0) {
        connection->wl_pointer_id = new_wayland_client_object(connection, Interface_Id::WL_POINTER);
        send_wayland_message(connection, connection->wl_seat_id,
                             Wl_Seat_Request_Get_Pointer{.id = connection->wl_pointer_id});
    } else if (!pointer && connection->wl_pointer_id != 0) {
        if (can_release) send_wayland_message(connection, connection->wl_pointer_id, Wl_Pointer_Request_Release{});
        connection->wl_pointer_id = 0;
    }
    if (keyboard && connection->wl_keyboard_id == 0) {
        connection->wl_keyboard_id = new_wayland_client_object(connection, Interface_Id::WL_KEYBOARD);
        send_wayland_message(connection, connection->wl_seat_id,
                             Wl_Seat_Request_Get_Keyboard{.id = connection->wl_keyboard_id});
    } else if (!keyboard && connection->wl_keyboard_id != 0) {
        if (can_release) send_wayland_message(connection, connection->wl_keyboard_id, Wl_Keyboard_Request_Release{});
        connection->wl_keyboard_id = 0;
        // A keyboard made later gets its own keymap event.
        release_keymap(connection);
    }
}

// Dispatches by sender: the display, xdg_wm_base, the seat, the current keyboard and wl_shm, plus
// keymap events from any other sender.
void update_wayland_connection(Wayland_Connection* connection, const Wayland_Event& event) {
    if (!event.something) return;
    u32 from = event.object_id;
    if (from == connection->wl_display_id) {
        if (const auto* deleted = event_as<Wl_Display_Event_Delete_Id>(event)) {
            // An id that was never handed out would later index past the interface table.
            if (deleted->id == 0 || deleted->id > connection->client_object_interfaces.count) {
                malformed_wayland_message(from, object_interface(connection, from), event.message.type->opcode);
            }
            // Each id comes back once; a repeated deletion must not hand it out twice.
            u32* version = &connection->client_object_versions.data[deleted->id - 1];
            if (*version == 0) return;
            *version = 0;
            Array<s64>* free_ids = &connection->free_client_object_interface_ids;
            if (free_ids->allocator.kind == Allocator_Kind::NONE) free_ids->allocator = heap_allocator();
            // new_wayland_client_object hands this id out again before growing the tables.
            array_add(free_ids, s64(deleted->id));
        } else if (const auto* error = event_as<Wl_Display_Event_Error>(event)) {
            const Interface_Id* interface = object_interface(connection, error->object_id);
            char escaped[COMPOSITOR_TEXT_LIMIT];
            // Any protocol error ends the program; the compositor's message is escaped before
            // printing.
            fatal("protocol error on object % (%): code %, %", error->object_id,
                  interface ? interface_id_name(*interface) : String("unknown"), error->code,
                  escape_for_terminal(error->message, escaped, sizeof escaped));
        }
    } else if (from == connection->xdg_wm_base_id) {
        if (const auto* ping = event_as<Xdg_Wm_Base_Event_Ping>(event)) {
            // Each ping is answered at once with its serial; the compositor may treat a client
            // that does not answer as unresponsive.
            send_wayland_message(connection, connection->xdg_wm_base_id, Xdg_Wm_Base_Request_Pong{.serial = ping->serial});
        }
    } else if (from == connection->wl_seat_id) {
        if (const auto* seat = event_as<Wl_Seat_Event_Capabilities>(event)) update_seat_capabilities(connection, *seat);
    } else if (from == connection->wl_keyboard_id) {
        if (const auto* keymap = event_as<Wl_Keyboard_Event_Keymap>(event)) {
            replace_keymap(connection, *keymap);
        } else if (const auto* modifiers = event_as<Wl_Keyboard_Event_Modifiers>(event)) {
            if (connection->key_state) {
                // The compositor's group is passed as the locked layout, and the depressed and
                // latched layouts as 0.
                xkb_state_update_mask(connection->key_state, modifiers->mods_depressed, modifiers->mods_latched,
                                      modifiers->mods_locked, 0, 0, modifiers->group);
            }
        }
    } else if (from == connection->wl_shm_id) {
        if (const auto* shm = event_as<Wl_Shm_Event_Format>(event)) {
            // Each matching format event sets a flag; other formats are ignored.
            if (shm->format == Wl_Shm_Format::ARGB8888) connection->shm_argb8888 = true;
            if (shm->format == Wl_Shm_Format::ABGR8888) connection->shm_abgr8888 = true;
        }
    } else if (const auto* stale = event_as<Wl_Keyboard_Event_Keymap>(event)) {
        close(stale->fd);  // for a keyboard given up when its capability went
    }
}

}  // namespace tessary
