// Moving messages over the compositor's socket: one `sendmsg` per request, and a receive
// buffer that keeps partial messages and passed descriptors until their message is complete.
#include <errno.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>

#include "tessary/wayland/wayland.h"

namespace tessary {

// All bytes are zero between sends.
static u8 send_buffer[WAYLAND_MESSAGE_BUFFER_SIZE];
// The record of the most recently decoded event.
alignas(16) static u8 decode_buffer[WAYLAND_LARGEST_RECORD_SIZE];

void send_wayland_request(Wayland_Connection* connection, u32 object_id, const Message_Info& message,
                          const void* record) {
    View<u8> bytes = {0, send_buffer};
    s32 fd_to_send = encode_message(&bytes, object_id, message, record);

    iovec vector = {send_buffer, size_t(bytes.count)};
    msghdr header = {};
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    alignas(cmsghdr) u8 control[CMSG_SPACE(sizeof(s32))] = {};
    static_assert(sizeof control == 24);
    if (fd_to_send != -1) {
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
        if (error == EPIPE) {
            // What the compositor sent before it closed may say why (a protocol error); reading
            // ends the program at the end of the stream.
            log_error("compositor closed the connection, draining what it sent before closing:");
            for (;;) next_event(connection, false);
        }
        fatal("could not send wayland message: %\n", error);
    }
    memset(send_buffer, 0, size_t(bytes.count));
    ASSERT(sent == bytes.count, "incomplete message was sent. something went wrong");
}

void* parse_wayland_message(View<u8> bytes, const Message_Info& message_info, View<s32>* fds, u32 object_id) {
    Decode_Result result = decode_message(bytes, message_info, fds, decode_buffer);
    ASSERT(result != Decode_Result::MISSING_DESCRIPTOR, "a messaged named a file descriptor that never arrived");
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
        ASSERT(!(message.msg_flags & MSG_CTRUNC), "control buffer too small, file descriptors were dropped");
        if (received == -1) {
            int error = errno;
            if (error == EINTR) continue;
            if (error == EAGAIN || error == EWOULDBLOCK) return {false, {}, nullptr, 0};
            fatal("failed to read back from socket: %\n", error);
        }
        if (received == 0) fatal("compositor closed the connection");

        cmsghdr* passed = CMSG_FIRSTHDR(&message);
        if (passed) {
            ASSERT(passed->cmsg_level == SOL_SOCKET && passed->cmsg_type == SCM_RIGHTS);
            s64 count = s64(passed->cmsg_len - CMSG_LEN(0)) / s64(sizeof(s32));
            ASSERT(fds->count + count <= WAYLAND_PENDING_FDS, "too many file descriptors pending");
            memcpy(connection->reading_fds_buffer + fds->count, CMSG_DATA(passed), size_t(count) * sizeof(s32));
            *fds = {fds->count + count, connection->reading_fds_buffer};
        }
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

void poll(Wayland_Connection* connection, s32 timeout_ms) {
    int ready = ::poll(&connection->polling_fd, 1, timeout_ms);
    if (ready > 0) return;
    if (ready == 0) fatal("Timed out while waiting for the socket to have something readable");
    fatal("Failed to poll the compositor's socket: %", errno);
}

}  // namespace tessary
