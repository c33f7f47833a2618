// The form client (tools/text-field-client) on the headless compositor: keys and presses come
// from the compositor's seat as from a real one, and the client prints each change of a field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless.h"

using namespace tessary::testing_support;
using tessary::u32;

namespace {

// Splits on newlines; getline drops each newline and yields no empty entry after a final one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Only a whole-line match counts, not a substring.
bool has_line(const std::vector<std::string>& lines, const std::string& wanted) {
    for (const std::string& line : lines) {
        if (line == wanted) return true;
    }
    return false;
}

// Appends the 480x320 size after any options from the caller. It runs the form client on the
// software renderer with a 120-second limit.
Headless_Run run_form(const std::string& script, std::vector<std::string> options = {}) {
    options.insert(options.end(), {"--size", "480x320"});
    return run_headless({.script = script,
                         .options = options,
                         .program = {TESSARY_BIN_DIR "/tessary-text-field-client"},
                         .environment = {"TESSARY_RENDERER=software"},
                         .timeout_seconds = 120});
}

TEST(TextFieldEndToEnd, FocusTypingEditingAndUndo) {
    Headless_Run run = run_form("wait-frames 5\n"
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
                                "close\n");
    // A timed-out run stops the test before any output is examined.
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    std::vector<std::string> lines = lines_of(run.output);
    // "hello world" is typed, then Control+BackSpace takes the last word, leaving "hello ". Tab
    // moves to the note, where Return breaks "abc" from "def", so "def" prints as its own line.
    // The click returns to the line field, and Home then ">" gives ">hello ". Shift+End selects to
    // the end, and X replaces the selection. Return in the line field prints "submitted".
    for (const char* wanted : {"line: hello world", "line: hello ", "note: abc", "def", "line: >hello ",
                               "line: >X", "submitted"}) {
        EXPECT_TRUE(has_line(lines, wanted)) << "no line '" << wanted << "'\n" << run.report();
    }
    // Control+Z brings back what the typed X replaced.
    std::vector<std::string> changes;
    // rfind from position 0 is a prefix test; it collects the line field's changes in order.
    for (const std::string& line : lines) {
        if (line.rfind("line: ", 0) == 0) changes.push_back(line);
    }
    ASSERT_FALSE(changes.empty());
    // Control+Z undid the X, so the last change to the line field restores ">hello ". The later
    // Return and typing leave it as it is.
    EXPECT_EQ(changes.back(), "line: >hello ") << run.report();
    // Escape took the focus, so the typed word reaches no field and appears nowhere in the output.
    EXPECT_FALSE(run.output.find("ignored") != std::string::npos) << "typed without focus";

    // The selection is drawn over the line field: its colour blended over the field's background.
    const Image* shot = run.screenshot("selected.png");
    ASSERT_NE(shot, nullptr) << run.report();
    int blended = 0;
    // Row 42, from x 30 to 199, crosses the selected text. Each pixel packs red, green and blue in
    // its top three bytes. A pixel counts when blue exceeds red by more than 40 and green by more
    // than 20.
    for (int x = 30; x < 200; x += 1) {
        u32 pixel = shot->pixel(x, 42);
        int r = int(pixel >> 24), g = int((pixel >> 16) & 255), b = int((pixel >> 8) & 255);
        if (b > r + 40 && b > g + 20) blended += 1;
    }
    EXPECT_GT(blended, 20) << "no selection behind the text";
}

TEST(TextFieldEndToEnd, KeysThatComeWithAPressGoWhereThePressWent) {
    // The press into the note and the keys after it reach the client together: one frame.
    Headless_Run run = run_form("wait-frames 5\ntype ab\nwait-frames 3\nclick left 200 92\ntype cd\n"
                                "wait-frames 3\nclose\n");
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    std::vector<std::string> lines = lines_of(run.output);
    EXPECT_TRUE(has_line(lines, "note: cd")) << run.report();
    for (const std::string& line : lines) EXPECT_FALSE(line.starts_with("line: abc")) << line;
}

// The input method's view of the client: the state notes the compositor writes at each commit.
struct Input_Method_Note {
    // A disabled note keeps every default. The rectangle, the surrounding text and its cursor come
    // only from lines that announce an enabled input.
    bool enabled = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::string surrounding;
    int cursor = 0;
};

std::vector<Input_Method_Note> input_method_notes(const std::vector<std::string>& lines) {
    std::vector<Input_Method_Note> notes;
    for (const std::string& line : lines) {
        // A line ending in " text-input disabled" adds a default, disabled note.
        if (line.ends_with(" text-input disabled")) notes.push_back({});
        size_t at = line.find(" text-input enabled rectangle ");
        if (at == std::string::npos) continue;
        Input_Method_Note note = {.enabled = true};
        // 30 is the length of " text-input enabled rectangle ", so the four rectangle numbers
        // follow it.
        std::istringstream fields(line.substr(at + 30));
        fields >> note.x >> note.y >> note.width >> note.height;
        // rfind takes the last closing marker, so quotes inside the surrounding text don't cut it
        // short. An enabled line lacking either marker adds no note at all.
        size_t open = line.find(" surrounding \"", at), close = line.rfind("\" cursor ");
        if (open == std::string::npos || close == std::string::npos) continue;
        // 14 and 9 are the lengths of the opening and closing markers around the surrounding text.
        note.surrounding = line.substr(open + 14, close - open - 14);
        note.cursor = atoi(line.c_str() + close + 9);
        notes.push_back(note);
    }
    return notes;
}

// Rows of `shot` with a run of at least `length` bright pixels (text colour on the dark field)
// between the columns where `before` and `shot` first and last differ.
std::vector<int> bright_rows(const Image& before, const Image& shot, int top, int bottom, int length) {
    std::vector<int> rows;
    for (int y = top; y < bottom; y += 1) {
        int run = 0, best = 0;
        for (int x = 0; x < shot.width; x += 1) {
            u32 pixel = shot.pixel(x, y);
            bool bright = (pixel >> 24) > 110 && ((pixel >> 16) & 255) > 110 && ((pixel >> 8) & 255) > 110;
            // An unchanged pixel resets the run, so text already present in before cannot count.
            run = bright && pixel != before.pixel(x, y) ? run + 1 : 0;
            best = std::max(best, run);
        }
        if (best >= length) rows.push_back(y);
    }
    return rows;
}

TEST(TextFieldEndToEnd, InputMethodComposesCommitsAndDeletesAtTheCaret) {
    Headless_Run run = run_form("wait-frames 5\n"
                                "type hello\n"
                                "wait-frames 3\n"
                                "screenshot before.png\n"
                                "preedit wor 1 2\n"
                                "wait-frames 3\n"
                                "screenshot preedit.png\n"
                                "commit-text world\n"
                                "wait-frames 3\n"
                                "tap Left\n"
                                "tap Left\n"
                                "wait-frames 3\n"
                                "delete-surrounding 2 1\n"
                                "wait-frames 3\n"
                                "tap Tab\n"
                                "wait-frames 3\n"
                                "commit-text in the note\n"
                                "wait-frames 3\n"
                                "tap Escape\n"
                                "wait-frames 3\n"
                                "commit-text unheard\n"
                                "wait-frames 3\n"
                                "close\n");
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    std::vector<std::string> lines = lines_of(run.output);
    // The pre-edit is never part of the text; the commit is, then the deletion around the caret.
    std::vector<std::string> changes;
    // typed turns true only after "line: hello" itself, so the list starts with the first change
    // after it.
    bool typed = false;
    for (const std::string& line : lines) {
        if (typed && (line.starts_with("line: ") || line.starts_with("note: "))) changes.push_back(line);
        typed = typed || line == "line: hello";
    }
    // The commit gives "helloworld" with the caret at 10. Two Lefts bring it to 8, before "ld".
    // Deleting 2 before and 1 after removes "or" and "l", leaving "hellowd" with the caret at 6.
    // The pre-edit "wor" shows in none of these.
    std::vector<std::string> expected = {"line: helloworld", "line: hellowd", "note: in the note"};
    EXPECT_EQ(changes, expected) << run.report();
    // The commit after Escape finds no enabled text input, and the run reports it.
    EXPECT_TRUE(has_line(lines, "script line 21: no text input is enabled")) << run.report();

    // Enabled for the line field, its state following the caret; again for the note after Tab,
    // and disabled once Escape takes the focus away.
    std::vector<Input_Method_Note> notes = input_method_notes(lines);
    // The notes cover at least the line field enabled, its later states, the note field and the
    // final disabled note.
    ASSERT_GE(notes.size(), 4u) << run.report();
    EXPECT_TRUE(notes.front().enabled);
    EXPECT_FALSE(notes.back().enabled) << run.report();
    const Input_Method_Note *at_end = nullptr, *after_left = nullptr, *deleted = nullptr, *note_field = nullptr;
    for (const Input_Method_Note& note : notes) {
        // Cursors are byte offsets into the surrounding text: 10 at the end, 8 after two Lefts, 6
        // after the deletion.
        if (note.surrounding == "helloworld" && note.cursor == 10) at_end = &note;
        if (note.surrounding == "helloworld" && note.cursor == 8) after_left = &note;
        if (note.surrounding == "hellowd" && note.cursor == 6) deleted = &note;
        if (note.surrounding == "in the note") note_field = &note;
    }
    ASSERT_TRUE(at_end && after_left && deleted && note_field) << run.report();
    // The same-line caret moves only sideways, so x shrinks while y stays the same.
    EXPECT_LT(after_left->x, at_end->x) << "the cursor rectangle moves with the caret";
    EXPECT_EQ(after_left->y, at_end->y);
    EXPECT_GT(at_end->height, 10);
    EXPECT_GT(note_field->y, at_end->y + 30) << "the note lies below the line field";
    bool multi_line = false;
    // A prefix test: some set_content_type request's arguments must begin with 512.
    for (const Trace_Line* line : run.find("zwp_text_input_v3", "set_content_type")) {
        multi_line = multi_line || line->arguments.find("512") == 0;
    }
    EXPECT_TRUE(multi_line) << "the note asks for line breaks";

    // The pre-edit shows right of "hello", underlined: a long bright row below the glyphs.
    const Image* before = run.screenshot("before.png");
    const Image* preedit = run.screenshot("preedit.png");
    ASSERT_TRUE(before && preedit) << run.report();
    // Scans rows 20 to 79 for runs of at least 18 bright pixels that changed since before.png.
    std::vector<int> underline = bright_rows(*before, *preedit, 20, 80, 18);
    EXPECT_FALSE(underline.empty()) << "no underline under the pre-edit";
    // Each such row must lie below the vertical middle of the caret's rectangle.
    for (int y : underline) EXPECT_GT(y, at_end->y + at_end->height / 2) << "the underline lies under the text";
}

TEST(TextFieldEndToEnd, InputMethodTextIsRepairedAndClamped) {
    // Invalid UTF-8 and control bytes, deletions past both ends, a cursor outside the pre-edit.
    Headless_Run run = run_form("wait-frames 5\n"
                                "type abc\n"
                                "wait-frames 3\n"
                                "commit-text x\xff\x01y\n"
                                "wait-frames 3\n"
                                "preedit \xe2\x82 -7 100000\n"
                                "wait-frames 3\n"
                                "delete-surrounding 4294967295 4294967295\n"
                                "wait-frames 3\n"
                                "commit-text \xc3\xa9t\xc3\xa9\n"
                                "wait-frames 3\n"
                                "tap Left\n"
                                "wait-frames 3\n"
                                "delete-surrounding 1 1\n"
                                "wait-frames 3\n"
                                "close\n");
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    std::vector<std::string> lines = lines_of(run.output);
    // The commit's bad and control bytes come out repaired after "abc". Deletion counts of
    // 4294967295 clamp to both ends and empty the field. The broken pre-edit with an out-of-range
    // cursor changes no text. Left then puts the caret before the last character.
    for (const char* wanted : {"line: abcx\xef\xbf\xbdy", "line: ", "line: \xc3\xa9t\xc3\xa9",
                               // One byte before and after the caret widen to the characters they touch.
                               "line: \xc3\xa9"}) {
        EXPECT_TRUE(has_line(lines, wanted)) << "no line '" << wanted << "'\n" << run.report();
    }
}

TEST(TextFieldEndToEnd, WithoutTheInputMethodGlobalNothingChanges) {
    // Leaving out zwp_text_input_manager_v3 means the client never creates a text input. The
    // commit is refused and plain typing still works.
    Headless_Run run = run_form("wait-frames 5\ntype hi\nwait-frames 3\ncommit-text unheard\nwait-frames 3\nclose\n",
                                {"--without", "zwp_text_input_manager_v3"});
    ASSERT_FALSE(run.timed_out) << run.report();
    EXPECT_EQ(run.status, 0) << run.report();
    std::vector<std::string> lines = lines_of(run.output);
    EXPECT_TRUE(has_line(lines, "line: hi")) << run.report();
    EXPECT_TRUE(has_line(lines, "script line 4: no text input is enabled")) << run.report();
    for (const std::string& line : lines) EXPECT_EQ(line.find("unheard"), std::string::npos) << line;
    // The trace shows no zwp_text_input interface being used at all.
    for (const Trace_Line& line : run.trace) EXPECT_EQ(line.interface.find("zwp_text_input"), std::string::npos) << line.text;
}

}  // namespace
