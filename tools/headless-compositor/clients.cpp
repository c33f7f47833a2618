// Client connections: reading requests off the socket, checking them as a real server does,
// handing them to the handler of their interface, and queueing events until the loop flushes
// them. Whatever a client sends, the worst outcome is a protocol error and its disconnection.
#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include "tools/headless-compositor/headless.h"

namespace tessary {

// A client that stops reading is cut off rather than buffered without end.
static constexpr s64 OUTPUT_LIMIT = 4 << 20;
// Capacity of the control buffers, counted in descriptors. More than this arriving in one recvmsg
// truncates the control data (MSG_CTRUNC). Flushing attaches at most this many to each sendmsg and
// leaves the rest for the next send.
static constexpr s64 FDS_PER_MESSAGE = 28;

// Pre-increments, so each call returns a value one greater than the last. The count wraps after
// the u32 maximum.
u32 next_serial(Headless* headless) {
    headless->next_serial += 1;
    return headless->next_serial;
}

// Truncates toward zero, so 1.2345 seconds gives 1234. The result wraps once it passes the u32
// range.
u32 milliseconds(f64 seconds) { return u32(u64(seconds * 1000.0)); }

// The new client's object table starts with wl_display as id 1 at index 0. This fixes the rule
// that client id n lives at index n - 1.
void accept_client(Headless* headless) {
    s32 fd = accept4(headless->listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd == -1) {
        // EAGAIN means no connection was waiting, which is not an error here.
        if (errno != EAGAIN && errno != EINTR) log_error("could not accept a client: %", errno);
        return;
    }
    auto* client = allocate_zeroed<Headless_Client>(1, heap_allocator());
    client->fd = fd;
    headless->next_client_number += 1;
    client->number = headless->next_client_number;
    array_add(&client->objects, Object{Interface_Id::WL_DISPLAY, 1, true, nullptr});
    array_add(&headless->clients, client);
    trace_note(headless, client, "connected");
}

// Client ids 1 to objects.count live at index id - 1; for example, id 3 is objects.data[2]. Server
// ids live at index id - FIRST_SERVER_ID. Id 0, ids out of range and dead slots all give null.
Object* find_object(Headless_Client* client, u32 id) {
    Object* object = nullptr;
    if (id >= FIRST_SERVER_ID) {
        if (id - FIRST_SERVER_ID < client->server_objects.count) object = &client->server_objects.data[id - FIRST_SERVER_ID];
    } else if (id != 0 && id <= client->objects.count) {
        object = &client->objects.data[id - 1];
    }
    return object && object->live ? object : nullptr;
}

// A mismatch is reported against the display, object 1, as INVALID_OBJECT. After that the client
// is failed, so callers just skip the request.
Object* expect_object(Headless* headless, Headless_Client* client, u32 id, Interface_Id interface) {
    Object* object = find_object(client, id);
    if (!object || object->interface != interface) {
        post_error(headless, client, 1, INVALID_OBJECT, "invalid object %: expected a %", id,
                   wayland_interfaces[u32(interface)].name);
        return nullptr;
    }
    return object;
}

// Server ids are always appended, so a freed server id is never handed out again.
u32 new_server_object(Headless_Client* client, Interface_Id interface, u32 version, void* data) {
    array_add(&client->server_objects, Object{interface, version, true, data});
    return FIRST_SERVER_ID + u32(client->server_objects.count - 1);
}

// Clearing the slot marks it not live, so handle_message accepts the same client id as a new id
// later. Server ids get no delete_id. With delete_id_repeats at 0 the event is sent once, and each
// extra repeat sends one more.
void delete_object(Headless* headless, Headless_Client* client, u32 id) {
    Object* object = find_object(client, id);
    if (!object) return;
    *object = {};
    if (id >= FIRST_SERVER_ID) return;
    for (s32 i = 0; i <= headless->faults.delete_id_repeats; i += 1) {
        send_event(headless, client, 1, Wl_Display_Event_Delete_Id{.id = id});
    }
}

// Once the client has failed, no more events are queued, so the error event stays its last. The
// message is encoded on the stack and then appended. Any descriptor it carries is queued in
// output_fds and sent with the bytes in flush_client.
void queue_event(Headless* headless, Headless_Client* client, u32 object_id, const Message_Info& message,
                 const void* record) {
    if (client->failed) return;
    trace_message(headless, client, false, object_id, message, record);
    u8 buffer[WAYLAND_MESSAGE_BUFFER_SIZE];
    View<u8> bytes = {0, buffer};
    s32 fd = encode_message(&bytes, object_id, message, record);
    s64 at = client->output.count;
    array_resize(&client->output, at + bytes.count);
    memcpy(client->output.data + at, buffer, size_t(bytes.count));
    if (fd != -1) array_add(&client->output_fds, fd);
}

// Only the first error is sent. failed is set after send_event because queue_event drops
// everything once failed is set, which would suppress the error itself. The message is formatted
// in temporary memory, freed when the scope ends.
void post_error_arguments(Headless* headless, Headless_Client* client, u32 object_id, u32 code, String format,
                          const Format_Arg* args, s64 count) {
    if (client->failed) return;
    Push_Allocator temporary(temporary_allocator());
    String message = format_arguments(format, args, count);
    send_event(headless, client, 1, Wl_Display_Event_Error{.object_id = object_id, .code = code, .message = message});
    client->failed = true;
}

// Destructors are the requests named destroy or release in every interface this server knows.
static bool is_destructor(const Message_Info& info) {
    String name = info.type->name;
    auto ends_with = [&](String suffix) {
        return name.count >= suffix.count && slice(name, name.count - suffix.count, suffix.count) == suffix;
    };
    return ends_with(".destroy") || ends_with(".release");
}

// Each request goes to the handler for the interface of the object it targets, whichever one that
// is.
static void dispatch(const Request& request) {
    switch (request.object->interface) {
        case Interface_Id::WL_DISPLAY: handle_display_request(request); break;
        case Interface_Id::WL_REGISTRY: handle_registry_request(request); break;
        case Interface_Id::WL_COMPOSITOR: handle_compositor_request(request); break;
        case Interface_Id::WL_SURFACE: handle_surface_request(request); break;
        case Interface_Id::WL_REGION: handle_region_request(request); break;
        case Interface_Id::WL_SHM: handle_shm_request(request); break;
        case Interface_Id::WL_SHM_POOL: handle_shm_pool_request(request); break;
        case Interface_Id::WL_BUFFER: handle_buffer_request(request); break;
        case Interface_Id::WL_SEAT: handle_seat_request(request); break;
        case Interface_Id::WL_POINTER: handle_pointer_request(request); break;
        case Interface_Id::WL_KEYBOARD: handle_keyboard_request(request); break;
        case Interface_Id::XDG_WM_BASE: handle_wm_base_request(request); break;
        case Interface_Id::XDG_POSITIONER: handle_positioner_request(request); break;
        case Interface_Id::XDG_SURFACE: handle_xdg_surface_request(request); break;
        case Interface_Id::XDG_TOPLEVEL: handle_toplevel_request(request); break;
        case Interface_Id::XDG_POPUP: handle_popup_request(request); break;
        case Interface_Id::ZWP_LINUX_DMABUF_V1: handle_dmabuf_request(request); break;
        case Interface_Id::ZWP_LINUX_BUFFER_PARAMS_V1: handle_buffer_params_request(request); break;
        case Interface_Id::ZWP_LINUX_DMABUF_FEEDBACK_V1: handle_dmabuf_feedback_request(request); break;
        case Interface_Id::WP_VIEWPORTER: handle_viewporter_request(request); break;
        case Interface_Id::WP_VIEWPORT: handle_viewport_request(request); break;
        case Interface_Id::WP_FRACTIONAL_SCALE_MANAGER_V1: handle_fractional_scale_manager_request(request); break;
        case Interface_Id::WP_FRACTIONAL_SCALE_V1: handle_fractional_scale_request(request); break;
        case Interface_Id::ZXDG_DECORATION_MANAGER_V1: handle_decoration_manager_request(request); break;
        case Interface_Id::ZXDG_TOPLEVEL_DECORATION_V1: handle_toplevel_decoration_request(request); break;
        case Interface_Id::ZWP_TEXT_INPUT_MANAGER_V3: handle_text_input_manager_request(request); break;
        case Interface_Id::ZWP_TEXT_INPUT_V3: handle_text_input_request(request); break;
        case Interface_Id::WP_CURSOR_SHAPE_MANAGER_V1: handle_cursor_shape_manager_request(request); break;
        case Interface_Id::WP_CURSOR_SHAPE_DEVICE_V1: handle_cursor_shape_device_request(request); break;
        case Interface_Id::XDG_ACTIVATION_V1: handle_activation_request(request); break;
        case Interface_Id::XDG_ACTIVATION_TOKEN_V1: handle_activation_token_request(request); break;
        default: break;  // touch and the like: objects without state, only destructors
    }
}

// count must not exceed bytes->count. The bytes after the removed prefix are moved down to the
// start.
static void remove_front(Array<u8>* bytes, s64 count) {
    memmove(bytes->data, bytes->data + count, size_t(bytes->count - count));
    bytes->count -= count;
}

// Object ids, new ids and descriptors are all 4-byte fields. memcpy reads them at their recorded
// offset whatever the alignment.
static u32 field_u32(const u8* record, const Message_Info& info, s32 k) {
    u32 value;
    memcpy(&value, record + info.type->field_offsets[k], 4);
    return value;
}

// Closes the first `count` descriptors decoded into `record`: a request that is rejected
// after decoding must not leak what it carried.
static void close_decoded_fds(const u8* record, const Message_Info& info, s64 count) {
    // Walks the arguments in order and closes descriptor fields until count have been closed. A
    // decode that stopped partway has filled only the earlier descriptor fields.
    for (s32 k = 0; k < info.arg_count && count > 0; k += 1) {
        if (wayland_message_args[info.first_arg + k] != ProtocolType::FILE_DESCRIPTOR) continue;
        close(s32(field_u32(record, info, k)));
        count -= 1;
    }
}

// Order of work: find the object, look up the opcode, check the version, decode, validate object
// and new-id arguments, register the new object, dispatch, delete on a destructor, then run the
// fault hook. Any rejection posts an error and returns before dispatch.
static void handle_message(Headless* headless, Headless_Client* client, Wayland_Message_header header, View<u8> body) {
    Object* object = find_object(client, header.object_id);
    if (!object) {
        post_error(headless, client, 1, INVALID_OBJECT, "invalid object %", header.object_id);
        return;
    }
    String interface_name = wayland_interfaces[u32(object->interface)].name;
    const Message_Info* info = wayland_request_info(object->interface, header.opcode);
    if (!info) {
        post_error(headless, client, header.object_id, INVALID_METHOD, "invalid method %, object %#%", header.opcode,
                   interface_name, header.object_id);
        return;
    }
    // As real servers do: a request the object's version does not have ends the client.
    if (u32(info->type->since) > object->version) {
        post_error(headless, client, header.object_id, INVALID_METHOD, "invalid method % (since % < %), object %#%",
                   header.opcode, object->version, info->type->since, interface_name, header.object_id);
        return;
    }

    alignas(16) u8 record[WAYLAND_LARGEST_RECORD_SIZE];
    // The decoder takes descriptors from the pending queue. The drop in the count is how many it
    // took, and those are what close_decoded_fds closes on rejection.
    View<s32> fds = {client->input_fd_count, client->input_fds};
    s64 fds_before = fds.count;
    Decode_Result decoded = decode_message(body, *info, &fds, record);
    client->input_fd_count = fds.count;
    if (decoded != Decode_Result::OK) {
        close_decoded_fds(record, *info, fds_before - fds.count);
        if (decoded == Decode_Result::MISSING_DESCRIPTOR) {
            post_error(headless, client, header.object_id, INVALID_METHOD, "file descriptor expected, object %#%, message %",
                       interface_name, header.object_id, info->type->name);
        } else {
            post_error(headless, client, header.object_id, INVALID_METHOD, "invalid arguments for %", info->type->name);
        }
        return;
    }

    // Object arguments name live objects; a new id is the next unused one (or a freed one).
    s64 new_id_argument = -1;
    for (s32 k = 0; k < info->arg_count; k += 1) {
        ProtocolType kind = wayland_message_args[info->first_arg + k];
        u32 value = field_u32(record, *info, k);
        if (kind == ProtocolType::OBJECT && value != 0 && !find_object(client, value)) {
            close_decoded_fds(record, *info, fds_before - fds.count);
            post_error(headless, client, 1, INVALID_OBJECT, "unknown object %, message %", value, info->type->name);
            return;
        }
        if (kind == ProtocolType::NEW_ID) {
            // A new id must be nonzero, below FIRST_SERVER_ID, and either one past the table or a
            // dead slot. With 5 entries, id 6 appends, id 3 is allowed only if slot 3 is dead, and
            // id 7 is refused because it would leave a gap.
            bool fresh = value != 0 && value < FIRST_SERVER_ID && value <= client->objects.count + 1 &&
                         (value == client->objects.count + 1 || !client->objects.data[value - 1].live);
            if (!fresh) {
                close_decoded_fds(record, *info, fds_before - fds.count);
                post_error(headless, client, 1, INVALID_OBJECT, "invalid new id %, message %", value, info->type->name);
                return;
            }
            new_id_argument = k;
        }
    }

    trace_message(headless, client, true, header.object_id, *info, record);
    headless->requests_handled += 1;

    // An object is registered only when the request names the interface it creates. It inherits
    // the version of the object the request was sent to.
    if (new_id_argument >= 0 && info->type->created_interface >= 0) {
        u32 id = field_u32(record, *info, s32(new_id_argument));
        u32 version = object->version;  // the table may move as it grows
        if (id == client->objects.count + 1) array_add(&client->objects, Object{});
        client->objects.data[id - 1] = {Interface_Id(info->type->created_interface), version, true, nullptr};
        // array_add may have moved the table, so the pointer is looked up again before dispatch.
        object = find_object(client, header.object_id);
    }

    Request request = {headless, client, header.object_id, object, header.opcode, record};
    dispatch(request);
    // Deletion comes after dispatch, so the handler still sees the object being destroyed.
    if (is_destructor(*info)) delete_object(headless, client, header.object_id);
    fault_after_request(headless, client, *info);
}

// Reads once into the space left after leftover bytes from earlier reads. A result of 0 means the
// peer closed, and any error other than EAGAIN or EINTR also disconnects.
void read_client(Headless* headless, Headless_Client* client) {
    alignas(cmsghdr) u8 control[CMSG_SPACE(FDS_PER_MESSAGE * sizeof(s32))] = {};
    iovec vector = {client->input + client->input_count, size_t(s64(sizeof client->input) - client->input_count)};
    msghdr message = {};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t received = recvmsg(client->fd, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (received == -1 && (errno == EAGAIN || errno == EINTR)) return;
    if (received <= 0) {
        disconnect_client(headless, client);
        return;
    }

    for (cmsghdr* passed = CMSG_FIRSTHDR(&message); passed; passed = CMSG_NXTHDR(&message, passed)) {
        if (passed->cmsg_level != SOL_SOCKET || passed->cmsg_type != SCM_RIGHTS) continue;
        // The number of descriptors in this control message is its payload length divided by the
        // size of one descriptor.
        s64 count = s64(passed->cmsg_len - CMSG_LEN(0)) / s64(sizeof(s32));
        for (s64 i = 0; i < count; i += 1) {
            s32 fd;
            memcpy(&fd, CMSG_DATA(passed) + i * s64(sizeof(s32)), sizeof fd);
            // Descriptors beyond the fixed pending queue are closed at once, and the client is
            // failed.
            if (client->input_fd_count < s64(sizeof client->input_fds / sizeof(s32))) {
                client->input_fds[client->input_fd_count++] = fd;
            } else {
                close(fd);
                post_error(headless, client, 1, IMPLEMENTATION, "too many file descriptors pending");
            }
        }
    }
    // MSG_CTRUNC means the kernel dropped descriptors that did not fit the control buffer, so the
    // requests that carry them cannot be decoded.
    if (message.msg_flags & MSG_CTRUNC) post_error(headless, client, 1, IMPLEMENTATION, "file descriptors were dropped");
    client->input_count += received;

    s64 at = 0;
    // Each message needs an 8-byte header, and its size is checked before use. A message not yet
    // fully received stays in the buffer for the next read. Parsing stops as soon as the client
    // has failed.
    while (!client->failed && client->input_count - at >= 8) {
        View<u8> rest = {client->input_count - at, client->input + at};
        Wayland_Message_header header = read_message_header(rest);
        if (!wayland_message_size_is_valid(header.size)) {
            post_error(headless, client, 1, INVALID_METHOD, "invalid message size % for object %, opcode %", header.size,
                       header.object_id, header.opcode);
            break;
        }
        if (rest.count < header.size) break;
        handle_message(headless, client, header, {header.size - 8, rest.data + 8});
        at += header.size;
        // Temporary storage is reset after each message, so nothing allocated there outlives the
        // request.
        reset_temporary_storage();
    }
    // Moves the unparsed tail to the front of the buffer, where the next recvmsg appends to it.
    memmove(client->input, client->input + at, size_t(client->input_count - at));
    client->input_count -= at;
}

// Sends until the queue is empty or the socket would block. Each sendmsg attaches up to
// FDS_PER_MESSAGE of the queued descriptors. Returns false when the client has been disconnected
// and freed, so callers must not touch it after that.
bool flush_client(Headless* headless, Headless_Client* client) {
    while (client->output.count > 0) {
        iovec vector = {client->output.data, size_t(client->output.count)};
        msghdr message = {};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        alignas(cmsghdr) u8 control[CMSG_SPACE(FDS_PER_MESSAGE * sizeof(s32))] = {};
        s64 fd_count = client->output_fds.count < FDS_PER_MESSAGE ? client->output_fds.count : FDS_PER_MESSAGE;
        if (fd_count > 0) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(size_t(fd_count) * sizeof(s32));
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(size_t(fd_count) * sizeof(s32));
            memcpy(CMSG_DATA(header), client->output_fds.data, size_t(fd_count) * sizeof(s32));
        }
        ssize_t sent = sendmsg(client->fd, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent == -1) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) break;
            disconnect_client(headless, client);
            return false;
        }
        // The attached descriptors are removed from the front of the queue even when only part of
        // the bytes went out, so they are never sent twice.
        for (s64 i = 0; i < fd_count; i += 1) array_remove_ordered(&client->output_fds, 0);
        remove_front(&client->output, s64(sent));
    }
    // The limit is checked after trying to send, so only bytes the socket would not take count
    // against it.
    if (client->output.count > OUTPUT_LIMIT) {
        log_error("client % does not read its events, disconnecting it", client->number);
        disconnect_client(headless, client);
        return false;
    }
    // A failed client is disconnected only once its error event has been flushed, so it actually
    // receives the error.
    if (client->failed && client->output.count == 0) {
        disconnect_client(headless, client);
        return false;
    }
    return true;
}

// Runs in this order: surfaces, then other records, then pending descriptors, the socket, and the
// client's entry in the list. The client's memory is freed last and must not be used after this
// call.
void disconnect_client(Headless* headless, Headless_Client* client) {
    trace_note(headless, client, "disconnected");
    client->failed = true;  // no more events
    // Surfaces first: they hold buffers, and the seat holds them.
    for (Object& object : client->objects) {
        if (object.live && object.interface == Interface_Id::WL_SURFACE) destroy_surface(headless, static_cast<Surface*>(object.data));
    }
    // Records in both tables are freed. Slots cleared by delete_object are not live, so they are
    // skipped.
    for (Array<Object>* table : {&client->objects, &client->server_objects}) {
        for (Object& object : *table) {
            if (!object.live || !object.data) continue;  // no record when its creation was refused
            switch (object.interface) {
                case Interface_Id::XDG_SURFACE: destroy_xdg_surface(headless, static_cast<Xdg_Surface*>(object.data)); break;
                case Interface_Id::WL_BUFFER: destroy_buffer(headless, static_cast<Buffer*>(object.data)); break;
                case Interface_Id::WL_SHM_POOL: release_pool(static_cast<Shm_Pool*>(object.data)); break;
                case Interface_Id::ZWP_LINUX_BUFFER_PARAMS_V1:
                    destroy_buffer_params(static_cast<Buffer_Params*>(object.data));
                    break;
                case Interface_Id::ZWP_TEXT_INPUT_V3: destroy_text_input(static_cast<Text_Input_Record*>(object.data)); break;
                default: break;
            }
        }
    }
    // Closes descriptors that arrived but were never taken by a decoded request.
    for (s64 i = 0; i < client->input_fd_count; i += 1) close(client->input_fds[i]);
    close(client->fd);
    for (s64 i = 0; i < headless->clients.count; i += 1) {
        if (headless->clients[i] == client) {
            array_remove_ordered(&headless->clients, i);
            break;
        }
    }
    release(client->objects.data, client->objects.allocator);
    release(client->server_objects.data, client->server_objects.allocator);
    release(client->output.data, client->output.allocator);
    release(client->output_fds.data, client->output_fds.allocator);
    release(client, heap_allocator());
}

}  // namespace tessary
