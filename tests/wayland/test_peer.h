// The compositor's end of a test connection, built on the same codec as the client: it sends
// events as bytes (with descriptors) and reads back the client's requests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tessary/wayland/wayland.h"

namespace tessary {

// Writes raw bytes, with descriptors as SCM_RIGHTS when there are any.
void send_bytes(int fd, const void* bytes, size_t count, std::vector<int> fds = {});

// Encodes an event with the shared encoder; the descriptor field travels as SCM_RIGHTS.
template <typename T>
std::vector<u8> encode_event(u32 object_id, const T& record, s32* fd = nullptr) {
    std::vector<u8> buffer(WAYLAND_MESSAGE_BUFFER_SIZE, 0);
    View<u8> bytes = {0, buffer.data()};
    s32 passed = encode_message(&bytes, object_id, wayland_messages[message_index_of<T>], &record);
    if (fd) *fd = passed;
    buffer.resize(size_t(bytes.count));
    return buffer;
}

template <typename T>
void send_event(int fd, u32 object_id, const T& record) {
    s32 passed = -1;
    std::vector<u8> bytes = encode_event(object_id, record, &passed);
    send_bytes(fd, bytes.data(), bytes.size(), passed == -1 ? std::vector<int>{} : std::vector<int>{passed});
}

struct Received_Request {
    Wayland_Message_header header;
    std::vector<u8> body;
};

// Everything the client has sent so far, split into messages (does not block). Passed
// descriptors are closed; a test that looks at them reads the socket itself.
std::vector<Received_Request> read_requests(int fd);

// The request decoded as `T`, which must be what it is; strings point into `request.body`.
template <typename T>
T decode_request(Received_Request& request) {
    const Message_Info& info = wayland_messages[message_index_of<T>];
    EXPECT_EQ(request.header.opcode, T::OPCODE) << "expected " << info.type->name.data;
    alignas(16) u8 record[WAYLAND_LARGEST_RECORD_SIZE] = {};
    View<s32> fds = {0, nullptr};
    EXPECT_EQ(decode_message({s64(request.body.size()), request.body.data()}, info, &fds, record), Decode_Result::OK);
    T result;
    memcpy(static_cast<void*>(&result), record, sizeof result);
    return result;
}

inline std::string text(String s) { return std::string(s.data ? s.data : "", size_t(s.count)); }

// A client connection over a socket pair; `peer` is the compositor's end. Owns both ends and
// whatever the connection allocated.
struct Socket_Pair_Test : testing::Test {
    Wayland_Connection connection = {};
    int peer = -1;

    void SetUp() override;
    void TearDown() override;
    // Registers client ids 1, 2, ... for these interfaces, in order.
    void register_objects(std::initializer_list<Interface_Id> interfaces);
};

// Everything a connection made: socket, xkbcommon objects, id arrays.
void release_connection(Wayland_Connection* connection);

// A compositor on a real socket in a fresh runtime directory, served by a thread: it announces
// `globals` in answer to the registry, answers every sync with done and delete_id, and records
// what the client asks for. XDG_RUNTIME_DIR names the directory while it runs; the socket is
// `socket_name` in it.
struct Test_Global {
    std::string name;
    u32 version;
};

struct Test_Compositor {
    std::vector<Test_Global> globals;
    std::string directory;
    std::string socket_name = "wayland-0";
    int listener = -1;
    std::thread thread;
    // Filled by the thread; read them after `stop_test_compositor`.
    std::vector<std::string> requests;  // "wl_display.sync 3 on 1"
    std::vector<Wl_Registry_Request_Bind> binds;
    std::vector<std::string> bound_names;
};

void start_test_compositor(Test_Compositor* compositor, std::vector<Test_Global> globals);
// Closes the client's end and waits for the thread to have read everything.
void stop_test_compositor(Test_Compositor* compositor, Wayland_Connection* connection);

}  // namespace tessary
