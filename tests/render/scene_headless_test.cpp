// The renderer end to end: a small scene drawn by tessary-surface-client on the headless
// compositor, probed at a few pixels and kept as build/artifacts/render-scene.png for a person.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/headless.h"

using namespace tessary;
using namespace tessary::testing_support;

static std::string build_directory() {
    char path[4096] = {};
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self(path, length > 0 ? size_t(length) : 0);
    std::string bin = self.substr(0, self.rfind('/'));
    return bin.substr(0, bin.rfind('/'));
}

static void expect_colour(const Image& image, int x, int y, u32 rgb, const char* what) {
    u32 pixel = image.pixel(x, y) >> 8;
    int dr = int(pixel >> 16) - int(rgb >> 16), dg = int((pixel >> 8) & 255) - int((rgb >> 8) & 255),
        db = int(pixel & 255) - int(rgb & 255);
    EXPECT_TRUE(abs(dr) <= 2 && abs(dg) <= 2 && abs(db) <= 2)
        << what << " at " << x << "," << y << ": got " << std::hex << pixel << ", expected " << rgb;
}

TEST(SceneOnHeadless, BoxesBordersRadiiZAndTextArePresentedInOrder) {
    std::string artefacts = build_directory() + "/artifacts";
    mkdir(artefacts.c_str(), 0755);
    Headless_Run run = run_headless({.script = "wait-frames 3\nscreenshot scene.png\nscreenshot " + artefacts +
                                               "/render-scene.png\nclose\nexpect-exit 0\n",
                                     .options = {"--size", "480x320"},
                                     .program = {build_directory() + "/bin/tessary-surface-client", "scene"},
                                     .environment = {"TESSARY_RENDERER=software"},
                                     .timeout_seconds = 60});
    ASSERT_EQ(run.status, 0) << run.report();
    const Image* scene = run.screenshot("scene.png");
    ASSERT_NE(scene, nullptr) << run.report();

    // The first box spans x 20..140, y 20..100 with borders 2 left, 4 right, 6 top, 8 bottom.
    expect_colour(*scene, 80, 60, 0xC82828, "first box's fill");
    expect_colour(*scene, 21, 60, 0xFAFAFA, "its 2-pixel left border");
    expect_colour(*scene, 23, 60, 0xC82828, "past the left border");
    expect_colour(*scene, 137, 60, 0xFAFAFA, "its 4-pixel right border");
    expect_colour(*scene, 80, 25, 0xFAFAFA, "its 6-pixel top border");
    expect_colour(*scene, 80, 93, 0xFAFAFA, "its 8-pixel bottom border");
    // The rounded box spans x 160..280, y 20..100: its corner is page, its middle green.
    expect_colour(*scene, 161, 21, 0x1C1F23, "outside the rounded corner");
    expect_colour(*scene, 200, 60, 0x28A050, "rounded box's fill");
    expect_colour(*scene, 161, 60, 0xB8A36A, "its border on the straight edge");
    // The half-transparent blue box on z 1 covers the rounded box's lower right from (240, 60).
    u32 blended = scene->pixel(250, 70) >> 8;
    EXPECT_GT(blended & 255, 0x80u) << "blue over green";
    EXPECT_GT((blended >> 8) & 255, 0x50u) << "green still shows through";

    // Text lights pixels below the boxes and leaves the page colour around it.
    int lit = 0;
    for (int y = 120; y < 200; y += 1) {
        for (int x = 20; x < 300; x += 1) lit += (scene->pixel(x, y) >> 24) > 0x80;
    }
    EXPECT_GT(lit, 200);
    expect_colour(*scene, 460, 300, 0x1C1F23, "page far from everything");

    // Every frame is presented as attach, damage_buffer, frame, commit, in that order. The scene
    // stands still: each of the two new buffers is damaged whole once, later frames only in one
    // unchanged pixel, which keeps the compositor's frame callbacks coming.
    std::vector<const Trace_Line*> present;
    for (const Trace_Line& line : run.trace) {
        if (line.request && line.interface == "wl_surface" && line.message != "set_buffer_scale") {
            present.push_back(&line);
        }
    }
    ASSERT_GE(present.size(), 9u);
    EXPECT_EQ(present[0]->message, "commit") << "the first commit asks for the configure";
    size_t frames = 0;
    for (size_t i = 1; i + 3 < present.size(); i += 4) {
        frames += 1;
        EXPECT_EQ(present[i]->message, "attach");
        std::string damage = frames <= 2 ? "(0, 0, 480, 320)" : "(0, 0, 1, 1)";
        EXPECT_EQ(present[i + 1]->text, "C1 > wl_surface#" + std::to_string(present[i]->object) + ".damage_buffer" + damage);
        EXPECT_EQ(present[i + 2]->message, "frame");
        EXPECT_EQ(present[i + 3]->message, "commit");
    }
    EXPECT_GE(frames, 3u);
}
