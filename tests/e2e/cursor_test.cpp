// The cursor over the demo on the headless compositor: by name through wp_cursor_shape_v1 where
// it is offered, else as an image of the Xcursor theme the environment names, made here, at the
// window's scale.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/headless.h"

using namespace tessary;
using namespace tessary::testing_support;

namespace {

struct Cursor_Picture {
    u32 nominal, side, hot_x, hot_y;
};

// An Xcursor file with one image per picture, every pixel opaque white.
void write_xcursor(const std::string& path, const std::vector<Cursor_Picture>& pictures) {
    std::vector<u32> words = {0x72756358u /* "Xcur" */, 16, 0x10000, u32(pictures.size())};
    u32 position = 16 + 12 * u32(pictures.size());
    for (const Cursor_Picture& picture : pictures) {
        words.insert(words.end(), {0xFFFD0002u, picture.nominal, position});
        position += 36 + picture.side * picture.side * 4;
    }
    for (const Cursor_Picture& picture : pictures) {
        words.insert(words.end(), {36, 0xFFFD0002u, picture.nominal, 1, picture.side, picture.side, picture.hot_x,
                                   picture.hot_y, 0});
        words.insert(words.end(), picture.side * picture.side, 0xFFFFFFFFu);
    }
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(words.data(), 4, words.size(), file);
    fclose(file);
}

// The hot spots and buffer scales of the run's set_cursor requests, as "x y scale".
std::vector<std::string> cursors_set(const Headless_Run& run) {
    std::vector<std::string> set;
    std::string scale = "1";
    for (const Trace_Line& line : run.trace) {
        if (line.interface == "wl_surface" && line.message == "set_buffer_scale") scale = line.arguments;
        if (line.interface != "wl_pointer" || line.message != "set_cursor") continue;
        size_t last = line.arguments.rfind(", ");
        size_t before = line.arguments.rfind(", ", last - 1);
        set.push_back(line.arguments.substr(before + 2, last - before - 2) + " " + line.arguments.substr(last + 2) +
                      " " + scale);
    }
    return set;
}

TEST(Cursor, ThemeImagesForTheHoveredStyleAtTheWindowsScale) {
    char directory[] = "/tmp/tessary-cursors-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    std::string theme = std::string(directory) + "/test-theme";
    mkdir(theme.c_str(), 0755);
    mkdir((theme + "/cursors").c_str(), 0755);
    write_xcursor(theme + "/cursors/left_ptr", {{24, 24, 3, 4}, {48, 48, 6, 8}});
    write_xcursor(theme + "/cursors/hand2", {{24, 24, 7, 2}, {48, 48, 14, 4}});
    // A file that is no cursor must be skipped like a missing one.
    FILE* broken = fopen((theme + "/cursors/e-resize").c_str(), "wb");
    fputs("Xcur but not much more", broken);
    fclose(broken);

    // The page, the close button (a pointer), the right edge (no image: the pointer stays).
    const std::string script =
        "wait-frames 3\nmotion 600 300\nwait-frames 3\nmotion 1180 16\nwait-frames 3\nmotion 1198 400\nwait-frames 3\n"
        "close\nexpect-exit 0\n";
    for (int scale : {1, 2}) {
        Headless_Run run = run_headless(
            {.script = script,
             .options = {"--size", "1200x720", "--without", "zxdg_decoration_manager_v1", "--without",
                         "wp_fractional_scale_manager_v1", "--without", "wp_cursor_shape_manager_v1",
                         "--buffer-scale", std::to_string(scale)},
             .program = {TESSARY_BIN_DIR "/components"},
             .environment = {"TESSARY_RENDERER=software", "XCURSOR_PATH=" + std::string(directory),
                             "XCURSOR_THEME=test-theme", "XCURSOR_SIZE=24"},
             .timeout_seconds = 120});
        ASSERT_FALSE(run.timed_out) << run.report();
        EXPECT_EQ(run.status, 0) << run.report();
        std::string s = std::to_string(scale);
        std::vector<std::string> expected = scale == 1 ? std::vector<std::string>{"3 4 1", "7 2 1"}
                                                       : std::vector<std::string>{"3 4 2", "7 2 2"};
        EXPECT_EQ(cursors_set(run), expected) << "scale " << scale << "\n" << run.report();
        EXPECT_TRUE(run.find("wp_cursor_shape_device_v1", "set_shape").empty()) << run.report();
    }
    std::string remove = std::string("rm -rf ") + directory;
    EXPECT_EQ(system(remove.c_str()), 0);
}

// The shapes the compositor showed, in order, as "name serial" from its trace notes (among the
// run's output); a request it ignored (a stale serial, the pointer elsewhere) shows as
// "ignored: ...".
std::vector<std::string> shapes_shown(const Headless_Run& run) {
    std::vector<std::string> shapes;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        char shape[64];
        unsigned serial;
        int end = 0;
        if (sscanf(line.c_str(), "C%*u cursor shape %63[a-z-], serial %u%n", shape, &serial, &end) == 2 &&
            size_t(end) == line.size()) {
            shapes.push_back(std::string(shape) + " " + std::to_string(serial));
        } else if (line.find(" cursor shape ") != std::string::npos && line.find(" ignored") != std::string::npos) {
            shapes.push_back("ignored: " + line.substr(line.find(" cursor shape ") + 14));
        }
    }
    return shapes;
}

TEST(Cursor, ShapesByNameForTheHoveredStyleWithTheSerialOfTheLatestEnter) {
    // The page, the task input (text), the close button, the right edge; out of the window and
    // back in over the close button, which must be set again with the new enter's serial.
    const std::string script =
        "wait-frames 3\nmotion 600 300\nwait-frames 3\nmotion 200 195\nwait-frames 3\nmotion 1180 16\nwait-frames 3\n"
        "motion 1198 400\nwait-frames 3\nmotion 1300 400\nwait-frames 3\nmotion 1180 16\nwait-frames 3\n"
        "close\nexpect-exit 0\n";
    Headless_Run run = run_headless({.script = script,
                                     .options = {"--size", "1200x720", "--without", "zxdg_decoration_manager_v1"},
                                     .program = {TESSARY_BIN_DIR "/components"},
                                     .environment = {"TESSARY_RENDERER=software"},
                                     .timeout_seconds = 120});
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    std::vector<const Trace_Line*> enters = run.find("wl_pointer", "enter");
    ASSERT_EQ(enters.size(), 2u) << run.report();
    auto serial = [](const Trace_Line* enter) { return enter->arguments.substr(0, enter->arguments.find(',')); };
    std::string first = serial(enters[0]), second = serial(enters[1]);
    std::vector<std::string> expected = {"default " + first, "text " + first, "pointer " + first,
                                         "e-resize " + first, "pointer " + second};
    EXPECT_EQ(shapes_shown(run), expected) << run.report();
    // One device for the window's pointer, and no image of a theme on top.
    std::vector<const Trace_Line*> devices = run.find("wp_cursor_shape_manager_v1", "get_pointer");
    ASSERT_EQ(devices.size(), 1u) << run.report();
    EXPECT_NE(devices[0]->arguments.find("wl_pointer#"), std::string::npos) << devices[0]->text;
    EXPECT_TRUE(run.find("wl_pointer", "set_cursor").empty()) << run.report();
}

}  // namespace
