// The form client (tools/text-field-client) on the headless compositor: keys and presses come
// from the compositor's seat as from a real one, and the client prints each change of a field.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/headless.h"

using namespace tessary::testing_support;
using tessary::u32;

namespace {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const std::string& line : lines) {
        if (line == wanted) return true;
    }
    return false;
}

TEST(TextFieldEndToEnd, FocusTypingEditingAndUndo) {
    Headless_Run run = run_headless({.script = "wait-frames 5\n"
                                               "type hello world\n"
                                               "wait-frames 2\n"
                                               "key Control_L press\n"
                                               "tap BackSpace\n"
                                               "key Control_L release\n"
                                               "wait-frames 2\n"
                                               "tap Tab\n"
                                               "wait-frames 2\n"
                                               "type abc\n"
                                               "tap Return\n"
                                               "type def\n"
                                               "wait-frames 2\n"
                                               "click left 400 40\n"
                                               "wait-frames 2\n"
                                               "tap Home\n"
                                               "type >\n"
                                               "wait-frames 2\n"
                                               "key Shift_L press\n"
                                               "tap End\n"
                                               "key Shift_L release\n"
                                               "wait-frames 2\n"
                                               "screenshot selected.png\n"
                                               "type X\n"
                                               "wait-frames 2\n"
                                               "key Control_L press\n"
                                               "tap z\n"
                                               "key Control_L release\n"
                                               "wait-frames 2\n"
                                               "tap Return\n"
                                               "wait-frames 2\n"
                                               "tap Escape\n"
                                               "wait-frames 2\n"
                                               "type ignored\n"
                                               "wait-frames 2\n"
                                               "close\n",
                                     .options = {"--size", "480x320"},
                                     .program = {TESSARY_BIN_DIR "/tessary-text-field-client"},
                                     .environment = {"TESSARY_RENDERER=software"},
                                     .timeout_seconds = 120});
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    std::vector<std::string> lines = lines_of(run.output);
    for (const char* wanted : {"line: hello world", "line: hello ", "note: abc", "def", "line: >hello ",
                               "line: >X", "submitted"}) {
        EXPECT_TRUE(has_line(lines, wanted)) << "no line '" << wanted << "'\n" << run.report();
    }
    // Control+Z brings back what the typed X replaced.
    std::vector<std::string> changes;
    for (const std::string& line : lines) {
        if (line.rfind("line: ", 0) == 0) changes.push_back(line);
    }
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), "line: >hello ") << run.report();
    EXPECT_FALSE(run.output.find("ignored") != std::string::npos) << "typed without focus";

    // The selection is drawn over the line field: its colour blended over the field's background.
    const Image* shot = run.screenshot("selected.png");
    ASSERT_NE(shot, nullptr) << run.report();
    int blended = 0;
    for (int x = 30; x < 200; x += 1) {
        u32 pixel = shot->pixel(x, 42);
        int r = int(pixel >> 24), g = int((pixel >> 16) & 255), b = int((pixel >> 8) & 255);
        if (b > r + 40 && b > g + 20) blended += 1;
    }
    EXPECT_GT(blended, 20) << "no selection behind the text";
}

}  // namespace
