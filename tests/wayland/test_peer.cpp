/*
 * Implements the compositor's end of the test connections. send_bytes writes encoded events with
 * any descriptors as SCM_RIGHTS, read_requests splits what the client sent into messages, and
 * Socket_Pair_Test gives each test a socket pair and frees the connection afterwards.
 * start_test_compositor binds a listening socket in a fresh temporary directory named by
 * XDG_RUNTIME_DIR and runs serve on a thread. serve keeps track of each client id's interface so
 * it can decode requests, records each one as text, and answers get_registry, sync and bind.
 * stop_test_compositor ends serve's loop by shutting a socket down, then joins the thread.
 */
#include "tests/wayland/test_peer.h"

#include "support/peer_socket.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

namespace tessary {

void send_bytes(int fd, const void* bytes, size_t count, std::vector<int> fds) {
    iovec vector = {const_cast<void*>(bytes), count};
    msghdr message = {};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    // The control buffer has room for 16 descriptors, but the length given to sendmsg covers only
    // fds.size().
    alignas(cmsghdr) u8 control[CMSG_SPACE(16 * sizeof(int))] = {};
    // Without descriptors msg_control stays null and no control message is sent.
    if (!fds.empty()) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(fds.size() * sizeof(int));
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        memcpy(CMSG_DATA(header), fds.data(), fds.size() * sizeof(int));
    }
    // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE rather than raise SIGPIPE in the
    // test process.
    ssize_t sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    // The client may hang up as soon as it has what it waited for (a sync's done, say);
    // what the peer still had to say then goes nowhere.
    if (sent == -1 && (errno == EPIPE || errno == ECONNRESET)) return;
    // A short write fails the test, because each message must reach the client whole.
    ASSERT_EQ(sent, ssize_t(count));
}

std::vector<Received_Request> read_requests(int fd) {
    std::vector<u8> bytes = testing_support::receive_all(fd, nullptr);
    std::vector<Received_Request> requests;
    size_t at = 0;
    // Each message starts with an 8-byte header whose size counts the header too. For example,
    // with 20 bytes received and a first size of 12, the body is bytes 8 to 11 and the next header
    // starts at 12. A partial header, or a message reaching past the received bytes, ends the
    // loop.
    while (bytes.size() - at >= 8) {
        Received_Request request;
        request.header = read_message_header({s64(bytes.size() - at), bytes.data() + at});
        if (request.header.size < 8 || at + request.header.size > bytes.size()) break;
        request.body.assign(bytes.begin() + long(at) + 8, bytes.begin() + long(at + request.header.size));
        at += request.header.size;
        requests.push_back(std::move(request));
    }
    return requests;
}

void Socket_Pair_Test::SetUp() {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    connection.fd = ends[0];
    // The client end is polled for input. ends[1] stays with the test as the peer.
    connection.polling_fd = {ends[0], POLLIN, 0};
    peer = ends[1];
}

void release_connection(Wayland_Connection* connection) {
    if (connection->fd != -1) close(connection->fd);
    connection->fd = -1;
    // Descriptors received but not yet taken by a message are closed here, since nothing else will
    // close them.
    for (s32 fd : connection->pending_read_fds) close(fd);
    connection->pending_read_fds.count = 0;
    // Each state is unreffed before the keymap or compose table it was made from, and the xkb
    // context last. Every pointer is nulled, so a second call finds nothing to unref.
    if (connection->key_state) xkb_state_unref(connection->key_state);
    if (connection->keymap) xkb_keymap_unref(connection->keymap);
    if (connection->compose_state) xkb_compose_state_unref(connection->compose_state);
    if (connection->compose_table) xkb_compose_table_unref(connection->compose_table);
    if (connection->xkb) xkb_context_unref(connection->xkb);
    connection->key_state = nullptr;
    connection->keymap = nullptr;
    connection->compose_state = nullptr;
    connection->compose_table = nullptr;
    connection->xkb = nullptr;
    release(connection->client_object_interfaces.data, connection->client_object_interfaces.allocator);
    release(connection->free_client_object_interface_ids.data, connection->free_client_object_interface_ids.allocator);
    release(connection->server_object_interfaces.data, connection->server_object_interfaces.allocator);
    release(connection->client_object_versions.data, connection->client_object_versions.allocator);
    // The arrays are emptied after their memory is released so that none keeps pointing at freed
    // storage.
    connection->client_object_versions = {};
    connection->client_object_interfaces = {};
    connection->free_client_object_interface_ids = {};
    connection->server_object_interfaces = {};
}

void Socket_Pair_Test::TearDown() {
    release_connection(&connection);
    if (peer != -1) close(peer);
}

static void serve(Test_Compositor* compositor) {
    // Only one client is accepted. If stop_test_compositor shuts the listener down before anyone
    // connects, accept4 fails and serve returns.
    int client = accept4(compositor->listener, nullptr, nullptr, SOCK_CLOEXEC);
    // The path has served its purpose; gone now, nothing is left behind should the client abort.
    unlink((compositor->directory + "/" + compositor->socket_name).c_str());
    rmdir(compositor->directory.c_str());
    if (client == -1) return;
    // Holds the interface of each client id below 64. ~0 marks an id not known, so a request on
    // such an id, or on an id of 64 or more, is logged as "unknown request". Id 1 is the display
    // from the start.
    std::vector<Interface_Id> objects(64, Interface_Id(~0u));  // by client id
    objects[1] = Interface_Id::WL_DISPLAY;
    std::vector<u8> bytes;
    for (;;) {
        u8 buffer[4096];
        // recv returns 0 once the client's end is shut down or closed, which ends the loop and
        // serve.
        ssize_t received = recv(client, buffer, sizeof buffer, 0);
        if (received <= 0) break;
        bytes.insert(bytes.end(), buffer, buffer + received);
        // Complete messages are taken from the front of bytes; a partial one waits for the next
        // recv.
        while (bytes.size() >= 8) {
            Wayland_Message_header header = read_message_header({s64(bytes.size()), bytes.data()});
            if (bytes.size() < header.size) break;
            std::vector<u8> body(bytes.begin() + 8, bytes.begin() + header.size);
            bytes.erase(bytes.begin(), bytes.begin() + header.size);

            const Message_Info* info = header.object_id < objects.size()
                                           ? wayland_request_info(objects[header.object_id], header.opcode)
                                           : nullptr;
            if (!info) {
                compositor->requests.push_back("unknown request");
                continue;
            }
            alignas(16) u8 record[WAYLAND_LARGEST_RECORD_SIZE];
            View<s32> no_fds = {0, nullptr};
            if (decode_message({s64(body.size()), body.data()}, *info, &no_fds, record) != Decode_Result::OK) {
                compositor->requests.push_back("malformed request");
                continue;
            }
            // The created object's id is the request's new_id argument.
            u32 created = 0;
            // The last new_id argument wins, and a request without one is logged with 0.
            for (s32 k = 0; k < info->arg_count; k += 1) {
                if (wayland_message_args[info->first_arg + k] == ProtocolType::NEW_ID) {
                    memcpy(&created, record + info->type->field_offsets[k], 4);
                }
            }
            compositor->requests.push_back(text(info->type->name) + " " + std::to_string(created) + " on " +
                                           std::to_string(header.object_id));
            // A negative created_interface leaves the id unknown here; for bind, the id's
            // interface is set below from the bound name.
            if (created < objects.size() && info->type->created_interface >= 0) {
                objects[created] = Interface_Id(info->type->created_interface);
            }
            if (info->type == &wayland_message_types[message_index_of<Wl_Display_Request_Get_Registry>]) {
                // Global names start at 1, so the global at index 0 is announced as name 1.
                for (u32 i = 0; i < compositor->globals.size(); i += 1) {
                    const Test_Global& global = compositor->globals[i];
                    send_event(client, created, Wl_Registry_Event_Global{
                                                    .name = i + 1,
                                                    .interface_name = String(s64(global.name.size()), global.name.data()),
                                                    .version = global.version});
                }
            } else if (info->type == &wayland_message_types[message_index_of<Wl_Display_Request_Sync>]) {
                // done goes to the callback, then delete_id on the display (id 1) releases the
                // callback's id.
                send_event(client, created, Wl_Callback_Event_Done{.callback_data = 0});
                send_event(client, 1, Wl_Display_Event_Delete_Id{.id = created});
            } else if (info->type == &wayland_message_types[message_index_of<Wl_Registry_Request_Bind>]) {
                auto* bind = reinterpret_cast<Wl_Registry_Request_Bind*>(record);
                compositor->bound_names.push_back(text(bind->interface_name));
                // The name is copied out first because its String points into record, which the
                // next message overwrites. binds keeps the record without it.
                bind->interface_name = {};
                compositor->binds.push_back(*bind);
                for (s64 i = 0; i < WAYLAND_INTERFACE_COUNT; i += 1) {
                    // The interface is found by comparing the bound name with every known
                    // interface name. An id of 64 or more is not tracked.
                    if (text(wayland_interfaces[i].name) == compositor->bound_names.back() && bind->id < objects.size()) {
                        objects[bind->id] = Interface_Id(i);
                    }
                }
            }
        }
    }
    close(client);
}

void start_test_compositor(Test_Compositor* compositor, std::vector<Test_Global> globals) {
    compositor->globals = std::move(globals);
    // mkdtemp replaces the XXXXXX in place, so each run gets its own directory.
    char directory[] = "/tmp/tessary-wayland-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    compositor->directory = directory;
    // Overwrites XDG_RUNTIME_DIR for the whole process, so a client connecting by socket name
    // finds it in this directory.
    setenv("XDG_RUNTIME_DIR", directory, 1);
    std::string path = compositor->directory + "/" + compositor->socket_name;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating zero, which the memcpy below copies.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    compositor->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(bind(compositor->listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A backlog of 1 is enough, since serve accepts a single client.
    ASSERT_EQ(listen(compositor->listener, 1), 0);
    compositor->thread = std::thread(serve, compositor);
}

void stop_test_compositor(Test_Compositor* compositor, Wayland_Connection* connection) {
    if (connection->fd != -1) {
        // After shutdown, serve's recv still returns the bytes already sent and then 0, so the
        // join below waits until every request has been read.
        shutdown(connection->fd, SHUT_RDWR);
    } else {
        // Without a client, shutting the listener down makes serve's accept4 fail, so the thread
        // can be joined.
        shutdown(compositor->listener, SHUT_RDWR);  // the client never connected
    }
    compositor->thread.join();
    close(compositor->listener);
    // serve already removed the socket path and directory once accept4 returned; removing them
    // again just fails harmlessly.
    unlink((compositor->directory + "/" + compositor->socket_name).c_str());
    rmdir(compositor->directory.c_str());
}

void Socket_Pair_Test::register_objects(std::initializer_list<Interface_Id> interfaces) {
    for (Interface_Id interface : interfaces) new_wayland_client_object(&connection, interface);
}

}  // namespace tessary
