// The receive path: buffering of partial messages and passed descriptors, the end of the
// stream, and every kind of malformed message a compositor could send.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tessary/wayland/wayland.h"
#include "tests/wayland/test_peer.h"

using namespace tessary;

namespace {

// Ids 1.. as a client would have them: display, registry, a callback, a keyboard, a toplevel.
struct Receive : Socket_Pair_Test {
    // register_objects gives ids 1 to 5 in list order, which fixes CALLBACK, KEYBOARD and TOPLEVEL
    // below.
    void SetUp() override {
        Socket_Pair_Test::SetUp();
        register_objects({Interface_Id::WL_DISPLAY, Interface_Id::WL_REGISTRY, Interface_Id::WL_CALLBACK,
                          Interface_Id::WL_KEYBOARD, Interface_Id::XDG_TOPLEVEL});
    }
};
constexpr u32 CALLBACK = 3, KEYBOARD = 4, TOPLEVEL = 5;

// A wl_callback.done is 12 bytes: an 8-byte header and one uint.
std::vector<u8> done_event(u32 data) { return encode_event(CALLBACK, Wl_Callback_Event_Done{.callback_data = data}); }

// A received descriptor has its own number, so the tests compare files by inode.
ino_t inode_of(int fd) {
    struct stat file = {};
    fstat(fd, &file);
    return file.st_ino;
}

}  // namespace

// A 5-byte send is shorter than the 8-byte header, so not even the size is known yet.
TEST_F(Receive, MessageSplitAcrossReadsEvenInsideItsHeader) {
    std::vector<u8> global = encode_event(2, Wl_Registry_Event_Global{.name = 4, .interface_name = "wl_seat", .version = 9});
    std::vector<u8> done = done_event(77);
    send_bytes(peer, global.data(), 5);
    EXPECT_FALSE(next_event(&connection, false).something);
    // the rest of the first message and the first 6 bytes of the next
    std::vector<u8> rest(global.begin() + 5, global.end());
    // After the global decodes, the 6 leftover bytes are still less than a header, so the next
    // call must return nothing.
    rest.insert(rest.end(), done.begin(), done.begin() + 6);
    send_bytes(peer, rest.data(), rest.size());

    Wayland_Event event = next_event(&connection, false);
    const auto* decoded = event_as<Wl_Registry_Event_Global>(event);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(event.object_id, 2u);
    EXPECT_EQ(decoded->name, 4u);
    EXPECT_EQ(text(decoded->interface_name), "wl_seat");
    EXPECT_EQ(decoded->version, 9u);
    EXPECT_FALSE(next_event(&connection, false).something);

    // The remaining 6 bytes complete the done event.
    send_bytes(peer, done.data() + 6, done.size() - 6);
    event = next_event(&connection, false);
    ASSERT_NE(event_as<Wl_Callback_Event_Done>(event), nullptr);
    EXPECT_EQ(event_as<Wl_Callback_Event_Done>(event)->callback_data, 77u);
}

TEST_F(Receive, ThreeMessagesFromOneReadNeedOneReceive) {
    std::vector<u8> bytes;
    for (u32 i = 0; i < 3; i += 1) {
        std::vector<u8> done = done_event(i);
        bytes.insert(bytes.end(), done.begin(), done.end());
    }
    send_bytes(peer, bytes.data(), bytes.size());
    // The first call reads all 36 bytes, so the other two events are already in the buffer.
    EXPECT_EQ(event_as<Wl_Callback_Event_Done>(next_event(&connection, false))->callback_data, 0u);
    // Were the next calls to read, they would find the end of the stream and end the program.
    close(peer);
    peer = -1;
    // Served from the buffer, with the peer already closed.
    EXPECT_EQ(event_as<Wl_Callback_Event_Done>(next_event(&connection, false))->callback_data, 1u);
    EXPECT_EQ(event_as<Wl_Callback_Event_Done>(next_event(&connection, true))->callback_data, 2u);
}

// A keymap event is 16 bytes: the header, format and size, with the descriptor passed beside the
// bytes. Ten bytes give a full header but only part of the body.
TEST_F(Receive, NothingToReadKeepsPartialMessageAndDescriptors) {
    int keymap_file = memfd_create("keymap", MFD_CLOEXEC);
    std::vector<u8> bytes = done_event(1);
    std::vector<u8> keymap = encode_event(KEYBOARD, Wl_Keyboard_Event_Keymap{
                                                        .format = Wl_Keyboard_Keymap_Format::XKB_V1, .fd = 0, .size = 1234});
    bytes.insert(bytes.end(), keymap.begin(), keymap.begin() + 10);
    // The descriptor goes with these bytes, so it arrives before the message that uses it is
    // complete.
    send_bytes(peer, bytes.data(), bytes.size(), {keymap_file});

    EXPECT_NE(event_as<Wl_Callback_Event_Done>(next_event(&connection, false)), nullptr);
    EXPECT_FALSE(next_event(&connection, false).something);
    EXPECT_FALSE(next_event(&connection, false).something);
    // The 10 leftover bytes are moved to the start of reading_buffer.
    EXPECT_EQ(connection.pending_reads.count, 10);
    EXPECT_EQ(connection.pending_reads.data, connection.reading_buffer);
    EXPECT_EQ(connection.pending_read_fds.count, 1);

    send_bytes(peer, keymap.data() + 10, keymap.size() - 10);
    Wayland_Event event = next_event(&connection, false);
    const auto* decoded = event_as<Wl_Keyboard_Event_Keymap>(event);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(event.object_id, KEYBOARD);
    EXPECT_EQ(decoded->size, 1234u);
    // The keymap takes the queued descriptor.
    EXPECT_EQ(inode_of(decoded->fd), inode_of(keymap_file));
    EXPECT_EQ(connection.pending_read_fds.count, 0);
    close(decoded->fd);
    close(keymap_file);
}

// The done event takes no descriptor, so both stay pending for later messages.
TEST_F(Receive, DescriptorsAreHandedOutOldestFirst) {
    int first = memfd_create("first", MFD_CLOEXEC), second = memfd_create("second", MFD_CLOEXEC);
    std::vector<u8> done = done_event(0);
    send_bytes(peer, done.data(), done.size(), {first, second});
    EXPECT_NE(event_as<Wl_Callback_Event_Done>(next_event(&connection, false)), nullptr);
    EXPECT_EQ(connection.pending_read_fds.count, 2);

    Wl_Keyboard_Event_Keymap keymap = {.format = Wl_Keyboard_Keymap_Format::XKB_V1, .fd = 0, .size = 1};
    std::vector<u8> bytes = encode_event(KEYBOARD, keymap);
    // Two separate keymap events, each taking the oldest pending descriptor: the first gets first,
    // the second gets second.
    send_bytes(peer, bytes.data(), bytes.size());
    send_bytes(peer, bytes.data(), bytes.size());
    s32 handed[2];
    for (s32& fd : handed) fd = event_as<Wl_Keyboard_Event_Keymap>(next_event(&connection, false))->fd;
    EXPECT_EQ(inode_of(handed[0]), inode_of(first));
    EXPECT_EQ(inode_of(handed[1]), inode_of(second));
    for (int fd : {handed[0], handed[1], first, second}) close(fd);
}

TEST_F(Receive, DescriptorsAreCloseOnExec) {
    // Created without MFD_CLOEXEC, so a close-on-exec flag on the received descriptor comes from
    // the receive path.
    int file = memfd_create("file", 0);
    std::vector<u8> bytes = encode_event(KEYBOARD, Wl_Keyboard_Event_Keymap{.format = Wl_Keyboard_Keymap_Format::XKB_V1,
                                                                           .fd = 0, .size = 1});
    send_bytes(peer, bytes.data(), bytes.size(), {file});
    s32 fd = event_as<Wl_Keyboard_Event_Keymap>(next_event(&connection, false))->fd;
    EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    close(fd);
    close(file);
}

TEST_F(Receive, PollReturnsOnceReadable) {
    std::vector<u8> done = done_event(0);
    send_bytes(peer, done.data(), done.size());
    // The deadline is one second ahead; the data is already there, so poll returns at once.
    poll(&connection, seconds_since_start() + 1, "an answer");
    EXPECT_TRUE(next_event(&connection, false).something);
}

using ReceiveDeathTest = Receive;

// Eight descriptors ride with a done event, which takes none, filling the pending queue.
TEST_F(ReceiveDeathTest, NinthPendingDescriptor) {
    std::vector<int> eight;
    for (int i = 0; i < 8; i += 1) eight.push_back(memfd_create("fd", MFD_CLOEXEC));
    std::vector<u8> done = done_event(0);
    send_bytes(peer, done.data(), done.size(), eight);
    EXPECT_NE(event_as<Wl_Callback_Event_Done>(next_event(&connection, false)), nullptr);
    EXPECT_EQ(connection.pending_read_fds.count, 8);
    auto ninth = [&] {
        // Sends eight[0] again as a ninth pending descriptor; EXPECT_EXIT runs this in a child, so
        // the parent's connection is unchanged.
        send_bytes(peer, done.data(), done.size(), {eight[0]});
        next_event(&connection, false);
    };
    EXPECT_EXIT(ninth(), testing::ExitedWithCode(255),
                "^the compositor sent more than 8 file descriptors that no message has taken yet\n$");
    for (int fd : eight) close(fd);
}

// The keymap is sent with no descriptor, and none is pending.
TEST_F(ReceiveDeathTest, EventNamingADescriptorThatNeverArrived) {
    std::vector<u8> bytes = encode_event(KEYBOARD, Wl_Keyboard_Event_Keymap{.format = Wl_Keyboard_Keymap_Format::XKB_V1,
                                                                           .fd = 0, .size = 1});
    auto receive = [&] {
        send_bytes(peer, bytes.data(), bytes.size());
        next_event(&connection, false);
    };
    EXPECT_EXIT(receive(), testing::ExitedWithCode(255),
                "^the compositor sent wl_keyboard.keymap to object 4 without its file descriptor\n$");
}

TEST_F(ReceiveDeathTest, EndOfStream) {
    // With the peer closed, a read finds the end of the stream.
    close(peer);
    peer = -1;
    EXPECT_EXIT(next_event(&connection, true), testing::ExitedWithCode(255), "^compositor closed the connection\n$");
}

TEST_F(ReceiveDeathTest, SendingToAClosedCompositorDrainsWhatItSent) {
    std::vector<u8> done = done_event(0);
    send_bytes(peer, done.data(), done.size());
    close(peer);
    peer = -1;
    // The send fails. The connection then reads what the compositor queued, the done event, and
    // hits the end of the stream, which prints the second line.
    EXPECT_EXIT(send_wayland_message(&connection, 1, Wl_Display_Request_Sync{.callback = 6}),
                testing::ExitedWithCode(255),
                "^compositor closed the connection, draining what it sent before closing:\n"
                "compositor closed the connection\n$");
}

TEST_F(ReceiveDeathTest, PollTimesOutSayingWhatItWaitedFor) {
    // Unset so the message reports the default of 10 seconds, while the 0.01-second deadline below
    // is what runs out.
    unsetenv("TESSARY_WAYLAND_TIMEOUT");
    EXPECT_EXIT(poll(&connection, seconds_since_start() + 0.01, "its list of globals"), testing::ExitedWithCode(255),
                "^the compositor did not send its list of globals within 10 seconds \\(TESSARY_WAYLAND_TIMEOUT sets how "
                "long to wait\\)\n$");
}

TEST_F(ReceiveDeathTest, StartUpTimeoutFromTheEnvironment) {
    struct Case {
        const char* value;
        f64 seconds;  // 0: refused
    };
    // A null or empty value gives the default of 10. 86400 is the inclusive maximum and 86401 is
    // refused, as are 0, negatives, nan, inf and a trailing unit.
    const Case cases[] = {{nullptr, 10}, {"", 10}, {"2.5", 2.5}, {"60", 60}, {"86400", 86400},
                          {"0", 0},      {"-1", 0}, {"nan", 0}, {"inf", 0}, {"5s", 0}, {"86401", 0}};
    for (const Case& c : cases) {
        c.value ? setenv("TESSARY_WAYLAND_TIMEOUT", c.value, 1) : unsetenv("TESSARY_WAYLAND_TIMEOUT");
        if (c.seconds > 0) {
            EXPECT_EQ(wayland_startup_timeout(), c.seconds) << c.value;
        } else {
            // Only cases with seconds 0 get here; the message concatenates c.value, so null values
            // must be in cases with seconds above 0.
            EXPECT_EXIT(wayland_startup_timeout(), testing::ExitedWithCode(255),
                        std::string("^TESSARY_WAYLAND_TIMEOUT=") + c.value +
                            " is not a number of seconds above 0 and at most 86400\n$");
        }
    }
    // Leaves the variable unset for the tests that follow.
    unsetenv("TESSARY_WAYLAND_TIMEOUT");
}

TEST_F(ReceiveDeathTest, RequestReachingTheBufferSize) {
    // The title is 4090 bytes plus a NUL, padded to 4092. With a 4-byte length and the 8-byte
    // header, the request is 4104 bytes.
    std::string title(4090, 'x');
    EXPECT_DEATH(send_wayland_message(&connection, TOPLEVEL, Xdg_Toplevel_Request_Set_Title{
                                                                 .title = String(s64(title.size()), title.data())}),
                 "wire.cpp:[0-9]+: Assertion failed!");
}

// Every malformed message ends the program with one error naming object, interface and opcode.
TEST_F(ReceiveDeathTest, MalformedMessages) {
    // words[0] is the object id and words[1] is the size in the high 16 bits with the opcode in
    // the low 16; (12u << 16) | 0 is a 12-byte message with opcode 0.
    struct Case {
        const char* what;
        std::vector<u32> words;
        const char* names;  // object, interface, opcode as the error gives them
    };
    // A global's body is name, string and version. A string length of 9 pads to 12, more than the
    // 8 bytes left. A string length of 4 counts its NUL, which must be the fourth byte.
    // configure's body is width, height and an array whose length of 8 exceeds the 4 bytes after
    // it. 0xFF000001 is a server-range id and is printed in decimal.
    const Case cases[] = {
        {"size below the header", {CALLBACK, (4u << 16) | 0, 0}, "object 3, interface wl_callback, opcode 0"},
        {"size not a multiple of four", {CALLBACK, (10u << 16) | 0, 0, 0}, "object 3, interface wl_callback, opcode 0"},
        {"size beyond the receive buffer", {CALLBACK, (4100u << 16) | 0, 0}, "object 3, interface wl_callback, opcode 0"},
        {"opcode beyond the events", {CALLBACK, (12u << 16) | 1, 0}, "object 3, interface wl_callback, opcode 1"},
        {"client id without an entry", {77, (12u << 16) | 0, 0}, "object 77, interface unknown, opcode 0"},
        {"object id 0", {0, (12u << 16) | 0, 0}, "object 0, interface unknown, opcode 0"},
        {"server id without an entry", {0xFF000001, (12u << 16) | 2, 0}, "object 4278190081, interface unknown, opcode 2"},
        {"argument missing", {CALLBACK, (8u << 16) | 0}, "object 3, interface wl_callback, opcode 0"},
        {"bytes left over", {CALLBACK, (16u << 16) | 0, 1, 2}, "object 3, interface wl_callback, opcode 0"},
        {"string past the body", {2, (20u << 16) | 0, 1, 9, 0x41414141, 3}, "object 2, interface wl_registry, opcode 0"},
        {"string length near 2^32", {2, (20u << 16) | 0, 1, 0xFFFFFFFF, 0, 3}, "object 2, interface wl_registry, opcode 0"},
        {"string without its NUL", {2, (20u << 16) | 0, 1, 4, 0x41414141, 3}, "object 2, interface wl_registry, opcode 0"},
        {"array past the body", {TOPLEVEL, (20u << 16) | 0, 1, 2, 8, 0}, "object 5, interface xdg_toplevel, opcode 0"},
        {"array without its length", {TOPLEVEL, (16u << 16) | 0, 1, 2}, "object 5, interface xdg_toplevel, opcode 0"},
    };
    // The anchored pattern requires the child's whole output to be that one error line.
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                send_bytes(peer, c.words.data(), c.words.size() * 4);
                next_event(&connection, false);
            },
            testing::ExitedWithCode(255), std::string("^malformed message from the compositor: ") + c.names + "\n$")
            << c.what;
    }
}
