// What a hostile or unusual compositor or machine can do beyond the single faults: keymaps in
// any descriptor, size or format, globals missing or at their lowest versions, a compositor
// that is slow to answer at start-up, repeated id deletions, hostile error text, and a machine
// without keyboard data. Each case ends with one clear message and status 255, or the demo
// carries on.
#include <gtest/gtest.h>

#include <regex.h>

#include "reliability/demo_run.h"

using namespace tessary::testing_support;

namespace {

// The placeholder of the task list's input, right of the blinking caret: typed text replaces it.
constexpr int INPUT_X = 60, INPUT_Y = 150, INPUT_WIDTH = 320, INPUT_HEIGHT = 26;

// POSIX extended expressions, anchored to whole lines: std::regex draws false
// maybe-uninitialized warnings from g++ 12 in the sanitizer build.
bool has_line_matching(const std::string& text, const std::string& pattern) {
    regex_t expression;
    if (regcomp(&expression, ("^(" + pattern + ")$").c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
    bool found = false;
    for (size_t start = 0; start < text.size() && !found;) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        found = regexec(&expression, text.substr(start, end - start).c_str(), 0, nullptr, 0) == 0;
        start = end + 1;
    }
    regfree(&expression);
    return found;
}

// ---- Keymaps the keyboard cannot use: ignored with one message, the page runs on -----------------

struct Keymap_Case {
    const char* name;
    const char* fault;
    const char* message;  // a pattern for the whole line
};

void PrintTo(const Keymap_Case& c, std::ostream* out) { *out << "fault " << c.fault; }

struct UnusableKeymap : testing::TestWithParam<Keymap_Case> {};

TEST_P(UnusableKeymap, LeavesTheKeyboardDeadWithOneMessageAndTheDemoRunning) {
    const Keymap_Case& c = GetParam();
    Headless_Run run = run_demo(std::string("wait-frames 5\nscreenshot before.png\nfault ") + c.fault +
                                    "\nwait-frames 2\ntype hello\nwait-frames 5\nscreenshot after.png\nclose\nexpect-exit 0\n",
                                {}, {}, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_TRUE(has_line_matching(run.errors, c.message)) << run.report();
    const Image *before = run.screenshot("before.png"), *after = run.screenshot("after.png");
    ASSERT_TRUE(before && after);
    EXPECT_FALSE(region_differs(*before, *after, INPUT_X, INPUT_Y, INPUT_WIDTH, INPUT_HEIGHT)) << "nothing was typed";
}

const Keymap_Case keymap_cases[] = {
    {"ShrunkAfterItWasSent", "keymap-shrunk", "the keymap is [0-9]+ bytes but its file holds [0-9]+, keyboard input is ignored"},
    {"InAPipeThatStaysOpen", "keymap-pipe", "the keymap is [0-9]+ bytes but its file holds 16384, keyboard input is ignored"},
    {"InASocket", "keymap-socket", "the keymap is [0-9]+ bytes but its file holds 0, keyboard input is ignored"},
    {"Empty", "keymap-empty", "the compositor's keymap is empty, keyboard input is ignored"},
    {"NoKeymapFormat", "keymap-format 0", "the compositor sends no keymap, keyboard input is ignored"},
    {"UnknownFormat", "keymap-format 7", "the compositor's keymap has the unknown format 7, keyboard input is ignored"},
};

INSTANTIATE_TEST_SUITE_P(Hardening, UnusableKeymap, testing::ValuesIn(keymap_cases),
                         [](const testing::TestParamInfo<Keymap_Case>& info) { return info.param.name; });

// ---- Compositor input that ends the program: one message, status 255 -----------------------------

struct Fatal_Case {
    const char* name;
    std::string script;  // before "expect-exit 255"
    std::vector<std::string> options;
    std::vector<std::string> environment;
    const char* message;  // a pattern for the whole line
};

void PrintTo(const Fatal_Case& c, std::ostream* out) { *out << c.name; }

struct EndsTheProgram : testing::TestWithParam<Fatal_Case> {};

TEST_P(EndsTheProgram, WithOneClearMessage) {
    const Fatal_Case& c = GetParam();
    Headless_Run run = run_demo(c.script + "expect-exit 255\n", c.options, c.environment, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 255) << run.report();
    EXPECT_TRUE(has_line_matching(run.errors, c.message)) << run.report();
    EXPECT_EQ(run.errors.find("Assertion failed"), std::string::npos) << run.report();
}

const Fatal_Case fatal_cases[] = {
    {"KeymapWithoutItsDescriptor", "wait-frames 5\nfault keymap-without-fd\n", {}, {},
     "the compositor sent wl_keyboard.keymap to object [0-9]+ without its file descriptor"},
    {"NoCompositorGlobal", "", {"--without", "wl_compositor"}, {},
     "the compositor does not offer wl_compositor, which the program needs"},
    {"NoShellGlobal", "", {"--without", "xdg_wm_base"}, {},
     "the compositor does not offer xdg_wm_base, which the program needs"},
    {"NoShmGlobal", "", {"--without", "wl_shm"}, {},
     "the compositor does not offer wl_shm, which the software renderer needs"},
    {"CompositorSilentPastTheTimeout", "fault stall 3000\n", {}, {"TESSARY_WAYLAND_TIMEOUT=0.5"},
     "the compositor did not send its list of globals within 0.5 seconds \\(TESSARY_WAYLAND_TIMEOUT sets how long "
     "to wait\\)"},
    // Escapes, a NUL byte and 3000 more bytes: printed escaped and cut with "...".
    {"ProtocolErrorWithHostileText", "wait-frames 5\nfault protocol-error hostile\n", {}, {},
     "protocol error on object [0-9]+ \\(WL_SURFACE\\): code 2, \\\\x1b\\[2J\\\\x1b\\]0;owned\\\\x07\\\\x0d\\\\xc2\\\\x9b31m "
     "caf\xc3\xa9 \\\\x5c \\\\xff\\\\x00x+\\.\\.\\."},
};

INSTANTIATE_TEST_SUITE_P(Hardening, EndsTheProgram, testing::ValuesIn(fatal_cases),
                         [](const testing::TestParamInfo<Fatal_Case>& info) { return info.param.name; });

// ---- Globals at their lowest versions: the demo sends only what each version has ------------------

struct Version_Case {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const Version_Case& c, std::ostream* out) { *out << c.name; }

struct LowestVersions : testing::TestWithParam<Version_Case> {};

// The compositor ends a client for a request above an object's version, so a run to the end
// without an error shows there was none.
TEST_P(LowestVersions, TheDemoDrawsTypesAndClosesWithoutAProtocolError) {
    const Version_Case& c = GetParam();
    Headless_Run run = run_demo("wait-frames 5\nscreenshot before.png\ntype hello\nwait-frames 5\n"
                                "screenshot after.png\nclose\nexpect-exit 0\n",
                                c.options, {}, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(run.errors, "") << run.report();
    EXPECT_TRUE(run.find("wl_display", "error").empty()) << run.report();
    const Image *before = run.screenshot("before.png"), *after = run.screenshot("after.png");
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(region_differs(*before, *after, INPUT_X, INPUT_Y, INPUT_WIDTH, INPUT_HEIGHT)) << "hello shows";
    // Before version 4 of wl_compositor, damage is given in surface coordinates.
    bool old_surface = false;
    for (const std::string& option : c.options) old_surface = old_surface || option == "wl_compositor=3" || option == "wl_compositor=1";
    EXPECT_EQ(run.find("wl_surface", "damage_buffer").empty(), old_surface) << run.report();
    EXPECT_EQ(run.find("wl_surface", "damage").empty(), !old_surface) << run.report();
}

const Version_Case version_cases[] = {
    {"CompositorAt3", {"--version", "wl_compositor=3"}},
    {"SeatAt1", {"--version", "wl_seat=1"}},
    {"EveryGlobalAt1",
     {"--version", "wl_compositor=1", "--version", "wl_shm=1", "--version", "xdg_wm_base=1", "--version", "wl_seat=1",
      "--version", "wp_viewporter=1", "--version", "wp_fractional_scale_manager_v1=1"}},
};

INSTANTIATE_TEST_SUITE_P(Hardening, LowestVersions, testing::ValuesIn(version_cases),
                         [](const testing::TestParamInfo<Version_Case>& info) { return info.param.name; });

// ---- The compositor and the machine -----------------------------------------------------------------

// Three seconds of silence at start-up (a loaded desktop) are waited out.
TEST(Hardening, ACompositorBusyAtStartUpIsWaitedFor) {
    Headless_Run run = run_demo("fault stall 3000\nwait-frames 5\nclose\nexpect-exit 0\n", {}, {}, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(run.errors, "") << run.report();
}

// Every deletion of an id sent three more times: each id comes back once, so no two objects
// ever share one (the compositor would end the connection for it).
TEST(Hardening, RepeatedIdDeletionsHandOutEachIdOnce) {
    Headless_Run run = run_demo("wait-frames 5\nfault delete-id-repeats 3\nwait-frames 60\ntype hello\nwait-frames 5\n"
                                "close\nexpect-exit 0\n",
                                {}, {}, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(run.errors, "") << run.report();
    EXPECT_GE(run.find("wl_surface", "frame").size(), 60u);
}

// No xkb data on the machine: the compositor's keymap is all the keyboard needs.
TEST(Hardening, WithoutKeyboardDataOnTheMachineTheKeyboardTypes) {
    Headless_Run run = run_headless(
        {.script = "wait-frames 5\nscreenshot before.png\ntype hello\nwait-frames 5\nscreenshot after.png\nclose\n"
                   "expect-exit 0\n",
         // Only the demo goes without: the compositor makes its keymap from the machine's data.
         .program = {"/usr/bin/env", "XKB_CONFIG_ROOT=/nonexistent", "HOME=/nonexistent", "XDG_CONFIG_HOME=/nonexistent",
                     program_path("components")},
         .environment = {"TESSARY_RENDERER=software"},
         .timeout_seconds = 60});
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_TRUE(has_line(run.errors, "no xkb data on this machine, the keyboard works with the compositor's keymap alone"))
        << run.report();
    const Image *before = run.screenshot("before.png"), *after = run.screenshot("after.png");
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(region_differs(*before, *after, INPUT_X, INPUT_Y, INPUT_WIDTH, INPUT_HEIGHT)) << "hello shows";
}

// WAYLAND_DISPLAY as an absolute path, without XDG_RUNTIME_DIR, as other clients take it.
TEST(Hardening, AnAbsoluteWaylandDisplayNeedsNoRuntimeDirectory) {
    Headless_Run run = run_headless(
        {.script = "wait-frames 5\nclose\nexpect-exit 0\n",
         .program = {"/bin/sh", "-c", "WAYLAND_DISPLAY=\"$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY\" exec env -u XDG_RUNTIME_DIR \"$0\"",
                     program_path("components")},
         .environment = {"TESSARY_RENDERER=software"},
         .timeout_seconds = 60});
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(run.errors, "") << run.report();
}

}  // namespace
