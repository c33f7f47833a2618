// Moving messages over the compositor's socket: one `sendmsg` per request, and a receive
// buffer that keeps partial messages and passed descriptors until their message is complete.
#include <errno.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>

#include "tessary/wayland/wayland.h"

namespace tessary {

// All bytes are zero between sends.
static u8 send_buffer[WAYLAND_MESSAGE_BUFFER_SIZE];
// The record of the most recently decoded event.
alignas(16) static u8 decode_buffer[WAYLAND_LARGEST_RECORD_SIZE];

// A created object takes the version of the object its request went to (when that has one); a
// bound global the version of the bind.
static void record_created_version(Wayland_Connection* connection, const Message_Info& message, const void* record,
                                   u32 version) {
    for (s32 k = 0; k < message.arg_count; k += 1) {
        if (wayland_message_args[message.first_arg + k] != ProtocolType::NEW_ID) continue;
        const u8* fields = static_cast<const u8*>(record);
        u32 id = 0;
        memcpy(&id, fields + message.type->field_offsets[k], sizeof id);
        if (message.type == &wayland_message_types[message_index_of<Wl_Registry_Request_Bind>]) {
            version = static_cast<const Wl_Registry_Request_Bind*>(record)->version;
        }
        Array<u32>* versions = &connection->client_object_versions;
        if (version != 0 && id != 0 && id <= versions->count) versions->data[id - 1] = version;
    }
}

void send_wayland_request(Wayland_Connection* connection, u32 object_id, const Message_Info& message,
                          const void* record) {
    // An id without a version (free, or never handed out) is the compositor's to judge.
    u32 version = object_version(connection, object_id);
    if (version != 0 && u32(message.type->since) > version) {
        bool* reported = &connection->refused_reported[message.type - wayland_message_types];
        if (!*reported) {
            log_error("not sending %: object % is at version %, the request came in version %", message.type->name,
                      object_id, version, message.type->since);
        }
        *reported = true;
        return;
    }
    View<u8> bytes = {0, send_buffer};
    s32 fd_to_send = encode_message(&bytes, object_id, message, record);
    record_created_version(connection, message, record, version);

    alignas(cmsghdr) u8 control[CMSG_SPACE(sizeof(s32))] = {};
    static_assert(sizeof control == 24);
    // A signal may cut a send short; the rest goes after it, the descriptor with the first part.
    for (s64 sent_so_far = 0; sent_so_far < bytes.count;) {
        iovec vector = {send_buffer + sent_so_far, size_t(bytes.count - sent_so_far)};
        msghdr header = {};
        header.msg_iov = &vector;
        header.msg_iovlen = 1;
        if (fd_to_send != -1 && sent_so_far == 0) {
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            cmsghdr* descriptor = CMSG_FIRSTHDR(&header);
            descriptor->cmsg_len = CMSG_LEN(sizeof(s32));
            descriptor->cmsg_level = SOL_SOCKET;
            descriptor->cmsg_type = SCM_RIGHTS;
            memcpy(CMSG_DATA(descriptor), &fd_to_send, sizeof(s32));
        }
        ssize_t sent = sendmsg(connection->fd, &header, MSG_NOSIGNAL);
        if (sent == -1) {
            int error = errno;
            if (error == EINTR) continue;
            if (error == EPIPE || error == ECONNRESET) {
                // What the compositor sent before it closed may say why (a protocol error); reading
                // ends the program at the end of the stream.
                log_error("compositor closed the connection, draining what it sent before closing:");
                for (;;) next_event(connection, false);
            }
            fatal("could not send a message to the compositor: %", strerror(error));
        }
        sent_so_far += sent;
    }
    memset(send_buffer, 0, size_t(bytes.count));
}

void* parse_wayland_message(View<u8> bytes, const Message_Info& message_info, View<s32>* fds, u32 object_id) {
    Decode_Result result = decode_message(bytes, message_info, fds, decode_buffer);
    if (result == Decode_Result::MISSING_DESCRIPTOR) {
        fatal("the compositor sent % to object % without its file descriptor", message_info.type->name, object_id);
    }
    if (result == Decode_Result::MALFORMED) {
        malformed_wayland_message(object_id, &message_info.type->interface, message_info.type->opcode);
    }
    return decode_buffer;
}

Wayland_Event next_event(Wayland_Connection* connection, bool wait) {
    View<u8>* pending = &connection->pending_reads;
    View<s32>* fds = &connection->pending_read_fds;
    if (!pending->data) *pending = {0, connection->reading_buffer};
    if (!fds->data) *fds = {0, connection->reading_fds_buffer};
    int flags = MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT);

    Wayland_Message_header header = {};
    for (;;) {
        if (pending->count >= 8) {
            header = read_message_header(*pending);
            // Checked before waiting for the rest: a size the buffer cannot hold never completes.
            if (!wayland_message_size_is_valid(header.size)) {
                malformed_wayland_message(header.object_id, object_interface(connection, header.object_id),
                                          header.opcode);
            }
            if (pending->count >= header.size) break;
        }

        memmove(connection->reading_buffer, pending->data, size_t(pending->count));
        pending->data = connection->reading_buffer;

        alignas(cmsghdr) u8 control[CMSG_SPACE(WAYLAND_PENDING_FDS * sizeof(s32))] = {};
        static_assert(sizeof control == 48);
        iovec vector = {connection->reading_buffer + pending->count, size_t(WAYLAND_MESSAGE_BUFFER_SIZE - pending->count)};
        msghdr message = {};
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        ssize_t received = recvmsg(connection->fd, &message, flags);
        if (received == -1) {
            int error = errno;
            if (error == EINTR) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) return {false, {}, nullptr, 0};
            // A compositor that closes while our requests are still unread resets the
            // connection instead of ending it: the same end, told the same way.
            if (error == ECONNRESET) fatal("compositor closed the connection");
            fatal("could not read from the compositor: %", strerror(error));
        }
        // The kernel closes what did not fit; the messages those descriptors belong to are lost.
        if (message.msg_flags & MSG_CTRUNC) {
            fatal("the compositor sent more than % file descriptors at once", WAYLAND_PENDING_FDS);
        }
        for (cmsghdr* passed = CMSG_FIRSTHDR(&message); passed; passed = CMSG_NXTHDR(&message, passed)) {
            if (passed->cmsg_level != SOL_SOCKET || passed->cmsg_type != SCM_RIGHTS) continue;
            s64 count = s64(passed->cmsg_len - CMSG_LEN(0)) / s64(sizeof(s32));
            if (fds->count + count > WAYLAND_PENDING_FDS) {
                fatal("the compositor sent more than % file descriptors that no message has taken yet",
                      WAYLAND_PENDING_FDS);
            }
            memcpy(connection->reading_fds_buffer + fds->count, CMSG_DATA(passed), size_t(count) * sizeof(s32));
            *fds = {fds->count + count, connection->reading_fds_buffer};
        }
        if (received == 0) fatal("compositor closed the connection");
        pending->count += received;
        if (pending->count > WAYLAND_MESSAGE_BUFFER_SIZE) pending->count = WAYLAND_MESSAGE_BUFFER_SIZE;
    }

    const Interface_Id* interface = object_interface(connection, header.object_id);
    const Message_Info* info = interface ? wayland_event_info(*interface, header.opcode) : nullptr;
    if (!info) malformed_wayland_message(header.object_id, interface, header.opcode);

    View<u8> body = {header.size - 8, pending->data + 8};
    *pending = {pending->count - header.size, pending->data + header.size};
    void* data = parse_wayland_message(body, *info, fds, header.object_id);
    return {true, *info, data, header.object_id};
}

// A compositor on a loaded desktop or a slow virtual machine may take a few seconds to answer.
static constexpr f64 DEFAULT_STARTUP_TIMEOUT = 10;
static constexpr f64 LONGEST_STARTUP_TIMEOUT = 86400;

f64 wayland_startup_timeout() {
    const char* value = getenv("TESSARY_WAYLAND_TIMEOUT");
    if (!value || !value[0]) return DEFAULT_STARTUP_TIMEOUT;
    char* end = nullptr;
    f64 seconds = strtod(value, &end);
    if (*end != 0 || !(seconds > 0) || seconds > LONGEST_STARTUP_TIMEOUT) {
        char escaped[COMPOSITOR_TEXT_LIMIT];
        fatal("TESSARY_WAYLAND_TIMEOUT=% is not a number of seconds above 0 and at most %",
              escape_for_terminal(string(value), escaped, sizeof escaped), LONGEST_STARTUP_TIMEOUT);
    }
    return seconds;
}

void poll(Wayland_Connection* connection, f64 deadline, String waiting_for) {
    for (;;) {
        f64 left = deadline - seconds_since_start();
        int ready = left > 0 ? ::poll(&connection->polling_fd, 1, int(left * 1000) + 1) : 0;
        if (ready > 0) return;
        if (ready == -1 && errno == EINTR) continue;
        if (ready == -1) fatal("could not wait for the compositor: %", strerror(errno));
        if (seconds_since_start() >= deadline) {
            fatal("the compositor did not send % within % seconds (TESSARY_WAYLAND_TIMEOUT sets how long to wait)",
                  waiting_for, wayland_startup_timeout());
        }
    }
}

}  // namespace tessary
