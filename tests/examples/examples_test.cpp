// The examples as a user runs them: each on the headless compositor through the runner (which
// chooses its device itself), with scripted input, checked on screenshots found by colour and on
// the compositor's trace. Colours are the examples' own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/headless.h"

using namespace tessary;
using namespace tessary::testing_support;

namespace {

Headless_Run run_example(const std::string& name, const std::string& script) {
    return run_headless({.script = script, .program = {TESSARY_BIN_DIR "/example-" + name}, .timeout_seconds = 120});
}

const Image& shot(const Headless_Run& run, const std::string& name) {
    static const Image missing;
    const Image* image = run.screenshot(name);
    EXPECT_NE(image, nullptr) << "no screenshot " << name << "\n" << run.report();
    return image ? *image : missing;
}

bool near(u32 pixel, u32 rgb) {
    for (int shift : {24, 16, 8}) {
        if (std::abs(int((pixel >> shift) & 255) - int((rgb >> (shift - 8)) & 255)) > 2) return false;
    }
    return true;
}

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int count = 0;
    int center_x() const { return (left + right) / 2; }
    int center_y() const { return (top + bottom) / 2; }
};

// Every pixel of colour `rgb` (0xRRGGBB) within the rows [top, bottom).
Box find_colour(const Image& image, u32 rgb, int top = 0, int bottom = 1 << 30) {
    Box box;
    for (int y = std::max(top, 0); y < std::min(bottom, image.height); y += 1) {
        for (int x = 0; x < image.width; x += 1) {
            if (!near(image.pixel(x, y), rgb)) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y),
                   box.count + 1};
        }
    }
    return box;
}

bool same_rows(const Image& a, int a_top, const Image& b, int b_top, int rows) {
    if (a.width != b.width) return false;
    for (int y = 0; y < rows; y += 1) {
        for (int x = 0; x < a.width; x += 1) {
            if (a.pixel(x, a_top + y) != b.pixel(x, b_top + y)) return false;
        }
    }
    return true;
}

// Pixels that differ clearly between two bands of rows, over the first `columns` columns; rows at
// other heights may be rasterised a little differently at the glyphs' edges.
// The bands' edges may fall a row apart, so the best of three alignments counts.
int differing_pixels(const Image& a, int a_top, const Image& b, int b_top, int rows, int columns) {
    auto differ = [](u32 p, u32 q) {
        for (int channel : {24, 16, 8}) {
            if (std::abs(int((p >> channel) & 255) - int((q >> channel) & 255)) > 40) return true;
        }
        return false;
    };
    int best = rows * columns;
    for (int shift = -1; shift <= 1; shift += 1) {
        int count = 0;
        for (int y = 1; y < rows - 1; y += 1) {
            for (int x = 0; x < columns; x += 1) count += differ(a.pixel(x, a_top + y), b.pixel(x, b_top + y + shift));
        }
        best = std::min(best, count);
    }
    return best;
}

// Runs of at least `min_height` rows whose pixel in column `x` has colour `rgb`.
std::vector<std::pair<int, int>> bands(const Image& image, int x, u32 rgb, int min_height) {
    std::vector<std::pair<int, int>> found;
    int start = -1;
    for (int y = 0; y <= image.height; y += 1) {
        bool inside = y < image.height && near(image.pixel(x, y), rgb);
        if (inside && start < 0) start = y;
        if (!inside && start >= 0) {
            if (y - start >= min_height) found.push_back({start, y});
            start = -1;
        }
    }
    return found;
}

std::string click(const Box& box) { return "click left " + std::to_string(box.center_x()) + " " + std::to_string(box.center_y()) + "\n"; }

TEST(Examples, HelloDrawsItsFirstFrameAndThenSleeps) {
    // 1.5 s of nothing: a loop that redrew continuously would commit some ninety times.
    Headless_Run run = run_example("hello", "wait-frames 1\nscreenshot first.png\nsleep 1500\nclose\nexpect-exit 0\n");
    ASSERT_EQ(run.status, 0) << run.report();
    const Image& first = shot(run, "first.png");
    ASSERT_EQ(first.width, 480);
    ASSERT_EQ(first.height, 320);
    EXPECT_TRUE(near(first.pixel(2, 2), 0x181a1f)) << std::hex << first.pixel(2, 2);
    Box text = find_colour(first, 0xf0c86e);
    EXPECT_GT(text.count, 200) << "the greeting is drawn in its colour";
    EXPECT_NEAR(text.center_x(), 240, 12) << "and centred";
    EXPECT_NEAR(text.center_y(), 160, 12);
    EXPECT_LE(run.find("wl_surface", "commit").size(), 4u) << run.report();
    std::vector<const Trace_Line*> app_id = run.find("xdg_toplevel", "set_app_id");
    ASSERT_EQ(app_id.size(), 1u);
    EXPECT_NE(app_id[0]->arguments.find("org.tessary.hello"), std::string::npos);
    EXPECT_NE(run.output.find("rendering on the"), std::string::npos) << "one line names the device";
}

TEST(Examples, CounterCountsClicksAndResets) {
    Headless_Run layout = run_example("counter", "wait-frames 1\nscreenshot first.png\nclose\nexpect-exit 0\n");
    ASSERT_EQ(layout.status, 0) << layout.report();
    const Image& first = shot(layout, "first.png");
    Box add = find_colour(first, 0x3a63eb), reset = find_colour(first, 0x5a606e);
    ASSERT_GT(add.count, 500);
    ASSERT_GT(reset.count, 500);
    int text_rows = add.top - 4;

    Headless_Run run = run_example("counter", "wait-frames 1\n" + click(add) + "sleep 300\nscreenshot one.png\n" +
                                                  click(add) + "sleep 300\nscreenshot two.png\n" + click(reset) +
                                                  "sleep 300\nscreenshot reset.png\nclose\nexpect-exit 0\n");
    ASSERT_EQ(run.status, 0) << run.report();
    const Image& one = shot(run, "one.png");
    const Image& two = shot(run, "two.png");
    const Image& after_reset = shot(run, "reset.png");
    EXPECT_FALSE(same_rows(first, 0, one, 0, text_rows)) << "a click changes the count";
    EXPECT_FALSE(same_rows(one, 0, two, 0, text_rows)) << "every click counts";
    EXPECT_TRUE(same_rows(first, 0, after_reset, 0, text_rows)) << "reset shows 0 again";
    EXPECT_FALSE(near(one.pixel(add.left + 1, add.center_y()), 0x3a63eb)) << "the hovered button has a border";
}

TEST(Examples, FormAddsTypedEntriesAndRemovesRows) {
    const u32 row = 0x2e3440;
    const int column = 30;
    Headless_Run layout =
        run_example("form", "wait-frames 1\nscreenshot first.png\nsleep 2000\nclose\nexpect-exit 0\n");
    ASSERT_EQ(layout.status, 0) << layout.report();
    std::vector<std::pair<int, int>> rows = bands(shot(layout, "first.png"), column, row, 20);
    ASSERT_EQ(rows.size(), 2u) << "two entries to start with";
    // The focused field's caret asks for a frame at each blink, twice a second: the runner
    // wakes for those (about four in two seconds) and draws nothing in between.
    size_t commits = layout.find("wl_surface", "commit").size();
    EXPECT_GE(commits, 5u) << layout.report();
    EXPECT_LE(commits, 12u) << layout.report();

    // Typed into the focused name field, Tab to the role, Enter adds; then the first row's
    // "remove" (at the right end of its first line) drops it.
    int remove_y = rows[0].first + 17;
    Headless_Run run = run_example("form", "wait-frames 1\ntype Alan Turing\nsleep 200\ntap Tab\nsleep 200\ntype pioneer\nsleep 200\ntap Return\n"
                                           "sleep 400\nscreenshot added.png\nclick left 470 " +
                                               std::to_string(remove_y) +
                                               "\nsleep 400\nscreenshot removed.png\nclose\nexpect-exit 0\n");
    ASSERT_EQ(run.status, 0) << run.report();
    const Image& added = shot(run, "added.png");
    const Image& removed = shot(run, "removed.png");
    std::vector<std::pair<int, int>> added_rows = bands(added, column, row, 20);
    std::vector<std::pair<int, int>> removed_rows = bands(removed, column, row, 20);
    ASSERT_EQ(added_rows.size(), 3u) << "Enter adds the typed entry";
    ASSERT_EQ(removed_rows.size(), 2u) << "remove drops a row";
    // Names and roles on the rows' first lines, left of the "remove" that the pointer highlights.
    // Rows with a note line end between pixels, so only the first line is compared.
    int height = added_rows[0].second - added_rows[0].first, columns = 380, line = 26;
    EXPECT_LT(differing_pixels(added, added_rows[1].first, removed, removed_rows[0].first, line, columns), 40)
        << "the second row moved up: the first was removed";
    EXPECT_LT(differing_pixels(added, added_rows[2].first, removed, removed_rows[1].first, line, columns), 40)
        << "the typed entry follows it";
    EXPECT_GT(differing_pixels(added, added_rows[1].first, added, added_rows[2].first, height, columns), 200)
        << "the new row shows its own text";
    EXPECT_LT(added_rows[2].second - added_rows[2].first, height) << "an entry without a note has no note line";
}

// Keys typed right behind a Tab, in one burst, land in the field the Tab moved to, as when
// typed slowly: the entries' first lines are the same either way.
TEST(Examples, FormKeepsWhatIsTypedRightAfterATab) {
    const u32 row = 0x2e3440;
    const int column = 30;
    std::vector<Image> shots;
    for (const char* pause : {"sleep 200\n", ""}) {
        std::string p = pause;
        Headless_Run run = run_example("form", "wait-frames 1\ntype Alan Turing\n" + p + "tap Tab\n" + p +
                                                   "type pioneer\n" + p + "tap Return\nsleep 400\nmotion 1 1\n"
                                                   "sleep 400\nscreenshot added.png\nclose\nexpect-exit 0\n");
        ASSERT_EQ(run.status, 0) << run.report();
        shots.push_back(shot(run, "added.png"));
    }
    std::vector<std::pair<int, int>> slow = bands(shots[0], column, row, 20), burst = bands(shots[1], column, row, 20);
    ASSERT_EQ(slow.size(), 3u);
    ASSERT_EQ(burst.size(), 3u) << "the burst added an entry too";
    EXPECT_LT(differing_pixels(shots[0], slow[2].first, shots[1], burst[2].first, 26, 380), 40)
        << "the same name and role";
}

TEST(Examples, FormFieldsTakeClicksTabSelectionAndInputMethods) {
    const u32 field = 0x262a32, row = 0x2e3440;
    const int column = 30;
    Headless_Run layout = run_example("form", "wait-frames 1\nscreenshot first.png\nclose\nexpect-exit 0\n");
    ASSERT_EQ(layout.status, 0) << layout.report();
    const Image& first = shot(layout, "first.png");
    std::vector<std::pair<int, int>> fields = bands(first, column, field, 20);
    ASSERT_EQ(fields.size(), 3u) << "name, role and note";
    Box add = find_colour(first, 0x3a63eb);
    ASSERT_GT(add.count, 500);
    auto inside = [](std::pair<int, int> band, int x) {
        return std::to_string(x) + " " + std::to_string((band.first + band.second) / 2) + "\n";
    };

    // Tab from name to role, a click into the note, typed text and an input method's commit
    // there; back to the name, Shift+Home selects it and typing replaces it; the button adds.
    Headless_Run run = run_example(
        "form", "wait-frames 1\ntype Alan\nsleep 100\ntap Tab\nsleep 100\ntype pioneer\nsleep 100\nclick left " + inside(fields[2], 200) +
                    "sleep 100\ntype Broke codes.\nsleep 100\ncommit-text  Asked whether machines think.\nsleep 100\n"
                    "click left " + inside(fields[0], 400) +
                    "sleep 100\nkey Shift_L press\ntap Home\nkey Shift_L release\nsleep 300\nscreenshot selected.png\n"
                    "type Alan Turing\nsleep 100\n" + click(add) + "sleep 400\nscreenshot added.png\nclose\nexpect-exit 0\n");
    ASSERT_EQ(run.status, 0) << run.report();
    // The input method saw each field in turn, the note last with both pieces of text.
    EXPECT_NE(run.output.find("surrounding \"Alan\""), std::string::npos) << run.report();
    EXPECT_NE(run.output.find("surrounding \"pioneer\""), std::string::npos) << run.report();
    EXPECT_NE(run.output.find("surrounding \"Broke codes. Asked whether machines think.\""), std::string::npos)
        << run.report();
    EXPECT_NE(run.output.find("surrounding \"Alan Turing\""), std::string::npos) << "typing replaced the selection";

    // The selection lies behind the name: the selection colour over the field's.
    const Image& selected = shot(run, "selected.png");
    int blended = 0;
    for (int y = fields[0].first; y < fields[0].second; y += 1) {
        for (int x = 30; x < 200; x += 1) {
            u32 pixel = selected.pixel(x, y);
            int r = int(pixel >> 24), g = int((pixel >> 16) & 255), b = int((pixel >> 8) & 255);
            blended += b > r + 40 && b > g + 20;
        }
    }
    EXPECT_GT(blended, 200) << "no selection behind the name";

    // The new entry, with its note, follows the two; the fields are empty again.
    const Image& added = shot(run, "added.png");
    std::vector<std::pair<int, int>> rows = bands(added, column, row, 20);
    ASSERT_EQ(rows.size(), 3u) << run.report();
    EXPECT_NEAR(rows[2].second - rows[2].first, rows[0].second - rows[0].first, 2) << "a row with a note line";
    EXPECT_LT(differing_pixels(first, fields[1].first, added, fields[1].first, fields[1].second - fields[1].first, 400), 40)
        << "the role field shows its placeholder again";
}

TEST(Examples, StylesDrawsFillsRadiiAndBorders) {
    Headless_Run run = run_example("styles", "wait-frames 1\nscreenshot first.png\nclose\nexpect-exit 0\n");
    ASSERT_EQ(run.status, 0) << run.report();
    const Image& first = shot(run, "first.png");
    EXPECT_TRUE(near(first.pixel(2, 2), 0xece8e0));
    // The square: a full 96 × 64 block of coral, corners included.
    Box square = find_colour(first, 0xe86a54, 0, 200);
    ASSERT_GT(square.count, 6000);
    EXPECT_TRUE(near(first.pixel(square.left, square.top), 0xe86a54));
    // The circle: navy in its middle, page colour at its bounding box's corners.
    Box circle = find_colour(first, 0x264678, 0, square.bottom + 1);
    ASSERT_GT(circle.count, 2500);
    EXPECT_NEAR(circle.right - circle.left + 1, 64, 2);
    EXPECT_TRUE(near(first.pixel(circle.center_x(), circle.center_y()), 0x264678));
    EXPECT_TRUE(near(first.pixel(circle.left + 2, circle.top + 2), 0xece8e0)) << "a round corner";
    // The bordered sand box below them: ink border around it.
    Box sand = find_colour(first, 0xf4c86e, square.bottom + 1, square.bottom + 120);
    ASSERT_GT(sand.count, 3000);
    EXPECT_TRUE(near(first.pixel(sand.center_x(), sand.top - 2), 0x282420)) << "the top border";
    EXPECT_TRUE(near(first.pixel(sand.left - 2, sand.center_y()), 0x282420)) << "the left border";
}

TEST(Runner, FontFileOption) {
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    struct Case {
        std::string path;
        int status;
        std::string message;
    } cases[] = {
        {dejavu, 0, ""},
        {"/nonexistent/font.ttf", 255, "could not open the font file /nonexistent/font.ttf"},
        {"/usr/share/fonts", 255, "is not a regular file"},
        {TESSARY_BIN_DIR "/tessary-run-with-font", 255, "is not a font this program can read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Headless_Run run = run_headless({.script = c.status == 0 ? "wait-frames 1\nscreenshot shot.png\nclose\nexpect-exit 0\n"
                                                                 : "expect-exit 255\n",
                                         .program = {TESSARY_BIN_DIR "/tessary-run-with-font", c.path},
                                         .timeout_seconds = 60});
        EXPECT_EQ(run.status, c.status) << run.report();
        if (c.status == 0) {
            const Image& image = shot(run, "shot.png");
            EXPECT_GT(find_colour(image, 0xffffff).count, 50) << "the text is drawn with the font from the file";
        } else {
            EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.report();
        }
    }
}

// The scroll example (examples/scroll/scroll.cpp): colours name the rows, the strip's cards, the
// panel's lines and the gallery's bands by their blue channel. The runner answers input with two
// frames and then sleeps: waiting for those two finds the input drawn, however slow the machine.
const char* const SETTLE = "wait-frames 2\n";

// The blue channel of the pixel when its red and green are those of the kind, else -1.
int index_at(const Image& image, int x, int y, u32 red_green) {
    u32 p = image.pixel(x, y);
    return (p >> 16) == red_green ? int((p >> 8) & 255) : -1;
}
int list_row(const Image& image, int y = 21) { return index_at(image, 30, y, 0x1e3c); }
int strip_card(const Image& image, int y) { return index_at(image, 375, y, 0xc896) / 10; }
int panel_line(const Image& image, int y) { return index_at(image, 590, y, 0x8c3c) / 10; }
int gallery_band(const Image& image) { return index_at(image, 440, 310, 0x3c1e); }

TEST(Examples, ScrollListTakesWheelTouchpadKeysAndThumbAndOnlyVisibleRowsTakeClicks) {
    std::string script = std::string("wait-frames 1\nsleep 200\nscreenshot start.png\n") +
                         "motion 100 150\nwheel vertical 3\n" + SETTLE + "screenshot wheel.png\n" +
                         "click left 100 330\n" + SETTLE + "screenshot hidden-click.png\n" +
                         "click left 100 100\n" + SETTLE + "screenshot row-click.png\n" +
                         // The fingers move the list 60 pixels and lift: the fling carries on alone.
                         "axis vertical 20 finger\nsleep 50\naxis vertical 20 finger\nsleep 50\n"
                         "axis vertical 20 finger\naxis-stop vertical\nsleep 1500\nscreenshot fling.png\n" +
                         "tap Home\n" + SETTLE + "screenshot home.png\n" +
                         "tap Page_Down\n" + SETTLE + "screenshot page-down.png\n" +
                         "tap End\n" + SETTLE + "screenshot end.png\n" +
                         "tap Home\n" + SETTLE + "motion 255 30\n" + SETTLE + "screenshot hover.png\n" +
                         "button left press\n" + SETTLE + "motion 255 166\n" + SETTLE + "screenshot drag.png\n" +
                         "motion 255 340\n" + SETTLE + "button left release\n" + SETTLE + "screenshot dragged.png\n" +
                         // The pointer is off the list: the bar goes once it has lingered.
                         "sleep 1500\nscreenshot faded.png\nclose\nexpect-exit 0\n";
    Headless_Run run = run_example("scroll", script);
    ASSERT_EQ(run.status, 0) << run.report();

    const Image& start = shot(run, "start.png");
    ASSERT_EQ(start.width, 640);
    EXPECT_EQ(list_row(start), 0);
    EXPECT_EQ(start.pixel(21, 21) >> 8, 0x14161Au) << "the card's rounded corner cuts the first row";
    EXPECT_EQ(list_row(start, 310), 7) << "row 7 is cut at the card's bottom edge";
    EXPECT_EQ(start.pixel(30, 330) >> 8, 0x14161Au) << "nothing of row 8 below the card";

    EXPECT_EQ(list_row(shot(run, "wheel.png")), 3) << "three notches of 48 pixels: 144";
    EXPECT_EQ(shot(run, "hidden-click.png").pixel(310, 50) >> 8, 0xC80000u)
        << "a click where a row lies hidden below the card counts for none";
    EXPECT_EQ(shot(run, "row-click.png").pixel(310, 50) >> 8, 0x00C805u) << "the click at y 100 is on row 5";
    // The fingers alone bring row 5 to the top.
    EXPECT_GT(list_row(shot(run, "fling.png")), 5) << "the list carried on after the fingers lifted";

    EXPECT_EQ(list_row(shot(run, "home.png")), 0);
    EXPECT_EQ(list_row(shot(run, "page-down.png")), 6) << "a page of 252 pixels";
    EXPECT_EQ(list_row(shot(run, "end.png"), 310), 199) << "the last row at the bottom";

    const Image& hover = shot(run, "hover.png");
    const Image& dragged = shot(run, "dragged.png");
    const Image& faded = shot(run, "faded.png");
    EXPECT_EQ(list_row(hover), 0);
    EXPECT_NE(hover.pixel(255, 30), hover.pixel(240, 30)) << "the thumb shows over the hovered list";
    EXPECT_NEAR(list_row(shot(run, "drag.png")), 96, 1) << "the thumb dragged half way down its track";
    EXPECT_EQ(list_row(dragged, 310), 199) << "dragged past the end: the last row";
    EXPECT_NE(dragged.pixel(255, 305), dragged.pixel(240, 305)) << "the thumb at the end of its track";
    EXPECT_EQ(faded.pixel(255, 305), faded.pixel(240, 305)) << "the bar went without any input";
}

TEST(Examples, ScrollInnerAreasTakeTheScrollFirstAndHandItOnAtTheirEnd) {
    std::string script = std::string("wait-frames 1\nsleep 200\nscreenshot start.png\n") +
                         // Sideways over the strip moves the strip; up and down, the gallery.
                         "motion 490 110\naxis horizontal 100 finger\n" + SETTLE + "screenshot strip.png\n" +
                         "axis vertical 60 finger\n" + SETTLE + "screenshot gallery.png\n" +
                         // The panel takes the wheel until its end, and then the gallery does.
                         "motion 490 160\nwheel vertical 2\n" + SETTLE + "screenshot panel.png\n" +
                         "wheel vertical 10\n" + SETTLE + "screenshot panel-end.png\n" +
                         "wheel vertical 2\n" + SETTLE + "screenshot handed-on.png\nclose\nexpect-exit 0\n";
    Headless_Run run = run_example("scroll", script);
    ASSERT_EQ(run.status, 0) << run.report();

    struct Case {
        const char* shot;
        int card;  // the strip's card at x 375, y 110 before the gallery moves, y 50 after
        int line;  // the panel's line at x 590, y 170 before the gallery moves, y 150 after
        int band;  // the gallery's band at x 440, y 310
    } cases[] = {
        {"start.png", 0, 0, 1},
        {"strip.png", 1, 0, 1},        // the strip moved 100 pixels, nothing else
        {"gallery.png", 1, 2, 3},      // the gallery moved 60 pixels, the strip not up or down
        {"panel.png", 1, 6, 3},        // two notches of 48 pixels moved the panel alone
        {"panel-end.png", 1, 17, 3},   // ten more: the panel stops at its end, 360
        {"handed-on.png", -1, -1, 5},  // the panel at its end: the gallery took 96 pixels
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shot);
        const Image& image = shot(run, c.shot);
        bool moved = c.band != 1;
        if (c.card >= 0) {
            EXPECT_EQ(strip_card(image, moved ? 50 : 110), c.card);
        }
        if (c.line >= 0) {
            EXPECT_EQ(panel_line(image, moved ? 150 : 170), c.line);
        }
        EXPECT_EQ(gallery_band(image), c.band);
    }
}

TEST(Examples, ScrollWheelMovesTheListAtEverySeatVersion) {
    struct Case {
        std::vector<std::string> options;
        int row;
    } cases[] = {
        {{}, 3},                          // three notches of 48 pixels: 144
        {{"--version", "wl_seat=4"}, 1},  // no frames, no steps: the axis value, 15 a notch
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "current" : c.options[1]);
        Headless_Run run = run_headless({.script = std::string("wait-frames 1\nmotion 100 150\nwheel vertical 3\n") +
                                                   SETTLE + "screenshot wheel.png\nclose\nexpect-exit 0\n",
                                         .options = c.options,
                                         .program = {TESSARY_BIN_DIR "/example-scroll"},
                                         .timeout_seconds = 120});
        ASSERT_EQ(run.status, 0) << run.report();
        EXPECT_EQ(list_row(shot(run, "wheel.png")), c.row);
    }
}

// At a fractional scale, a scroll offset that puts the panel's lines' shared edges inside a
// device pixel (on its centre, the worst case) still shows line after line with nothing of the
// panel's own background between them.
TEST(Examples, ScrolledLinesMeetWithoutSeamsAtFractionalScales) {
    struct Case {
        const char* scale;  // in 120ths
        int pixels;         // the touchpad moves the panel this far
    } cases[] = {{"180", 1}, {"210", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // Still for longer than a fling waits for before the fingers lift: the offset stays as moved.
        Headless_Run run = run_headless(
            {.script = std::string("wait-frames 1\nsleep 200\nmotion 590 200\naxis vertical ") + std::to_string(c.pixels) +
                       " finger\n" + SETTLE + "sleep 300\naxis-stop vertical\n" + SETTLE +
                       "screenshot moved.png\nclose\nexpect-exit 0\n",
             .options = {"--scale", c.scale},
             .program = {TESSARY_BIN_DIR "/example-scroll"},
             .timeout_seconds = 120});
        ASSERT_EQ(run.status, 0) << run.report();
        const Image& image = shot(run, "moved.png");
        double scale = std::stoi(c.scale) / 120.0;
        int x = int(590 * scale), first = int(162 * scale), last = int(276 * scale);
        ASSERT_LT(last, image.height);
        auto line_at = [&](int y) {
            int blue = index_at(image, x, y, 0x8c3c);
            return blue < 0 ? -1 : blue / 10;
        };
        int line = line_at(first), lines = 1;
        EXPECT_EQ(line, 0) << "the panel moved less than a line";
        for (int y = first; y <= last; y += 1) {
            int here = line_at(y);
            if (here == line + 1) {
                line = here;
                lines += 1;
            }
            ASSERT_EQ(here, line) << "row " << y << " shows " << std::hex << (image.pixel(x, y) >> 8) << " between lines";
        }
        EXPECT_EQ(lines, 5) << "five lines show";
    }
}

}  // namespace
