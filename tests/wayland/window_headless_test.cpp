// The window and the software device end to end: tessary-surface-client on the headless
// compositor, judged by the compositor's trace and its screenshots of the committed buffers.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/headless.h"

using namespace tessary;
using namespace tessary::testing_support;

// At scale 1 the marker fills the top-left 40 x 30 of the 1200 x 720 frame, as the pixel checks
// below expect.
static const u32 CLEAR = 0x203060FF, MARKER = 0xE03020FF;  // the client's defaults

// The client binary is looked for next to the test executable. If readlink fails, self is empty,
// rfind gives npos, npos + 1 is 0, and only the bare name is returned.
static std::string client_path() {
    char path[4096] = {};
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self(path, length > 0 ? size_t(length) : 0);
    return self.substr(0, self.rfind('/') + 1) + "tessary-surface-client";
}

// Every script ends by closing the window and expecting exit status 0, so a client that fails to
// exit cleanly shows in run.status.
static Headless_Run run_client(const std::string& script, std::vector<std::string> options = {}) {
    return run_headless({.script = script + "close\nexpect-exit 0\n",
                         .options = std::move(options),
                         .program = {client_path()},
                         .environment = {"TESSARY_RENDERER=software"},
                         .timeout_seconds = 60});
}

static std::vector<std::string> arguments_of(const Headless_Run& run, const char* interface, const char* message) {
    std::vector<std::string> all;
    for (const Trace_Line* line : run.find(interface, message)) all.push_back(line->arguments);
    return all;
}

// The buffer sizes the client created, in order, as "W x H".
static std::vector<std::string> buffer_sizes(const Headless_Run& run) {
    std::vector<std::string> sizes;
    for (const std::string& arguments : arguments_of(run, "wl_shm_pool", "create_buffer")) {
        int width = 0, height = 0;
        // The arguments read "new wl_buffer#N, 0, width, height, ...", and %*u skips N. A line in
        // another form leaves "0 x 0".
        sscanf(arguments.c_str(), "new wl_buffer#%*u, 0, %d, %d", &width, &height);
        sizes.push_back(std::to_string(width) + " x " + std::to_string(height));
    }
    return sizes;
}

// Returns trace.size() when the message never appears, so a missing message counts as coming after
// every line present.
static size_t first_index(const Headless_Run& run, const char* message) {
    for (size_t i = 0; i < run.trace.size(); i += 1) {
        if (run.trace[i].message == message) return i;
    }
    return run.trace.size();
}

TEST(WindowOnHeadless, BuffersComeWithTheFirstConfigureAndTheFrameShowsTopLeftInItsColours) {
    // Runs once with abgr8888 offered and once without, since the format the client picks depends
    // on what is offered.
    for (const char* formats : {"argb8888,xrgb8888,abgr8888", "argb8888,xrgb8888"}) {
        Headless_Run run = run_client("wait-frames 3\nscreenshot frame.png\n", {"--shm-formats", formats});
        ASSERT_EQ(run.status, 0) << run.report();

        EXPECT_EQ(buffer_sizes(run), (std::vector<std::string>{"1200 x 720", "1200 x 720"})) << formats;
        size_t ack = first_index(run, "ack_configure");
        EXPECT_LT(ack, first_index(run, "create_buffer")) << "buffers before the first configure";
        EXPECT_LT(first_index(run, "create_buffer"), first_index(run, "attach")) << "drawn before the buffers";
        // The format is the last create_buffer argument: one value when abgr8888 is offered, and 0
        // otherwise.
        std::string format = std::string(formats).find("abgr") != std::string::npos ? "875708993" : "0";
        for (const std::string& arguments : arguments_of(run, "wl_shm_pool", "create_buffer")) {
            EXPECT_EQ(arguments.substr(arguments.rfind(", ") + 2), format) << formats;
        }

        const Image* frame = run.screenshot("frame.png");
        ASSERT_NE(frame, nullptr) << run.report();
        ASSERT_EQ(frame->width, 1200);
        ASSERT_EQ(frame->height, 720);
        // (0,0) and (39,29) are the marker's corners, while (40,0) and (0,30) lie just past it.
        // The bottom pixels show the marker is not drawn from the bottom up.
        EXPECT_EQ(frame->pixel(0, 0), MARKER) << formats;
        EXPECT_EQ(frame->pixel(39, 29), MARKER) << formats;
        EXPECT_EQ(frame->pixel(40, 0), CLEAR) << formats;
        EXPECT_EQ(frame->pixel(0, 30), CLEAR) << formats;
        EXPECT_EQ(frame->pixel(0, 719), CLEAR) << formats << ": the marker is not at the bottom";
        EXPECT_EQ(frame->pixel(1199, 719), CLEAR) << formats;
    }
}

TEST(WindowOnHeadless, ScalesSetTheBufferSizeAndHowItMapsToTheSurface) {
    struct Case {
        std::vector<std::string> options;
        std::string size;
        const char* mapping_interface;
        const char* mapping_message;
        std::string mapping;
        s32 marker_width, marker_height;  // device pixels
    };
    // --scale is in 120ths: 150 means 1.25, so 1200 x 720 becomes 1500 x 900 and the 40 x 30
    // marker becomes 50 x 37.5, drawn as 38. 180 means 1.5. Without fractional scaling and a
    // viewport, the integer buffer scale 2 doubles everything, and the mapping is then
    // set_buffer_scale instead of a viewport destination.
    const Case cases[] = {
        {{"--scale", "150"}, "1500 x 900", "wp_viewport", "set_destination", "1200, 720", 50, 38},
        {{"--scale", "180"}, "1800 x 1080", "wp_viewport", "set_destination", "1200, 720", 60, 45},
        {{"--without", "wp_fractional_scale_manager_v1", "--without", "wp_viewporter", "--buffer-scale", "2"},
         "2400 x 1440", "wl_surface", "set_buffer_scale", "2", 80, 60},
    };
    for (const Case& c : cases) {
        Headless_Run run = run_client("wait-frames 3\nscreenshot frame.png\n", c.options);
        ASSERT_EQ(run.status, 0) << run.report();
        std::vector<std::string> sizes = buffer_sizes(run);
        ASSERT_FALSE(sizes.empty()) << run.report();
        // A scale may come before or after the first configure; what is drawn has the scaled size.
        EXPECT_EQ(sizes.back(), c.size) << c.size;
        std::vector<std::string> mappings = arguments_of(run, c.mapping_interface, c.mapping_message);
        ASSERT_FALSE(mappings.empty()) << c.size;
        EXPECT_EQ(mappings.back(), c.mapping) << c.size;

        const Image* frame = run.screenshot("frame.png");
        ASSERT_NE(frame, nullptr) << run.report();
        EXPECT_EQ(std::to_string(frame->width) + " x " + std::to_string(frame->height), c.size);
        // Checks two pixels inside the marker's far corner, then one pixel past it on each axis.
        EXPECT_EQ(frame->pixel(c.marker_width - 2, c.marker_height - 2), MARKER) << c.size;
        EXPECT_EQ(frame->pixel(c.marker_width + 1, 0), CLEAR) << c.size;
        EXPECT_EQ(frame->pixel(0, c.marker_height + 1), CLEAR) << c.size;
    }
}

TEST(WindowOnHeadless, ConfiguresResizeOnlyWhenTheDeviceSizeChanges) {
    Headless_Run run = run_client("wait-frames 2\nconfigure 1200 720\nwait-frames 2\nconfigure 1002 720\n"
                                  "wait-frames 2\nconfigure 1001 720\nwait-frames 2\nscreenshot frame.png\n",
                                  {"--scale", "150"});
    ASSERT_EQ(run.status, 0) << run.report();
    // The initial configure plus the three scripted ones make four.
    EXPECT_EQ(run.find("xdg_surface", "ack_configure").size(), 4u) << "every configure is acknowledged";
    std::vector<std::string> sizes = buffer_sizes(run);
    ASSERT_GE(sizes.size(), 4u) << run.report();
    // The same size again creates nothing; 1252.5 rounds up to 1253.
    EXPECT_EQ(std::vector<std::string>(sizes.end() - 4, sizes.end()),
              (std::vector<std::string>{"1253 x 900", "1253 x 900", "1251 x 900", "1251 x 900"}));
    // Only the first pair is 1500 x 900; the configure to 1200 x 720 matches the size already in
    // use and makes no new buffers.
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), "1500 x 900"), 2);
    // The viewport destination stays in surface units, the configured 1001 x 720, while the buffer
    // is 1251 wide.
    EXPECT_EQ(arguments_of(run, "wp_viewport", "set_destination").back(), "1001, 720");
    const Image* frame = run.screenshot("frame.png");
    ASSERT_NE(frame, nullptr) << run.report();
    EXPECT_EQ(frame->width, 1251);
    // Replaced buffers are destroyed.
    EXPECT_EQ(run.find("wl_buffer", "destroy").size(), sizes.size() - 2);
}

TEST(WindowOnHeadless, ABufferIsAttachedAgainOnlyAfterItsReleaseAndEachFrameWaitsForItsCallback) {
    Headless_Run run = run_client("wait-frames 20\n");
    ASSERT_EQ(run.status, 0) << run.report();
    // held is set when a buffer is attached and cleared by that buffer's release event.
    // callback_pending is set by each attach and cleared by a wl_callback done or a close event.
    std::map<std::string, bool> held;  // by buffer object, e.g. "wl_buffer#18"
    bool callback_pending = false;
    int frames = 0;
    for (const Trace_Line& line : run.trace) {
        if (line.request && line.message == "attach") {
            std::string buffer = line.arguments.substr(0, line.arguments.find(','));
            EXPECT_FALSE(held[buffer]) << buffer << " attached while the compositor holds it: " << line.text;
            EXPECT_FALSE(callback_pending) << "drawn before the frame callback: " << line.text;
            held[buffer] = true;
            callback_pending = true;
            frames += 1;
        } else if (!line.request && line.message == "release") {
            // The key is built as interface#object to match the first argument of attach.
            held[line.interface + "#" + std::to_string(line.object)] = false;
        } else if (!line.request && line.interface == "wl_callback" && line.message == "done") {
            callback_pending = false;
        } else if (!line.request && line.message == "close") {
            callback_pending = false;
        }
    }
    // At least one attach per frame the script waited for.
    EXPECT_GE(frames, 20);
}
