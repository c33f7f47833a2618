// The headless compositor checked against real libwayland clients (wayland-info and
// weston-simple-shm catch wire-format mistakes that our own codec on both ends would not), its
// configure and buffer sequences as seen in the trace, and its protocol errors.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "support/headless.h"
#include "tessary/wayland/bindings-linux/protocol.h"

using namespace tessary;
using namespace tessary::testing_support;

TEST(HeadlessCompositor, WaylandInfoListsTheGlobalsAtTheirConfiguredVersions) {
    // Each --version pair overrides one global's advertised version and --without drops
    // wp_viewporter; the shm formats and the repeat values come back as events that libwayland
    // decodes and wayland-info prints.
    Headless_Run run = run_headless({.options = {"--version", "wl_seat=5", "--version", "wl_compositor=4", "--without",
                                                 "wp_viewporter", "--shm-formats", "xrgb8888,argb8888", "--repeat", "30,250"},
                                     .program = {"wayland-info"}});
    ASSERT_EQ(run.status, 0) << run.report();

    std::map<std::string, int> versions;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        char name[128];
        int version;
        // Only lines shaped like interface: 'name', version: N count; the %127 width keeps the
        // name inside the 128-byte buffer.
        if (sscanf(line.c_str(), "interface: '%127[^']', version: %d", name, &version) == 2) versions[name] = version;
    }
    // Whole-map equality also fails on any extra global, so this checks that wp_viewporter is
    // absent; versions not set by the options are the compositor's own.
    std::map<std::string, int> expected = {
        {"wl_compositor", 4}, {"wl_shm", 3}, {"xdg_wm_base", 7}, {"zwp_linux_dmabuf_v1", 6}, {"wl_seat", 5},
        {"wp_fractional_scale_manager_v1", 1}, {"zxdg_decoration_manager_v1", 1}, {"zwp_text_input_manager_v3", 1},
        {"wp_cursor_shape_manager_v1", 1}, {"xdg_activation_v1", 1},
    };
    EXPECT_EQ(versions, expected) << run.report();
    // Events with payloads decoded by libwayland: the shm formats and the keyboard's repeat.
    EXPECT_NE(run.output.find("1 = 'XR24'"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("0 = 'AR24'"), std::string::npos) << run.output;
    // A format outside --shm-formats must not be advertised.
    EXPECT_EQ(run.output.find("AB24"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("keyboard repeat rate: 30"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("keyboard repeat delay: 250"), std::string::npos) << run.output;
}

// One run of weston-simple-shm for a few seconds, looked at from several sides.
class SimpleShm : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The script runs once for all SimpleShm tests: 120 frames, a screenshot, a resize to 320
        // by 240, five frames, then a close that the client must answer by exiting with status 0.
        run = new Headless_Run(run_headless({.script = "wait-frames 120\n"
                                                       "screenshot pattern.png\n"
                                                       "configure 320 240\n"
                                                       "wait-frames 5\n"
                                                       "close\n"
                                                       "expect-exit 0\n",
                                             .program = {"weston-simple-shm"}}));
    }
    static void TearDownTestSuite() {
        delete run;
        run = nullptr;
    }
    // Set only between SetUpTestSuite and TearDownTestSuite, and read by every SimpleShm test.
    static Headless_Run* run;
};
Headless_Run* SimpleShm::run = nullptr;

TEST_F(SimpleShm, RunsUntilClosedAndTheScreenshotShowsItsPattern) {
    ASSERT_EQ(run->status, 0) << run->report();
    const Image* image = run->screenshot("pattern.png");
    ASSERT_NE(image, nullptr) << run->report();
    // The screenshot comes before the scripted configure 320 240, so it has the size the client
    // first drew at.
    ASSERT_EQ(image->width, 250);
    ASSERT_EQ(image->height, 250);
    // XRGB8888 has no alpha: the pixels whose unused byte is 0 (a diagonal cross in this
    // pattern) are opaque like the rest.
    std::set<u32> colours;
    for (int y = 0; y < image->height; y += 1) {
        for (int x = 0; x < image->width; x += 1) {
            u32 pixel = image->pixel(x, y);
            // Alpha sits in the low byte of the packed value (white is 0xFFFFFFFF), so every pixel
            // must have alpha 255.
            ASSERT_EQ(pixel & 0xFF, 0xFFu) << "at " << x << ", " << y;
            // Colours are gathered only from 30 to 219 on both axes, which leaves out the white
            // margin.
            if (x >= 30 && x < 220 && y >= 30 && y < 220) colours.insert(pixel);
        }
    }
    // A white margin around rings and stripes of many colours.
    EXPECT_EQ(image->pixel(2, 2), 0xFFFFFFFFu);
    EXPECT_EQ(image->pixel(247, 247), 0xFFFFFFFFu);
    EXPECT_NE(image->pixel(125, 125), 0xFFFFFFFFu);
    EXPECT_GT(colours.size(), 100u);
}

TEST_F(SimpleShm, EveryConfigureIsAcknowledgedAndBuffersComeAfterTheFirst) {
    ASSERT_EQ(run->status, 0) << run->report();
    const std::vector<Trace_Line>& trace = run->trace;
    std::vector<std::string> toplevel_sizes;
    std::vector<std::string> serials;
    // trace.size() stands for not seen yet; if no ack appears, first_ack keeps it and the ordering
    // check at the end fails.
    size_t first_ack = trace.size(), first_attach = trace.size();
    for (size_t i = 0; i < trace.size(); i += 1) {
        const Trace_Line& line = trace[i];
        if (!line.request && line.interface == "xdg_toplevel" && line.message == "configure") {
            toplevel_sizes.push_back(line.arguments);
            // The toplevel's configure is closed by the surface's, which carries the serial.
            ASSERT_LT(i + 1, trace.size());
            EXPECT_EQ(trace[i + 1].interface, "xdg_surface");
            EXPECT_EQ(trace[i + 1].message, "configure");
            serials.push_back(trace[i + 1].arguments);
        }
        if (line.request && line.message == "ack_configure") {
            ASSERT_FALSE(serials.empty()) << line.text;
            // Each ack must carry the serial of the latest xdg_surface.configure; acknowledging an
            // older one after a newer one was sent fails here.
            EXPECT_EQ(line.arguments, serials.back()) << "acknowledged out of turn";
            if (first_ack == trace.size()) first_ack = i;
        }
        if (line.request && line.message == "attach" && first_attach == trace.size()) first_attach = i;
    }
    // The first configure carries 0, 0, which leaves the size to the client, and the second
    // carries the script's 320 by 240; the array argument is compared as the trace prints it.
    EXPECT_EQ(toplevel_sizes, (std::vector<std::string>{"0, 0, [4]", "320, 240, [4]"}));
    EXPECT_EQ(run->find("xdg_surface", "ack_configure").size(), 2u);
    // The client must not attach a buffer before it acknowledges the first configure.
    EXPECT_LT(first_ack, first_attach);
}

TEST_F(SimpleShm, ReplacedBuffersAreReleasedAndFinishedObjectsDeleted) {
    ASSERT_EQ(run->status, 0) << run->report();
    const std::vector<Trace_Line>& trace = run->trace;
    std::string pending, showing;
    s64 replacements = 0, callbacks = 0;
    for (size_t i = 0; i < trace.size(); i += 1) {
        const Trace_Line& line = trace[i];
        // The buffer is the text before the first comma of the attach arguments; a second attach
        // before a commit overwrites it.
        if (line.request && line.message == "attach") pending = line.arguments.substr(0, line.arguments.find(','));
        if (line.request && line.message == "commit" && !pending.empty()) {
            // The first buffer shown replaces nothing, and committing the same buffer again is not
            // a replacement, so neither case expects a release.
            if (!showing.empty() && showing != pending) {
                // The buffer it replaces is let go at once, before anything else happens.
                ASSERT_LT(i + 1, trace.size());
                // The release must be the very next trace entry after the commit.
                EXPECT_EQ(trace[i + 1].text, "C1 < " + showing + ".release()") << "after " << line.text;
                replacements += 1;
            }
            showing = pending;
            pending.clear();
        }
        // A fired callback and a destroyed object give their ids back.
        bool finished = (!line.request && line.interface == "wl_callback" && line.message == "done") ||
                        (line.request && line.message == "destroy");
        if (finished) {
            // Among the events that answer it (a destroyed surface also gives back its callbacks).
            std::string deleted = "C1 < wl_display#1.delete_id(" + std::to_string(line.object) + ")";
            // For a destroy the scan starts after the request; for a done event it starts at the
            // event itself, which is not the delete_id and is passed over.
            size_t next = line.request ? i + 1 : i;
            bool found = false;
            // Only the run of consecutive events is searched; the next request stops the scan, so
            // the delete_id must arrive before the client speaks again.
            for (; next < trace.size() && !trace[next].request && !found; next += 1) found = trace[next].text == deleted;
            EXPECT_TRUE(found) << line.text;
            callbacks += line.interface == "wl_callback";
        }
    }
    // More than 100 frames are drawn, so counts above 100 show that release and delete_id were
    // sent frame after frame.
    EXPECT_GT(replacements, 100);
    EXPECT_GT(callbacks, 100);
}

// A client that speaks raw bytes through the project's codec, to send what libwayland never would.
struct Raw_Client {
    int fd;
    std::vector<u8> received;

    // The record type alone selects the message description, and with it the opcode and the
    // argument layout; object is the receiver.
    template <typename T>
    void send(u32 object, const T& record) {
        u8 buffer[WAYLAND_MESSAGE_BUFFER_SIZE] = {};
        // The count starts at zero and encode_message grows it to the encoded length, which is
        // then written.
        View<u8> bytes = {0, buffer};
        encode_message(&bytes, object, wayland_messages[message_index_of<T>], &record);
        send_bytes(bytes.data, size_t(bytes.count));
    }
    // A short or failed write is a fatal gtest failure: it returns from this helper and marks the
    // current test failed.
    void send_bytes(const void* bytes, size_t count) { ASSERT_EQ(write(fd, bytes, count), ssize_t(count)); }

    // Reads until the compositor closes the connection; false on a time-out.
    bool read_to_end() {
        for (;;) {
            pollfd readable = {fd, POLLIN, 0};
            // Waits up to 60 seconds; a time-out and a poll error both give false.
            if (poll(&readable, 1, 60000) <= 0) return false;
            u8 chunk[4096];
            ssize_t n = read(fd, chunk, sizeof chunk);
            // Zero from read means the compositor closed the socket, the expected end; a read
            // error also returns true.
            if (n <= 0) return true;
            received.insert(received.end(), chunk, chunk + n);
        }
    }
};

struct Protocol_Error {
    u32 object_id;
    u32 code;
    std::string message;
};

// The wl_display.error among the received events, which are only display and registry ones here.
static bool find_error(const std::vector<u8>& bytes, Protocol_Error* error) {
    // Messages are walked by the size in each header; at + 8 <= size makes sure a whole header is
    // there before it is read.
    for (size_t at = 0; at + 8 <= bytes.size();) {
        Wayland_Message_header header = read_message_header({s64(bytes.size() - at), const_cast<u8*>(&bytes[at])});
        // A size below 8 would never advance at and the loop would not end, and a size past the
        // end means a truncated message, so either one stops the search.
        if (header.size < 8 || at + header.size > bytes.size()) return false;
        // Object 1 is always wl_display; its error event is found by opcode.
        if (header.object_id == 1 && header.opcode == Wl_Display_Event_Error::OPCODE) {
            Wl_Display_Event_Error record;
            View<s32> fds = {0, nullptr};
            View<u8> body = {header.size - 8, const_cast<u8*>(&bytes[at + 8])};
            const Message_Info& info = wayland_messages[message_index_of<Wl_Display_Event_Error>];
            if (decode_message(body, info, &fds, &record) != Decode_Result::OK) return false;
            *error = {record.object_id, record.code, std::string(record.message.data, size_t(record.message.count))};
            return true;
        }
        at += header.size;
    }
    return false;
}

// Each case gets a fresh compositor and sends one misbehaving sequence; the single
// wl_display.error is then checked, along with the closed connection and the compositor's own exit
// status.
TEST(HeadlessCompositor, ProtocolErrorsAreReportedAndEndTheConnection) {
    struct Case {
        const char* name;
        void (*misbehave)(Raw_Client*);
        Protocol_Error expected;
    };
    const Case cases[] = {
        {"request to an object that does not exist",
         [](Raw_Client* client) {
             // In the second header word the size is in the upper 16 bits and the opcode in the
             // lower, so this is a bare 8-byte request to an id that was never created.
             u32 message[2] = {42, 8u << 16};  // object 42, opcode 0, 8 bytes
             client->send_bytes(message, sizeof message);
         },
         {1, 0, "invalid object 42"}},
        {"acknowledging a configure that was never sent",
         [](Raw_Client* client) {
             // Global names follow the compositor's registry order: wl_compositor 1, xdg_wm_base 3.
             client->send(1, Wl_Display_Request_Get_Registry{.registry = 2});
             client->send(2, Wl_Registry_Request_Bind{.name = 1, .interface_name = "wl_compositor", .version = 1, .id = 3});
             client->send(2, Wl_Registry_Request_Bind{.name = 3, .interface_name = "xdg_wm_base", .version = 1, .id = 4});
             client->send(3, Wl_Compositor_Request_Create_Surface{.id = 5});
             client->send(4, Xdg_Wm_Base_Request_Get_Xdg_Surface{.id = 6, .surface = 5});
             client->send(6, Xdg_Surface_Request_Get_Toplevel{.id = 7});
             client->send(6, Xdg_Surface_Request_Ack_Configure{.serial = 12345});
         },
         {6, 4, "wrong configure serial: 12345"}},
        // As real compositors do: a request the object's version does not have, on a bound
        // global and on an object that took its version from the request that made it.
        {"a request above the version of a bound global",
         [](Raw_Client* client) {
             client->send(1, Wl_Display_Request_Get_Registry{.registry = 2});
             // The seat is bound at version 4, but its release request only exists from version 5.
             client->send(2, Wl_Registry_Request_Bind{.name = 5, .interface_name = "wl_seat", .version = 4, .id = 3});
             client->send(3, Wl_Seat_Request_Release{});
         },
         {3, 1, "invalid method 3 (since 4 < 5), object wl_seat#3"}},
        {"a request above the version of a created object",
         [](Raw_Client* client) {
             client->send(1, Wl_Display_Request_Get_Registry{.registry = 2});
             // The compositor is bound at version 3, and the surface it creates takes the same
             // version.
             client->send(2, Wl_Registry_Request_Bind{.name = 1, .interface_name = "wl_compositor", .version = 3, .id = 3});
             client->send(3, Wl_Compositor_Request_Create_Surface{.id = 4});
             // damage exists in version 1 and is accepted, so the error comes from damage_buffer
             // alone: opcode 9, added in version 4.
             client->send(4, Wl_Surface_Request_Damage{.x = 0, .y = 0, .width = 1, .height = 1});
             client->send(4, Wl_Surface_Request_Damage_Buffer{.x = 0, .y = 0, .width = 1, .height = 1});
         },
         {4, 1, "invalid method 9 (since 3 < 4), object wl_surface#4"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Headless_Server server = start_headless({});
        Raw_Client client = {connect_to_headless(server), {}};
        ASSERT_GE(client.fd, 0);
        test.misbehave(&client);
        // True means the compositor closed the socket after the error; false means the connection
        // was still open after 60 seconds.
        EXPECT_TRUE(client.read_to_end()) << "the compositor kept the connection open";
        close(client.fd);
        Headless_Run run = finish_headless(&server);

        Protocol_Error error;
        ASSERT_TRUE(find_error(client.received, &error)) << run.report();
        EXPECT_EQ(error.object_id, test.expected.object_id);
        EXPECT_EQ(error.code, test.expected.code);
        EXPECT_EQ(error.message, test.expected.message);
        // The error drops only this client; the compositor process must still exit with 0.
        EXPECT_EQ(run.status, 0) << "the compositor itself carries on: " << run.report();
        EXPECT_NE(run.find("wl_display", "error").size(), 0u);
    }
}

// The events for `object` with `opcode` among the received bytes, as their bodies.
static std::vector<std::vector<u8>> events_of(const std::vector<u8>& bytes, u32 object, u16 opcode) {
    std::vector<std::vector<u8>> found;
    for (size_t at = 0; at + 8 <= bytes.size();) {
        Wayland_Message_header header = read_message_header({s64(bytes.size() - at), const_cast<u8*>(&bytes[at])});
        // Uses the same header walk as find_error; a malformed or truncated message ends the scan
        // and keeps what was found before it.
        if (header.size < 8 || at + header.size > bytes.size()) break;
        if (header.object_id == object && header.opcode == opcode) {
            found.emplace_back(bytes.begin() + s64(at) + 8, bytes.begin() + s64(at) + header.size);
        }
        at += header.size;
    }
    return found;
}

// Reads until an event for `object` with `opcode` has come; false on a time-out or a closed connection.
static bool read_until(Raw_Client* client, u32 object, u16 opcode) {
    // All received bytes are scanned again after each read, so an event already buffered returns
    // at once.
    while (events_of(client->received, object, opcode).empty()) {
        pollfd readable = {client->fd, POLLIN, 0};
        if (poll(&readable, 1, 60000) <= 0) return false;
        u8 chunk[4096];
        ssize_t n = read(client->fd, chunk, sizeof chunk);
        // Unlike read_to_end, a closed connection counts as failure here, because the awaited
        // event never came.
        if (n <= 0) return false;
        client->received.insert(client->received.end(), chunk, chunk + n);
    }
    return true;
}

// Where there is no GPU, a linux-dmabuf can be any mappable descriptor; the screenshot must read
// such plain memory as it is (on a render node it reads dmabufs through GBM instead).
TEST(HeadlessCompositor, ScreenshotsShowMemoryBackedDmabufs) {
    Headless_Server server = start_headless({.script = "wait-frames 1\nscreenshot shot.png\nclose\n"});
    Raw_Client client = {connect_to_headless(server), {}};
    ASSERT_GE(client.fd, 0);
    // Registry names follow the compositor's order: wl_compositor 1, xdg_wm_base 3, dmabuf 4.
    enum : u32 { REGISTRY = 2, COMPOSITOR, WM_BASE, DMABUF, SURFACE, XDG_SURFACE, TOPLEVEL, PARAMS, BUFFER, CALLBACK };
    client.send(1, Wl_Display_Request_Get_Registry{.registry = REGISTRY});
    client.send(REGISTRY, Wl_Registry_Request_Bind{.name = 1, .interface_name = "wl_compositor", .version = 4, .id = COMPOSITOR});
    client.send(REGISTRY, Wl_Registry_Request_Bind{.name = 3, .interface_name = "xdg_wm_base", .version = 1, .id = WM_BASE});
    client.send(REGISTRY,
                Wl_Registry_Request_Bind{.name = 4, .interface_name = "zwp_linux_dmabuf_v1", .version = 3, .id = DMABUF});
    client.send(COMPOSITOR, Wl_Compositor_Request_Create_Surface{.id = SURFACE});
    client.send(WM_BASE, Xdg_Wm_Base_Request_Get_Xdg_Surface{.id = XDG_SURFACE, .surface = SURFACE});
    client.send(XDG_SURFACE, Xdg_Surface_Request_Get_Toplevel{.id = TOPLEVEL});
    // A commit with no buffer asks for the first configure, which must be acknowledged before a
    // buffer is attached.
    client.send(SURFACE, Wl_Surface_Request_Commit{});
    ASSERT_TRUE(read_until(&client, XDG_SURFACE, Xdg_Surface_Event_Configure::OPCODE));
    u32 serial;
    // The serial is the first argument of xdg_surface.configure, so it is the first four bytes of
    // the body.
    memcpy(&serial, events_of(client.received, XDG_SURFACE, Xdg_Surface_Event_Configure::OPCODE)[0].data(), 4);
    client.send(XDG_SURFACE, Xdg_Surface_Request_Ack_Configure{.serial = serial});

    // 8 x 4 pixels with a padded stride; R, G, B, A bytes, each channel different.
    constexpr s32 width = 8, height = 4, stride = 48;
    int memory = memfd_create("plane", MFD_CLOEXEC);
    std::vector<u8> pixels(stride * height, 0);
    for (s32 y = 0; y < height; y += 1) {
        for (s32 x = 0; x < width; x += 1) {
            // Red is 200 and green 100 in every pixel, blue is 10 times x (0 to 70), and alpha is
            // 255.
            const u8 pixel[4] = {200, 100, u8(10 * x), 255};
            memcpy(&pixels[y * stride + x * 4], pixel, 4);
        }
    }
    ASSERT_EQ(write(memory, pixels.data(), pixels.size()), ssize_t(pixels.size()));
    client.send(DMABUF, Zwp_Linux_Dmabuf_V1_Request_Create_Params{.params_id = PARAMS});
    {
        // The plane's descriptor travels beside the message.
        u8 buffer[WAYLAND_MESSAGE_BUFFER_SIZE] = {};
        View<u8> bytes = {0, buffer};
        Zwp_Linux_Buffer_Params_V1_Request_Add add = {.fd = memory, .plane_idx = 0, .offset = 0, .stride = stride,
                                                      .modifier_hi = 0, .modifier_lo = 0};
        // The fd argument puts no bytes in the body; the descriptor goes as SCM_RIGHTS data in the
        // same sendmsg, so it arrives with this request.
        encode_message(&bytes, PARAMS, wayland_messages[message_index_of<Zwp_Linux_Buffer_Params_V1_Request_Add>], &add);
        iovec vector = {bytes.data, size_t(bytes.count)};
        alignas(cmsghdr) u8 control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message = {.msg_iov = &vector, .msg_iovlen = 1, .msg_control = control, .msg_controllen = sizeof control};
        cmsghdr* passed = CMSG_FIRSTHDR(&message);
        *passed = {.cmsg_len = CMSG_LEN(sizeof(int)), .cmsg_level = SOL_SOCKET, .cmsg_type = SCM_RIGHTS};
        memcpy(CMSG_DATA(passed), &memory, sizeof memory);
        ASSERT_EQ(sendmsg(client.fd, &message, 0), bytes.count);
    }
    // The compositor now holds its own descriptor for the memory, so the test's copy can be
    // closed.
    close(memory);
    client.send(PARAMS, Zwp_Linux_Buffer_Params_V1_Request_Create_Immed{
                            .buffer_id = BUFFER, .width = width, .height = height, .format = 0x34324241, .flags = {}});
    client.send(SURFACE, Wl_Surface_Request_Attach{.buffer = BUFFER, .x = 0, .y = 0});
    client.send(SURFACE, Wl_Surface_Request_Frame{.callback = CALLBACK});
    client.send(SURFACE, Wl_Surface_Request_Commit{});
    // The close comes after the screenshot; until then the surface shows the buffer.
    EXPECT_TRUE(read_until(&client, TOPLEVEL, Xdg_Toplevel_Event_Close::OPCODE));
    Headless_Run run = finish_headless(&server);
    close(client.fd);

    const Image* shot = run.screenshot("shot.png");
    ASSERT_NE(shot, nullptr) << run.report();
    ASSERT_EQ(shot->width, width);
    ASSERT_EQ(shot->height, height);
    for (s32 y = 0; y < height; y += 1) {
        // Red is the top byte and alpha the low one: for x = 3, blue is 30, so the expected value
        // is 0xC8641EFF.
        for (s32 x = 0; x < width; x += 1) EXPECT_EQ(shot->pixel(x, y), 0xC86400FFu | u32(10 * x) << 8) << x << "," << y;
    }
    EXPECT_TRUE(run.find("zwp_linux_buffer_params_v1", "failed").empty()) << run.report();
}

// xdg_activation_v1: a committed token object is answered with a token, which activates a
// surface once; unknown and spent tokens are ignored, and a committed object takes no more.
TEST(HeadlessCompositor, ActivationTokensAreIssuedOnCommitAndGrantOneActivation) {
    Headless_Server server = start_headless({});
    Raw_Client client = {connect_to_headless(server), {}};
    ASSERT_GE(client.fd, 0);
    // Registry names: wl_compositor 1, wl_seat 5, xdg_activation_v1 11.
    client.send(1, Wl_Display_Request_Get_Registry{.registry = 2});
    client.send(2, Wl_Registry_Request_Bind{.name = 1, .interface_name = "wl_compositor", .version = 1, .id = 3});
    client.send(2, Wl_Registry_Request_Bind{.name = 11, .interface_name = "xdg_activation_v1", .version = 1, .id = 4});
    client.send(2, Wl_Registry_Request_Bind{.name = 5, .interface_name = "wl_seat", .version = 1, .id = 5});
    client.send(3, Wl_Compositor_Request_Create_Surface{.id = 6});
    client.send(4, Xdg_Activation_V1_Request_Get_Activation_Token{.id = 7});
    client.send(7, Xdg_Activation_Token_V1_Request_Set_Serial{.serial = 1, .seat = 5});
    client.send(7, Xdg_Activation_Token_V1_Request_Set_App_Id{.app_id = "org.tessary.test"});
    client.send(7, Xdg_Activation_Token_V1_Request_Set_Surface{.surface = 6});
    // The commit is what makes the compositor answer with a done event carrying the token; the
    // serial, seat, app id and surface must be set before it.
    client.send(7, Xdg_Activation_Token_V1_Request_Commit{});
    ASSERT_TRUE(read_until(&client, 7, Xdg_Activation_Token_V1_Event_Done::OPCODE));
    std::vector<u8> body = events_of(client.received, 7, Xdg_Activation_Token_V1_Event_Done::OPCODE)[0];
    Xdg_Activation_Token_V1_Event_Done done;
    View<s32> no_fds = {0, nullptr};
    ASSERT_EQ(decode_message({s64(body.size()), body.data()},
                             wayland_messages[message_index_of<Xdg_Activation_Token_V1_Event_Done>], &no_fds, &done),
              Decode_Result::OK);
    std::string token(done.token.data, size_t(done.token.count));
    ASSERT_FALSE(token.empty());

    // The first use is granted; the second use of the same token finds it spent and is reported as
    // an unknown token, like the never-issued "x".
    client.send(4, Xdg_Activation_V1_Request_Activate{.token = string(token.c_str()), .surface = 6});
    client.send(4, Xdg_Activation_V1_Request_Activate{.token = string(token.c_str()), .surface = 6});
    client.send(4, Xdg_Activation_V1_Request_Activate{.token = "x", .surface = 6});
    // A request to a token object after its commit is a protocol error that closes the connection,
    // so this is the last request sent.
    client.send(7, Xdg_Activation_Token_V1_Request_Set_App_Id{.app_id = "too late"});
    EXPECT_TRUE(client.read_to_end()) << "the compositor kept the connection open";
    close(client.fd);
    Headless_Run run = finish_headless(&server);

    std::vector<std::string> notes;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        // Matching "activat" picks up the issuing note and every activate note from the
        // compositor's output, in order.
        if (line.find("activat") != std::string::npos) notes.push_back(line);
    }
    std::vector<std::string> expected = {
        "C1 activation token \"" + token + "\"",
        "C1 activate \"" + token + "\" wl_surface#6: granted",
        "C1 activate \"" + token + "\" wl_surface#6: unknown token",
        "C1 activate \"x\" wl_surface#6: unknown token",
    };
    EXPECT_EQ(notes, expected) << run.report();
    Protocol_Error error;
    ASSERT_TRUE(find_error(client.received, &error)) << run.report();
    EXPECT_EQ(error.object_id, 7u);
    EXPECT_EQ(error.code, 0u);
    EXPECT_EQ(error.message, "the token was already committed");
}
