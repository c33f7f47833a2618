// Byte-exact requests from the client's send path and decoding of event arguments.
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

// Packs each value into four bytes in host byte order, so words({5}) gives {5, 0, 0, 0} on a
// little-endian host. The literal byte vectors in these tests assume the same order.
std::vector<u8> words(std::initializer_list<u32> values) {
    std::vector<u8> bytes(values.size() * 4);
    memcpy(bytes.data(), values.begin(), bytes.size());
    return bytes;
}

// Takes `a` by value so it can append `b` and return the result without touching the caller's
// vector.
std::vector<u8> concat(std::vector<u8> a, const std::vector<u8>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// MSG_DONTWAIT makes a missing message return an empty vector instead of blocking. One call reads
// at most 4096 bytes, so each test reads right after every send.
std::vector<u8> received_bytes(int fd) {
    u8 buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    return n > 0 ? std::vector<u8>(buffer, buffer + n) : std::vector<u8>{};
}

using Send = Socket_Pair_Test;

}  // namespace

TEST_F(Send, SyncIsTwelveBytes) {
    // Object id 1 fills the first word. The second word has opcode 0 in its low half and the size,
    // 12, in its high half, which puts 12 at byte 6. The new id 3 follows.
    send_wayland_message(&connection, 1, Wl_Display_Request_Sync{.callback = 3});
    EXPECT_EQ(received_bytes(peer), (std::vector<u8>{1, 0, 0, 0, 0, 0, 12, 0, 3, 0, 0, 0}));
}

TEST_F(Send, StringsCountTheirNulAndPadToFour) {
    struct Case {
        const char* title;
        std::vector<u8> argument;
    };
    const Case cases[] = {
        {"", {1, 0, 0, 0, 0, 0, 0, 0}},
        {"abc", {4, 0, 0, 0, 'a', 'b', 'c', 0}},
        {"abcd", {5, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0}},
        // after a longer string, the padding is zero again
        {"abcdefghi", {10, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 0, 0, 0}},
        {"a", {2, 0, 0, 0, 'a', 0, 0, 0}},
    };
    // Each case sends one message and reads it back before the next. Otherwise a later read would
    // hold two messages.
    for (const Case& c : cases) {
        send_wayland_message(&connection, 9, Xdg_Toplevel_Request_Set_Title{.title = string(c.title)});
        // The size is the 8-byte header plus the argument. For "abcd" the argument is length 5,
        // then five bytes padded to eight, so 12 bytes and a size of 20. Every case stays under
        // 256, so one size byte is enough.
        u16 size = u16(8 + c.argument.size());
        // Object 9 and opcode 2 fill the header's first six bytes.
        std::vector<u8> expected = concat({9, 0, 0, 0, 2, 0, u8(size), 0}, c.argument);
        EXPECT_EQ(received_bytes(peer), expected) << '"' << c.title << '"';
    }
}

TEST_F(Send, EmptyArrayIsOneZeroWord) {
    // A length word of 0 with no data gives a 12-byte message at opcode 4. A null data pointer
    // with count 0 must not be read.
    send_wayland_message(&connection, 5, Zwp_Linux_Buffer_Params_V1_Request_Set_Sampling_Device{.device = {0, nullptr}});
    EXPECT_EQ(received_bytes(peer), concat(words({5, (12u << 16) | 4}), words({0})));
}

// Header 8, name 4, length 4, the string and its NUL padded to 16, version 4, id 4.
TEST_F(Send, RegistryBindOfCompositor) {
    send_wayland_message(&connection, 2,
                         Wl_Registry_Request_Bind{.name = 7, .interface_name = "wl_compositor", .version = 5, .id = 4});
    // 14 is the 13 characters of "wl_compositor" plus its NUL. Opcode 0 leaves the second word as
    // just the size, 40, shifted into the high half.
    std::vector<u8> expected = words({2, 40u << 16, 7, 14});
    for (char c : std::string("wl_compositor")) expected.push_back(u8(c));
    // The NUL and two padding bytes take the 13 characters to 16.
    expected.insert(expected.end(), {0, 0, 0});
    expected = concat(expected, words({5, 4}));
    EXPECT_EQ(received_bytes(peer), expected);
}

// The descriptor argument takes no bytes in the body. The header, plane_idx, offset, stride and
// the two modifier words make 7 words, 28 bytes, at opcode 1. The descriptor travels as SCM_RIGHTS
// ancillary data.
TEST_F(Send, BufferParamsAddPassesItsDescriptorInA24ByteControlBuffer) {
    int file = memfd_create("plane", MFD_CLOEXEC);
    send_wayland_message(&connection, 8,
                         Zwp_Linux_Buffer_Params_V1_Request_Add{.fd = file, .plane_idx = 0, .offset = 64, .stride = 4800,
                                                                .modifier_hi = 0x01000000, .modifier_lo = 2});
    u8 buffer[64];
    iovec vector = {buffer, sizeof buffer};
    // CMSG_FIRSTHDR reads a cmsghdr at the start of this buffer, so the buffer must be aligned for
    // one.
    alignas(cmsghdr) u8 control[64] = {};
    msghdr message = {};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ASSERT_EQ(recvmsg(peer, &message, MSG_DONTWAIT), 28);
    EXPECT_EQ(std::vector<u8>(buffer, buffer + 28), words({8, (28u << 16) | 1, 0, 64, 4800, 0x01000000, 2}));
    // With a single int on 64-bit Linux, CMSG_SPACE is 24 and CMSG_LEN is 20. So exactly one
    // descriptor was passed.
    EXPECT_EQ(message.msg_controllen, 24u);
    cmsghdr* passed = CMSG_FIRSTHDR(&message);
    ASSERT_NE(passed, nullptr);
    EXPECT_EQ(passed->cmsg_len, 20u);
    EXPECT_EQ(passed->cmsg_level, SOL_SOCKET);
    EXPECT_EQ(passed->cmsg_type, SCM_RIGHTS);
    int arrived;
    // CMSG_DATA is not guaranteed to be aligned for an int, so the number is copied out instead of
    // read through a cast.
    memcpy(&arrived, CMSG_DATA(passed), sizeof arrived);
    struct stat sent_file, arrived_file;
    fstat(file, &sent_file);
    fstat(arrived, &arrived_file);
    // The received descriptor is a new number in this process. Matching inodes show it refers to
    // the same memfd.
    EXPECT_EQ(sent_file.st_ino, arrived_file.st_ino);
    // the sender keeps its own descriptor
    EXPECT_NE(fcntl(file, F_GETFD), -1);
    close(arrived);
    close(file);
}

// A length word counts the NUL, but the decoded count leaves it out. A length of 0 is a null
// string with no bytes after it, and it decodes as empty.
TEST(Decode, StringsDropTheirNulAndNullStringsAreEmpty) {
    struct Case {
        std::vector<u8> argument;
        std::string expected;
    };
    const Case cases[] = {
        {{6, 0, 0, 0, 'h', 'e', 'l', 'l', 'o', 0, 0, 0}, "hello"},
        {{1, 0, 0, 0, 0, 0, 0, 0}, ""},
        {{0, 0, 0, 0}, ""},
        {{4, 0, 0, 0, 'a', 'b', 'c', 0}, "abc"},
    };
    for (const Case& c : cases) {
        std::vector<u8> body = c.argument;
        // The seat name event carries no descriptor, so an empty pending list is enough.
        View<s32> fds = {0, nullptr};
        Wl_Seat_Event_Name* name = static_cast<Wl_Seat_Event_Name*>(
            parse_wayland_message({s64(body.size()), body.data()}, wayland_messages[message_index_of<Wl_Seat_Event_Name>],
                                  &fds, 5));
        EXPECT_EQ(text(name->name), c.expected);
        EXPECT_EQ(name->name.count, s64(c.expected.size()));
    }
}

// An event encoded by a server with the shared encoder decodes into the same record.
TEST(Decode, EventsRoundTripThroughTheSharedCodec) {
    // Two u32 states make an 8-byte array argument.
    u32 states[] = {1, 4};
    Xdg_Toplevel_Event_Configure configure = {.width = 800, .height = -1, .states = {8, reinterpret_cast<u8*>(states)}};
    std::vector<u8> bytes = encode_event(11, configure);
    // 8 bytes of header, 4 each for width, height and the array length, then 8 bytes of array
    // data: 28 in all.
    ASSERT_EQ(bytes.size(), 8u + 4 + 4 + 4 + 8);
    Wayland_Message_header header = read_message_header({s64(bytes.size()), bytes.data()});
    EXPECT_EQ(header.object_id, 11u);
    EXPECT_EQ(header.size, bytes.size());
    View<s32> fds = {0, nullptr};
    // The body starts after the 8-byte header. The message info is looked up from the opcode the
    // encoder wrote, so a wrong opcode would decode as another event.
    auto* decoded = static_cast<Xdg_Toplevel_Event_Configure*>(
        parse_wayland_message({s64(bytes.size() - 8), bytes.data() + 8},
                              *wayland_event_info(Interface_Id::XDG_TOPLEVEL, header.opcode), &fds, 11));
    EXPECT_EQ(decoded->width, 800);
    EXPECT_EQ(decoded->height, -1);
    ASSERT_EQ(decoded->states.count, 8);
    EXPECT_EQ(memcmp(decoded->states.data, states, 8), 0);

    // The empty model encodes as length 1 with a lone NUL padded to four. It must come back as an
    // empty text, not a null one.
    Wl_Output_Event_Geometry geometry = {.x = 1, .y = 2, .physical_width = 300, .physical_height = 200, .subpixel = 0,
                                         .make = "maker", .model = "", .transform = 3};
    bytes = encode_event(12, geometry);
    auto* output = static_cast<Wl_Output_Event_Geometry*>(
        parse_wayland_message({s64(bytes.size() - 8), bytes.data() + 8},
                              wayland_messages[message_index_of<Wl_Output_Event_Geometry>], &fds, 12));
    EXPECT_EQ(text(output->make), "maker");
    EXPECT_EQ(text(output->model), "");
    EXPECT_EQ(output->transform, 3);
}

TEST(Decode, DescriptorsComeFromTheFrontOfThePendingOnes) {
    s32 pending[3] = {10, 11, 12};
    View<s32> fds = {3, pending};
    // The body holds only the format and the size. The keymap descriptor is not in the bytes; it
    // is taken from `fds`.
    std::vector<u8> body = words({1, 2048});
    // The record buffer fits any decoded message, and the decoder writes typed fields into it,
    // hence the alignment.
    alignas(16) u8 record[WAYLAND_LARGEST_RECORD_SIZE];
    ASSERT_EQ(decode_message({8, body.data()}, wayland_messages[message_index_of<Wl_Keyboard_Event_Keymap>], &fds, record),
              Decode_Result::OK);
    auto* keymap = reinterpret_cast<Wl_Keyboard_Event_Keymap*>(record);
    EXPECT_EQ(keymap->format, Wl_Keyboard_Keymap_Format::XKB_V1);
    EXPECT_EQ(keymap->fd, 10);
    EXPECT_EQ(keymap->size, 2048u);
    // Decoding took descriptor 10 off the front and shrank the view from 3 to 2. The rest stay
    // queued for later messages.
    ASSERT_EQ(fds.count, 2);
    EXPECT_EQ(fds[0], 11);
    EXPECT_EQ(fds[1], 12);
}

// A server decodes the client's requests with the same tables.
TEST_F(Send, ServerSideDecodesWhatTheClientSent) {
    send_wayland_message(&connection, 10, Wl_Surface_Request_Attach{.buffer = 20, .x = -3, .y = 4});
    send_wayland_message(&connection, 2,
                         Wl_Registry_Request_Bind{.name = 9, .interface_name = "wl_seat", .version = 7, .id = 21});
    // The stream socket keeps both requests in the order they were sent, so index 0 is the attach
    // and index 1 is the bind.
    std::vector<Received_Request> requests = read_requests(peer);
    ASSERT_EQ(requests.size(), 2u);
    auto attach = decode_request<Wl_Surface_Request_Attach>(requests[0]);
    EXPECT_EQ(requests[0].header.object_id, 10u);
    EXPECT_EQ(attach.buffer, 20u);
    // The signed arguments x and y must survive as signed values; -3 checks the sign.
    EXPECT_EQ(attach.x, -3);
    EXPECT_EQ(attach.y, 4);
    auto bind = decode_request<Wl_Registry_Request_Bind>(requests[1]);
    EXPECT_EQ(text(bind.interface_name), "wl_seat");
    EXPECT_EQ(bind.version, 7u);
    EXPECT_EQ(bind.id, 21u);
}
