// The far end of a client connection, for tests of what the client sends and how it reacts,
// without a compositor: the connection's socket is one end of a socket pair, the test holds the
// other. Events are written into the socket before the client reads them; the client's requests
// are read back as one line each, "@<object> <interface>.<request>(<arguments>)", with "fd" for
// a passed descriptor (kept in `received_fds`, in order). Without `show_ids` the lines leave out
// the object and write "new" for a created object's id, so that they read the same whatever
// ids the client handed out.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/peer_socket.h"
#include "tessary/wayland/wayland.h"

namespace tessary::testing_support {

struct Fake_Server {
    Wayland_Connection* connection;
    s32 fd = -1;
    std::vector<s32> received_fds;
    bool show_ids = true;

    // Connects `connection` and gives it ids 1 and 2, as the real connection would.
    explicit Fake_Server(Wayland_Connection* client) : connection(client) {
        s32 pair[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        client->fd = pair[0];
        client->polling_fd = {pair[0], POLLIN, 0};
        fd = pair[1];
        client->wl_display_id = new_wayland_client_object(client, Interface_Id::WL_DISPLAY);
        client->wl_registry_id = new_wayland_client_object(client, Interface_Id::WL_REGISTRY);
    }
    // Closes both ends and frees the client's id tables, which the program never frees.
    ~Fake_Server() {
        for (s32 received : received_fds) close(received);
        close(fd);
        close(connection->fd);
        release(connection->client_object_interfaces.data, connection->client_object_interfaces.allocator);
        release(connection->free_client_object_interface_ids.data,
                connection->free_client_object_interface_ids.allocator);
        release(connection->client_object_versions.data, connection->client_object_versions.allocator);
    }
    Fake_Server(const Fake_Server&) = delete;
    Fake_Server& operator=(const Fake_Server&) = delete;

    // A client object of `interface`, as if bound or created earlier in the session.
    u32 object(Interface_Id interface) { return new_wayland_client_object(connection, interface); }

    template <typename T>
    void send(u32 object_id, const T& event) {
        u8 buffer[WAYLAND_MESSAGE_BUFFER_SIZE] = {};
        View<u8> bytes = {0, buffer};
        encode_message(&bytes, object_id, wayland_messages[message_index_of<T>], &event);
        ASSERT_EQ(write(fd, buffer, size_t(bytes.count)), bytes.count);
    }

    // Everything the client has sent since the last call.
    std::vector<std::string> requests() {
        std::vector<s32> fds;
        std::vector<u8> bytes = testing_support::receive_all(fd, &fds);
        std::vector<std::string> lines;
        View<s32> fd_view = {s64(fds.size()), fds.data()};
        for (size_t at = 0; at + 8 <= bytes.size();) {
            Wayland_Message_header header = read_message_header({s64(bytes.size() - at), bytes.data() + at});
            const Interface_Id* interface = object_interface(connection, header.object_id);
            const Message_Info* info = interface ? wayland_request_info(*interface, header.opcode) : nullptr;
            if (!info) {
                ADD_FAILURE() << "request to unknown object " << header.object_id;
                break;
            }
            alignas(8) u8 record[WAYLAND_LARGEST_RECORD_SIZE];
            View<u8> body = {header.size - 8, bytes.data() + at + 8};
            EXPECT_EQ(decode_message(body, *info, &fd_view, record), Decode_Result::OK);
            for (s32 k = 0; k < info->arg_count; k += 1) {
                if (wayland_message_args[info->first_arg + k] != ProtocolType::FILE_DESCRIPTOR) continue;
                received_fds.push_back(*reinterpret_cast<const s32*>(record + info->type->field_offsets[k]));
            }
            std::string object = show_ids ? "@" + std::to_string(header.object_id) + " " : "";
            lines.push_back(object + describe(*info, record, show_ids));
            at += header.size;
        }
        return lines;
    }

    static std::string describe(const Message_Info& info, const u8* record, bool show_ids) {
        std::string line(info.type->name.data, size_t(info.type->name.count));
        line += "(";
        for (s32 k = 0; k < info.arg_count; k += 1) {
            const u8* field = record + info.type->field_offsets[k];
            if (k > 0) line += ", ";
            switch (wayland_message_args[info.first_arg + k]) {
                case ProtocolType::FILE_DESCRIPTOR: line += "fd"; break;
                case ProtocolType::STRING: {
                    String text;
                    memcpy(&text, field, sizeof text);
                    line += "\"" + std::string(text.data, size_t(text.count)) + "\"";
                    break;
                }
                case ProtocolType::ARRAY: line += "[array]"; break;
                case ProtocolType::NEW_ID:
                    line += show_ids ? std::to_string(*reinterpret_cast<const u32*>(field)) : "new";
                    break;
                case ProtocolType::INT: line += std::to_string(*reinterpret_cast<const s32*>(field)); break;
                default: line += std::to_string(*reinterpret_cast<const u32*>(field)); break;
            }
        }
        return line + ")";
    }
};

}  // namespace tessary::testing_support
