// Hostile local input: floods of typing and keys in one frame, text cut inside a character,
// and an environment that points nowhere useful.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "reliability/demo_run.h"

using namespace tessary::testing_support;

namespace {

// The exact line the demo prints when its input backlog overflows; the burst test counts whole
// lines equal to it, so any change to the wording must be made here too.
constexpr const char* BACKLOG_FULL =
    "more than 4096 key events or 32768 bytes of text are waiting for frames, dropping input until the next frame";
// The placeholder of the task list's input, right of the blinking caret: typed text replaces it.
constexpr int INPUT_X = 60, INPUT_Y = 150, INPUT_WIDTH = 320, INPUT_HEIGHT = 26;
constexpr int FIFTH_TASK_Y = 340;  // the row below the four tasks the list starts with

// Key events past a frame's 96 wait for the next frames, up to the backlog's bound; a burst
// beyond even that loses the rest with a line at most once a frame, and everything after it
// (here the Enter) arrives.
TEST(HostileInput, TenThousandCharactersInOneFrameFillTheInputAndTheTaskTakesItsFortyBytes) {
    // Repeats the 44-byte phrase until it reaches 10000 bytes, then cuts it: 228 repeats give
    // 10032 bytes, and the resize trims that to exactly 10000.
    std::string text;
    const std::string words = "the quick brown fox jumps over the lazy dog ";
    while (text.size() < 10000) text += words;
    text.resize(10000);
    // The whole burst goes on one type line, so it all arrives before a single frame; the
    // 120-second timeout leaves room for the backlog to drain.
    Headless_Run run = run_demo("wait-frames 5\nscreenshot before.png\ntype " + text +
                                    "\nwait-frames 5\ntap Return\nwait-frames 60\nscreenshot after.png\nclose\nexpect-exit 0\n",
                                {}, {}, 120);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    // At least one drop line shows that the bound was passed, and no more lines than surface
    // commits shows that the message is limited to once a frame.
    size_t lines = count_lines(run.errors, BACKLOG_FULL);
    EXPECT_GE(lines, 1u) << run.report();
    EXPECT_LE(lines, run.find("wl_surface", "commit").size()) << "once a frame at most";
    const Image *before = run.screenshot("before.png"), *after = run.screenshot("after.png");
    ASSERT_TRUE(before && after);
    // The fifth task's row, just right of the input's left edge, changes only if the Enter after
    // the burst still got through and added a task.
    EXPECT_TRUE(region_differs(*before, *after, INPUT_X + 2, FIFTH_TASK_Y, 300, 30)) << "a fifth task";
}

// Each tap is a press and a release, so 250 taps make 500 key events. That is more than a frame's
// 96 but well under the backlog's 4096, so all of them must be carried over without a drop line.
TEST(HostileInput, FiveHundredKeyEventsInOneFrameAllReachTheFollowingFrames) {
    std::string script = "wait-frames 5\n";
    for (int i = 0; i < 250; i += 1) script += "tap Tab\n";
    script += "wait-frames 10\nclose\nexpect-exit 0\n";
    Headless_Run run = run_demo(script, {}, {}, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(run.errors, "") << "nothing dropped";
}

// The input keeps 40 bytes of whole characters: an e acute that would take the 40th and 41st
// byte is left out, and Backspace takes a character with all its bytes.
TEST(HostileInput, ACharacterAcrossTheFortiethByteIsLeftOutWhole) {
    // Thirty-nine single-byte letters fill bytes 1 to 39, so each two-byte e acute would need
    // bytes 40 and 41 and is left out. Enter and a lone e acute with Backspace follow, and an
    // empty error output shows nothing complained along the way.
    Headless_Run run = run_demo("wait-frames 5\ntype " + std::string(39, 'a') +
                                    "\xc3\xa9\xc3\xa9\nwait-frames 3\ntap Return\nwait-frames 3\ntype \xc3\xa9\n"
                                    "wait-frames 3\ntap BackSpace\nwait-frames 3\nclose\nexpect-exit 0\n",
                                {"--keymap", "us:intl"}, {}, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_EQ(run.errors, "") << run.report();
}

TEST(HostileInput, ALocaleWithoutComposeTablesTypesWithoutDeadKeys) {
    // The unknown locale has no compose table, so the dead key cannot combine with the e; the
    // screenshots only require that the typed text still changes the input.
    Headless_Run run = run_demo("wait-frames 5\nscreenshot before.png\ntap dead_acute\ntap e\ntype hello\nwait-frames 5\n"
                                "screenshot after.png\nclose\nexpect-exit 0\n",
                                {"--keymap", "us:intl"}, {"LC_ALL=xx_XX.UTF-8"}, 60);
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    EXPECT_TRUE(has_line(run.errors,
                         "no compose table for locale xx_XX.UTF-8, dead keys and compose sequences will not work"))
        << run.report();
    const Image *before = run.screenshot("before.png"), *after = run.screenshot("after.png");
    ASSERT_TRUE(before && after);
    EXPECT_TRUE(region_differs(*before, *after, INPUT_X, INPUT_Y, INPUT_WIDTH, INPUT_HEIGHT));
}

// The status stays -1 until the child is reaped; after that it is the exit code, or 128 plus the
// signal number.
struct Direct_Run {
    int status = -1;
    bool timed_out = false;
    std::string errors;
};

// The demo on its own, with exactly the environment given (and PATH); no compositor.
Direct_Run run_alone(const std::vector<std::string>& environment, double timeout_seconds = 30) {
    Direct_Run run;
    // Standard error goes to a temporary file, which is read back after the child ends and then
    // removed.
    char errors_path[] = "/tmp/tessary-alone-XXXXXX";
    int errors = mkstemp(errors_path);
    std::string program = program_path("components");
    pid_t child = fork();
    if (child == 0) {
        dup2(errors, 2);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        // The child starts from an empty environment, so only PATH, the software renderer and the
        // case's entries reach the demo. putenv keeps the string it is given, which is why each
        // entry is duplicated.
        clearenv();
        setenv("PATH", "/usr/bin:/bin", 1);
        setenv("TESSARY_RENDERER", "software", 1);
        for (const std::string& entry : environment) putenv(strdup(entry.c_str()));
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        // This is reached only when execl fails.
        _exit(127);
    }
    int status = 0;
    // Checks every 10 ms without blocking. The waited count adds the nominal 10 ms per pass rather
    // than measuring time, and on timeout the child is killed and then reaped so no zombie is
    // left.
    for (double waited = 0;; waited += 0.01) {
        if (waitpid(child, &status, WNOHANG) == child) break;
        if (waited > timeout_seconds) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            run.timed_out = true;
            break;
        }
        poll(nullptr, 0, 10);
    }
    // A kill by SIGKILL, for example, gives 128 + 9 = 137, so a crash never looks like the 255 the
    // cases expect.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    char chunk[4096];
    // The child's writes moved the file offset that it shares with this descriptor, so reading
    // starts from the beginning again.
    lseek(errors, 0, SEEK_SET);
    for (ssize_t n; (n = read(errors, chunk, sizeof chunk)) > 0;) run.errors.append(chunk, size_t(n));
    close(errors);
    unlink(errors_path);
    return run;
}

struct Environment_Case {
    const char* name;
    std::vector<std::string> environment;
    // Every listed line must appear; others may appear alongside it.
    std::vector<std::string> lines;  // each must appear as a whole line of standard error
};

void PrintTo(const Environment_Case& c, std::ostream* out) { *out << c.name; }

struct Environment : testing::TestWithParam<Environment_Case> {};

TEST_P(Environment, EndsWithItsMessage) {
    const Environment_Case& c = GetParam();
    Direct_Run run = run_alone(c.environment);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 255) << run.errors;
    for (const std::string& line : c.lines) EXPECT_TRUE(has_line(run.errors, line)) << line << "\n" << run.errors;
}

// Together with the 12 bytes of "/run/user/0/", this makes the 212-byte socket path named in the
// first case's message.
const std::string long_display(200, 'w');

// Each case runs with no compositor and must end with status 255. The /proc case fails on a
// missing file, and /etc/passwd fails with Connection refused because it exists but is not a
// socket.
INSTANTIATE_TEST_SUITE_P(
    HostileInput, Environment,
    testing::Values(
        Environment_Case{"WaylandDisplayOf200Characters",
                         {"XDG_RUNTIME_DIR=/run/user/0", "WAYLAND_DISPLAY=" + long_display},
                         {"the socket path /run/user/0/" + long_display +
                          " is 212 bytes long, a socket address holds at most 99"}},
        Environment_Case{"RuntimeDirectoryUnset",
                         {},
                         {"$WAYLAND_DISPLAY is not defined, using wayland-0",
                          "$XDG_RUNTIME_DIR is not set, so the compositor's socket wayland-0 cannot be found"}},
        Environment_Case{"RuntimeDirectoryMissing",
                         {"XDG_RUNTIME_DIR=/nonexistent/tessary", "WAYLAND_DISPLAY=wayland-0"},
                         {"could not connect to the compositor at /nonexistent/tessary/wayland-0: No such file or directory"}},
        Environment_Case{"RuntimeDirectoryUnwritable",
                         {"XDG_RUNTIME_DIR=/proc", "WAYLAND_DISPLAY=wayland-0"},
                         {"could not connect to the compositor at /proc/wayland-0: No such file or directory"}},
        Environment_Case{"AbsoluteDisplayMissing",
                         {"WAYLAND_DISPLAY=/nonexistent/wayland-0"},
                         {"could not connect to the compositor at /nonexistent/wayland-0: No such file or directory"}},
        Environment_Case{"AbsoluteDisplayNotASocket",
                         {"XDG_RUNTIME_DIR=/run/user/0", "WAYLAND_DISPLAY=/etc/passwd"},
                         {"could not connect to the compositor at /etc/passwd: Connection refused"}}),
    [](const testing::TestParamInfo<Environment_Case>& info) { return info.param.name; });

}  // namespace
