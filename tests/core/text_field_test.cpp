// Focus and the text field, frame by frame with input written into the window records: the
// boundaries the editing keys move by, focus by press, Escape and Tab, and the field's editing,
// selection, undo and drawing from the shaped glyphs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tessary/layout/layout.h"
#include "text/text_fixture.h"

namespace tessary {
namespace {

// ---- Boundaries ----------------------------------------------------------------------------

TEST(TextBoundaries, GraphemeClusters) {
    // Each case lists the byte offset after each grapheme cluster, so its last entry is the text's
    // length.
    struct Case {
        const char* name;
        std::string text;
        std::vector<s64> boundaries;  // every cluster boundary after 0
    };
    const Case cases[] = {
        {"ascii", "ab", {1, 2}},
        {"combining acute", "e\xcc\x81x", {3, 4}},
        {"two marks", "a\xcc\x81\xcc\xa3", {5}},
        {"family joined by ZWJ", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7.", {18, 19}},
        {"two flags", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", {8, 16}},
        {"skin tone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd!", {8, 9}},
        {"CR LF", "a\r\nb", {1, 3, 4}},
        {"line breaks stand alone", "\n\xcc\x81", {1, 3}},
        {"invalid byte", "a\xffz", {1, 2, 3}},
    };
    for (const Case& c : cases) {
        String text = {s64(c.text.size()), c.text.data()};
        std::vector<s64> forwards;
        // Stepping forward from 0 collects every boundary and ends at text.count.
        for (s64 at = 0; at < text.count;) forwards.push_back(at = next_grapheme(text, at));
        EXPECT_EQ(forwards, c.boundaries) << c.name;
        std::vector<s64> backwards;
        // Stepping back from the end and inserting at the front yields 0 and every boundary except
        // the last, which the next two lines rebuild as the expected list.
        for (s64 at = text.count; at > 0;) backwards.insert(backwards.begin(), at = previous_grapheme(text, at));
        std::vector<s64> expected = {0};
        expected.insert(expected.end(), c.boundaries.begin(), c.boundaries.end() - 1);
        EXPECT_EQ(backwards, expected) << c.name;
    }
}

TEST(TextBoundaries, WordsAndDoubleClickRanges) {
    // Offsets are in bytes: the ö takes two, so the second word spans 9 to 17 and the whole text
    // is 22 bytes.
    String text = "  hello, wörld_2  end";
    // From 0 the leading spaces are skipped, and hello ends at 7.
    EXPECT_EQ(next_word_end(text, 0), 7);
    EXPECT_EQ(next_word_end(text, 7), 17);  // past ", " and the word with ö, _ and 2
    EXPECT_EQ(previous_word_start(text, 17), 9);
    EXPECT_EQ(previous_word_start(text, 9), 2);
    EXPECT_EQ(previous_word_start(text, 2), 0);
    EXPECT_EQ(next_word_end(text, text.count), text.count);
    // Double-click ranges: inside a word the whole word (9..17), inside spaces the run of spaces
    // (17..19), on punctuation the single byte (7..8).
    Text_Range word = word_around(text, 12);
    EXPECT_EQ(word.start, 9);
    EXPECT_EQ(word.end, 17);
    Text_Range spaces = word_around(text, 18);
    EXPECT_EQ(spaces.start, 17);
    EXPECT_EQ(spaces.end, 19);
    Text_Range comma = word_around(text, 7);
    EXPECT_EQ(comma.start, 7);
    EXPECT_EQ(comma.end, 8);
}

TEST(TextBoundaries, RepairAndReplaceStayWithinBounds) {
    char out[32];
    String invalid = "a\xc3(b\xed\xa0\x80\xf4\x90\x80\x80z";  // cut sequence, surrogate, above U+10FFFF
    // Repairs into out, writing at most sizeof out bytes, and returns how many were written.
    s64 written = repair_utf8(invalid, out, sizeof out);
    String repaired = {written, out};
    // Every position in the repaired text must decode to a sequence of positive length.
    for (s64 at = 0; at < repaired.count;) {
        Utf8_Decoding d = decode_utf8(repaired, at);
        ASSERT_GT(d.length, 0) << "at " << at;
        at += d.length;
    }
    EXPECT_EQ(std::string(out, 5), "a\xef\xbf\xbd(");
    EXPECT_EQ(out[written - 1], 'z');
    // Each bad byte becomes a three-byte replacement; with room for only 5 bytes one replacement
    // fits, so 3 bytes are written.
    EXPECT_EQ(repair_utf8("\xff\xff", out, 5), 3) << "a replacement that does not fit is left out";

    char bytes[8];
    // A buffer over the 8 bytes of `bytes`, starting empty.
    Text_Buffer buffer = text_buffer(bytes);
    EXPECT_EQ(replace_text(&buffer, 0, 0, "abcd"), 4);
    // Inserting six bytes of two-byte characters with 4 bytes free keeps only the first two
    // characters, so 4 is returned.
    EXPECT_EQ(replace_text(&buffer, 2, 2, "\xc3\xa9\xc3\xa9\xc3\xa9"), 4) << "whole characters only";
    EXPECT_EQ(std::string(bytes, size_t(buffer.count)), "ab\xc3\xa9\xc3\xa9" "cd");
    // The range includes its start and excludes its end, so bytes 1 to 6 (b and the four inserted
    // bytes) become X.
    EXPECT_EQ(replace_text(&buffer, 1, 6, "X"), 1);
    EXPECT_EQ(std::string(bytes, size_t(buffer.count)), "aXcd");
}

// ---- Frames with a field -------------------------------------------------------------------

struct Field_Test : Text_Test {
    // The field under test holds at most 256 bytes; the second field, keyed "other", gives focus
    // somewhere to move.
    char bytes[256] = {};
    Text_Buffer buffer = text_buffer(bytes);
    char other_bytes[32] = {};
    Text_Buffer other = text_buffer(other_bytes);
    Text_Field_Style style = {};
    // The field's result from the most recent frame.
    Text_Field_Result result = {};
    bool tab_moves_focus = false;
    f32 width = 300;
    // Held modifiers, copied into the keyboard state at the start of each frame.
    u32 modifiers = 0;

    void SetUp() override {
        window.logical_width = window.width = 800;
        window.logical_height = window.height = 600;
        window.scale = 1;
        init_keyboard_state(&window.keyboard_state);
        window.text = {0, window.text_buffer};
        window.mouse_state.inside = true;
        // A fixed clock makes press timing, such as double clicks, depend only on the times the
        // tests set.
        context.clock_override = 10;
        // One frame runs up front so the tree is laid out before the first press looks for the
        // field.
        frame();
    }
    void TearDown() override { context.clock_override = NaN; }

    void frame() {
        window.keyboard_state.modifiers = modifiers;
        begin_frame();
        set_tab_moves_focus(tab_moves_focus);
        // The field is built first inside this element, and field_box and field_text rely on that
        // by index.
        ELEMENT({.width = fixed(width), .direction = Direction::VERTICAL}) {
            result = text_field(&buffer, style);
            text_field(&other, {}, "other");
            ELEMENT({.width = fixed(100), .height = fixed(50)}) {}  // somewhere else to press
        }
        layout();
        end_frame();
        flat_pool_reset(&text_context->frame_pool, false);
    }
    // The field's nodes in the tree just laid out.
    const Node& field_box() { return tessary->node_tree.data[2]; }
    // Node indices follow build order, so adding nodes before the field would shift them.
    const Node& field_text() { return tessary->node_tree.data[3]; }
    // The caret is found as the only relatively placed node that is 2 wide.
    const Node* caret() {
        for (const Node& node : tessary->node_tree) {
            if (node.style.placement.kind == Placement_Kind::RELATIVE && node.size.x == 2) return &node;
        }
        return nullptr;
    }
    std::string content() { return std::string(bytes, size_t(buffer.count)); }

    void press(Vector2 at) {
        window.mouse_state.position = at;
        mouse_press(&window.mouse_state, Mouse_Button::LEFT, at);
        frame();
    }
    void release() {
        mouse_release(&window.mouse_state, Mouse_Button::LEFT);
        frame();
    }
    void click(Vector2 at) {
        press(at);
        release();
    }
    // Presses k with the given modifiers for one frame, then runs a second frame with nothing
    // held.
    void key(Key k, u32 held = 0) {
        modifiers = held;
        window.keyboard_state.modifiers = held;
        add_key_event(&window.keyboard_state, {Key_Event::PRESSED, k, held, 0});
        frame();
        modifiers = 0;
        // The second frame overwrites result, so the submitted flag from the key's own frame is
        // saved and restored.
        bool submitted = result.submitted;
        frame();  // focus changes take effect when the frame ends
        result.submitted = submitted;
    }
    void type(const std::string& text) {
        // The text goes into the window's text record, where the next frame reads it.
        memcpy(window.text_buffer, text.data(), text.size());
        window.text = {s64(text.size()), window.text_buffer};
        frame();
    }
    // Window x of the caret placed after the `glyph`th glyph, from the shaped glyphs.
    f32 glyph_end_x(s64 glyph) {
        const Node& t = field_text();
        // Glyph metrics are in font units, and scaling by 16 over units per em turns them into
        // pixels; for example, an advance of 600 in a 1000-unit font is 9.6.
        f32 f = f32(f64(16) / f64(font_units_per_em(&font)));
        const Glyph& g = glyphs_of(t).array.data[glyph];
        // Subtracting the offset gives the pen position before the glyph, and adding the advance
        // gives the point where the caret sits after it.
        return t.position.x + (g.position.x - g.offset.x + g.advance.x) * f;
    }
    // A point 30 right and 10 down from the field's corner, inside the box.
    Vector2 inside_field() { return {field_box().position.x + 30, field_box().position.y + 10}; }
};

// Flags to combine with | for the held argument of key().
constexpr u32 SHIFT = u32(Modifier::SHIFT), CONTROL = u32(Modifier::CONTROL);

TEST_F(Field_Test, FocusFollowsPressesEscapeAndOptInTab) {
    // Typed text reaches only a focused field.
    type("x");
    EXPECT_EQ(content(), "") << "nothing has focus yet";
    click(inside_field());
    EXPECT_TRUE(result.focused);
    type("a");
    EXPECT_EQ(content(), "a");
    EXPECT_EQ(std::string(other_bytes, size_t(other.count)), "") << "only the focused field types";

    click({5, field_box().position.y + 150});  // the empty element: not focusable
    EXPECT_FALSE(result.focused);
    click(inside_field());
    key(Key::ESCAPE);
    EXPECT_FALSE(result.focused);

    // Without set_tab_moves_focus(true), Tab leaves focus where it is.
    key(Key::TAB);
    EXPECT_FALSE(result.focused) << "Tab belongs to the program until it opts in";
    tab_moves_focus = true;
    // Once opted in, Tab with nothing focused goes to the first field, and the next Tab goes to
    // the second, which then receives the typing.
    key(Key::TAB);
    EXPECT_TRUE(result.focused);
    key(Key::TAB);
    type("b");
    EXPECT_EQ(std::string(other_bytes, size_t(other.count)), "b");
    // Shift+Tab steps back to the first field; the next one wraps to the last field, and the one
    // after returns to the first.
    key(Key::TAB, SHIFT);
    EXPECT_TRUE(result.focused);
    key(Key::TAB, SHIFT);
    key(Key::TAB, SHIFT);
    EXPECT_TRUE(result.focused) << "Shift+Tab wraps around";
}

TEST_F(Field_Test, CaretMovesAndEditsByClusterAndWord) {
    click(inside_field());
    type("one two e\xcc\x81");
    // Backspace removes the whole cluster, the e and its mark (3 bytes).
    key(Key::BACKSPACE);
    EXPECT_EQ(content(), "one two ") << "the mark goes with its base";
    // Control+Backspace goes back to the previous word start at 4, removing "two " to leave "one
    // ".
    key(Key::BACKSPACE, CONTROL);
    EXPECT_EQ(content(), "one ");
    type("three");
    // Control+Left moves to the start of three (4) and Left moves one more to 3, so X lands after
    // one.
    key(Key::ARROW_LEFT, CONTROL);
    key(Key::ARROW_LEFT);
    type("X");
    EXPECT_EQ(content(), "oneX three");
    key(Key::HOME);
    // Control+Delete deletes up to the next word end, which is 4, just after oneX.
    key(Key::DELETE, CONTROL);
    EXPECT_EQ(content(), " three") << "X belongs to the word before it";
    key(Key::END);
    // Shift+Left selects the final e, and Shift+Control+Left extends the selection to the word
    // start at 1, so it covers three.
    key(Key::ARROW_LEFT, SHIFT);
    key(Key::ARROW_LEFT, SHIFT | CONTROL);
    type("4");
    EXPECT_EQ(content(), " 4") << "typing replaces the selection";
    // Control+A selects everything for Delete to remove.
    key(Key::A, CONTROL);
    key(Key::DELETE);
    EXPECT_EQ(content(), "");
    key(Key::ENTER);
    EXPECT_TRUE(result.submitted);
    EXPECT_EQ(content(), "") << "a single line takes no line break";
}

TEST_F(Field_Test, UndoGroupsTypingByWordAndRedoes) {
    click(inside_field());
    // Each piece is typed in its own frame, as keystrokes would arrive.
    for (const char* piece : {"h", "e", "y", " ", "y", "o", "u"}) type(piece);
    key(Key::BACKSPACE);
    key(Key::BACKSPACE);
    EXPECT_EQ(content(), "hey y");
    key(Key::Z, CONTROL);
    EXPECT_EQ(content(), "hey you") << "the run of Backspace is one step";
    // The second undo removes " you" as one step, the space going with the word it starts.
    key(Key::Z, CONTROL);
    EXPECT_EQ(content(), "hey") << "typing breaks at the start of a word";
    key(Key::Z, CONTROL);
    EXPECT_EQ(content(), "");
    // Undo with nothing left to undo changes nothing.
    key(Key::Z, CONTROL);
    EXPECT_EQ(content(), "");
    // Control+Shift+Z redoes, and two redos restore both steps.
    key(Key::Z, CONTROL | SHIFT);
    key(Key::Z, CONTROL | SHIFT);
    EXPECT_EQ(content(), "hey you");
    key(Key::ARROW_LEFT);
    type("!");
    key(Key::Z, CONTROL | SHIFT);
    EXPECT_EQ(content(), "hey yo!u") << "a new edit drops what could be redone";

    // A text the program replaced has no history in the field.
    memcpy(bytes, "new", 3);
    buffer.count = 3;
    frame();
    key(Key::Z, CONTROL);
    EXPECT_EQ(content(), "new");
}

TEST_F(Field_Test, CaretAndPointerUseTheShapedGlyphs) {
    click(inside_field());
    type("AVA office");
    ASSERT_NE(caret(), nullptr);
    s64 last = glyphs_of(field_text()).array.count - 1;
    // The caret is 2 wide, so its centre is position.x + 1; after typing it sits at the end of the
    // last glyph.
    EXPECT_NEAR(caret()->position.x + 1, glyph_end_x(last), 0.01f);
    key(Key::HOME);
    // From Home, two presses of Right move by cluster to the end of glyph 1.
    key(Key::ARROW_RIGHT);
    key(Key::ARROW_RIGHT);
    EXPECT_NEAR(caret()->position.x + 1, glyph_end_x(1), 0.01f) << "kerned A and V";

    // A press between the glyphs of "office" puts the caret at the nearer boundary; a double
    // click selects the word, a drag extends from the press.
    f32 y = field_text().position.y + 5;
    // A point 0.4 past the end of glyph 5 (the first f) is nearest that boundary, so the bar goes
    // after "of".
    click({glyph_end_x(5) + 0.4f, y});
    type("|");
    EXPECT_EQ(content(), "AVA of|fice");
    // Moving the clock keeps the next clicks from joining the earlier one, while the two clicks
    // made at 20 form a double click.
    context.clock_override = 20;
    // Just inside glyph 7, the f after the bar, so the double click selects fice, which the typed
    // x replaces.
    click({glyph_end_x(7) - 1, y});
    click({glyph_end_x(7) - 1, y});
    type("x");
    EXPECT_EQ(content(), "AVA of|x") << "the word ends at the bar";
    context.clock_override = 30;
    // Pressing after the first A and dragging past the end of glyph 2 selects VA, which the typed
    // - replaces.
    press({glyph_end_x(0), y});
    window.mouse_state.position = {glyph_end_x(2) + 1, y};
    frame();
    release();
    type("-");
    EXPECT_EQ(content(), "A- of|x");
}

TEST_F(Field_Test, PasteIsRepairedAndCutToTheBufferAndUndoneAsOne) {
    click(inside_field());
    type("<>");
    key(Key::ARROW_LEFT);
    // 1000 bytes of p with a bad byte at 3 and a line break at 4, far more than the 256-byte
    // buffer holds.
    std::string pasted(1000, 'p');
    pasted[3] = '\xff';
    pasted[4] = '\n';
    // The clipboard's pasted text is applied during the next frame.
    window.clipboard.pasted = {s64(pasted.size()), pasted.data()};
    frame();
    ASSERT_EQ(buffer.count, 256) << "the field's buffer holds 256 bytes";
    EXPECT_EQ(content().substr(0, 9), "<ppp\xef\xbf\xbd p") << "repaired, the line break a space";
    // The part that does not fit is cut from the pasted text, not from the buffer, so the > after
    // the caret stays at the end.
    EXPECT_EQ(content().back(), '>');
    // The whole paste undoes as one step.
    key(Key::Z, CONTROL);
    EXPECT_EQ(content(), "<>");
}

TEST_F(Field_Test, MultiLineWrapsAndMovesAcrossLines) {
    style.multi_line = true;
    // A narrower field makes the typed words wrap; the frame puts the new style in the tree before
    // the click.
    width = 120;
    frame();
    click(inside_field());
    type("alpha beta gamma delta");
    // In a multi-line field, Enter inserts a line break.
    key(Key::ENTER);
    type("end");
    key(Key::ENTER);
    EXPECT_EQ(content(), "alpha beta gamma delta\nend\n");
    // One more frame so the caret's position reflects the final text.
    frame();
    const Node* at_end = caret();
    ASSERT_NE(at_end, nullptr);
    f32 end_y = at_end->position.y;
    key(Key::ARROW_UP);
    key(Key::ARROW_UP);
    f32 up_y = caret()->position.y;
    EXPECT_LT(up_y, end_y - 30) << "two lines up";
    // Control+Home goes to the start, then Down is pressed until the caret's y stops changing,
    // counting each line passed.
    key(Key::HOME, CONTROL);
    s64 lines = 0;
    for (f32 previous = -1; caret()->position.y != previous; lines += 1) {
        previous = caret()->position.y;
        key(Key::ARROW_DOWN);
    }
    EXPECT_GE(lines, 5) << "the wrapped lines, the hard breaks and the empty last line";
    key(Key::END);
    // End from the start of the last line stays on the empty line after the final break.
    EXPECT_EQ(caret()->position.y, end_y);
    // Invalid UTF-8 and control bytes from outside are repaired or left out.
    type("\xff\x01ok");
    EXPECT_EQ(content(), "alpha beta gamma delta\nend\n\xef\xbf\xbdok");
}

}  // namespace
}  // namespace tessary
