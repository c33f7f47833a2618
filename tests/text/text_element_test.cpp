/*
 * Calls text() inside a begun frame and reads back the node tree, the layout boxes and the glyph
 * records, which are kept apart from the nodes. The tests cover the conversion from font units to
 * logical pixels, the style's weight and wrapping, the justification and cursor taken from an
 * enclosing element, node keys, the one glyph record per text element, and the limits on font
 * size. begin_frame comes first in each test, since the indices read back start from the frame's
 * first node.
 */
#include <ft2build.h>
#include FT_FREETYPE_H

#include "text/text_fixture.h"

using namespace tessary;

namespace {

struct Text_Element_Test : Text_Test {
    // Nodes are read by index in the order the frame created them, so 0 is the first element or
    // text of the frame.
    Node& node(s64 index) { return tessary->node_tree[index]; }
};

}  // namespace

// Font units to logical pixels by the font size alone: the window scale plays no part, so a text
// is exactly as wide at every scale and fits, or not, the same everywhere.
TEST_F(Text_Element_Test, SizesInLogicalPixelsTheSameAtEveryScale) {
    // The factor is font_size / 2048, computed in f64 and only then cast to f32. The expectations
    // repeat that order so they can compare exactly. At size 16, a max width of 2560 font units
    // gives 2560 / 128 = 20 logical pixels, whatever the scale.
    for (f32 font_size : {16.0f, 15.0f, 13.25f}) {
        f32 width_at_1 = 0;
        for (f64 scale : {1.0, 1.25, 1.5, 151 / 120.0, 2.0, 3.0}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << " font size " << font_size);
            window.scale = scale;
            begin_frame();
            Style style;
            style.font_size = font_size;
            text("Hello there", style);
            ASSERT_EQ(tessary->node_tree.count, 1);
            EXPECT_EQ(font.weight, 600) << "the base style's weight";
            Node& n = node(0);
            EXPECT_EQ(glyphs_of(n).array.count, 11);
            f64 f = f64(font_size) / 2048;
            EXPECT_EQ(n.size.x, f32(glyphs_of(n).max_size.x * f));
            EXPECT_EQ(n.size.y, f32(glyphs_of(n).line_height * f));
            const Layout_Box& box = tessary->layout_boxes[0];
            EXPECT_EQ(box.min_size.x, f32(glyphs_of(n).min_size.x * f));
            EXPECT_EQ(box.max_size.x, f32(glyphs_of(n).max_size.x * f));
            EXPECT_EQ(box.max_size.y, f32(glyphs_of(n).max_size.y * f));
            EXPECT_EQ(tessary->parent_index, -1) << "the element is closed";
            if (scale == 1) width_at_1 = n.size.x;
            EXPECT_EQ(n.size.x, width_at_1);
        }
    }
}

// NONE wrapping offers no break, so the narrowest width equals the widest. UNSET falls back to a
// wrapping that breaks "ab cd" at its space, so the narrowest width is smaller. The weight of 800
// is applied to the shared font.
TEST_F(Text_Element_Test, StyleChoosesWeightAndWrapping) {
    begin_frame();
    Style style;
    style.font_weight = 800;
    style.text_wrapping = Text_Wrapping::NONE;
    text("ab cd", style);
    EXPECT_EQ(font.weight, 800);
    EXPECT_EQ(glyphs_of(node(0)).min_size.x, glyphs_of(node(0)).max_size.x);
    style.text_wrapping = Text_Wrapping::UNSET;
    text("ab cd", style);
    EXPECT_LT(glyphs_of(node(1)).min_size.x, glyphs_of(node(1)).max_size.x);
}

// The parent's justification replaces the text's own START on both axes. The cursor also comes
// from the parent, except that a DEFAULT parent gives the text the TEXT cursor. So DEFAULT gives
// TEXT, POINTER stays POINTER, and TEXT stays TEXT.
TEST_F(Text_Element_Test, TakesJustificationAndCursorFromTheElementAncestor) {
    struct Case {
        Alignment x, y;
        Cursor parent_cursor, text_cursor;
    } cases[] = {
        {Alignment::CENTER, Alignment::END, Cursor::DEFAULT, Cursor::TEXT},
        {Alignment::END, Alignment::CENTER, Cursor::POINTER, Cursor::POINTER},
        {Alignment::START, Alignment::START, Cursor::TEXT, Cursor::TEXT},
    };
    for (const Case& c : cases) {
        begin_frame();
        Style parent, own;
        parent.cursor = c.parent_cursor;
        parent.x_justification = c.x;
        parent.y_justification = c.y;
        own.x_justification = Alignment::START;
        own.y_justification = Alignment::START;
        ELEMENT(parent) { text("label", own); }
        ASSERT_EQ(tessary->node_tree.count, 2);
        const Node& t = node(1);
        EXPECT_EQ(t.parent, 0);
        EXPECT_EQ(node(0).first_child, 1);
        EXPECT_EQ(t.style.x_justification, c.x);
        EXPECT_EQ(t.style.y_justification, c.y);
        EXPECT_EQ(t.style.cursor, c.text_cursor);
    }
}

// Without an enclosing element, nothing replaces the text's style: END justification and the
// DEFAULT cursor stay as given.
TEST_F(Text_Element_Test, ARootTextKeepsItsOwnStyle) {
    begin_frame();
    Style style;
    style.cursor = Cursor::DEFAULT;
    style.x_justification = Alignment::END;
    text("alone", style);
    EXPECT_EQ(node(0).style.x_justification, Alignment::END);
    EXPECT_EQ(node(0).style.cursor, Cursor::DEFAULT);
}

// Without a key string, texts at different call sites get different keys. With a key string, the
// key is fnv1a of its bytes. The loop's two calls come from one site, yet they get the keys of
// "row-0" and "row-1", 5 bytes each.
TEST_F(Text_Element_Test, KeysComeFromTheCallSiteOrTheKeyString) {
    begin_frame();
    text("one");
    text("two");
    for (s64 i = 0; i < 2; i += 1) text("row", {}, format("row-%", i));
    ASSERT_EQ(tessary->node_tree.count, 4);
    EXPECT_NE(node(0).key, node(1).key);
    EXPECT_EQ(node(2).key, fnv1a("row-0", 5));
    EXPECT_EQ(node(3).key, fnv1a("row-1", 5));
}

static void Label() { text("inside a component"); }

// The shaped text is kept apart from the nodes, one record per text element of the frame.
TEST_F(Text_Element_Test, OnlyTextElementsHoldGlyphRecordsAndEachFrameStartsAfresh) {
    // Each frame has five nodes: the outer element, the text, the empty element, the node
    // COMPONENT adds, and the text inside Label. Only the two texts have records, and 18 is the
    // length of "inside a component". The count of 2 in the second frame too shows the records
    // start over each frame rather than pile up.
    for (int frame = 0; frame < 2; frame += 1) {
        begin_frame();
        ELEMENT() {
            text("first");
            ELEMENT() {}
            COMPONENT(Label);
        }
        ASSERT_EQ(tessary->node_tree.count, 5);
        EXPECT_EQ(tessary->glyphs.count, 2) << "frame " << frame;
        EXPECT_EQ(glyphs_of(node(1)).array.count, 5);
        EXPECT_EQ(glyphs_of(node(4)).array.count, 18);
        for (s64 i : {0, 2, 3}) {
            EXPECT_EQ(node(i).glyphs_index, -1) << i;
            EXPECT_EQ(glyphs_of(node(i)).array.count, 0) << i;
            EXPECT_EQ(glyphs_of(&node(i)), nullptr) << i;
        }
    }
}

// Empty text is zero wide and one line high, at the default size of 16 that the factor assumes.
TEST_F(Text_Element_Test, EmptyTextIsOneLineHighAndHasNoGlyphs) {
    begin_frame();
    text("");
    EXPECT_EQ(glyphs_of(node(0)).array.count, 0);
    EXPECT_EQ(node(0).size.x, 0);
    EXPECT_FLOAT_EQ(node(0).size.y, glyphs_of(node(0)).line_height * 16 / 2048);
}

// The size is checked before any scaling. 70000 aborts at both scales, while 40000 is accepted
// even at scale 2, where the size in pixels would need more than 16 bits.
TEST_F(Text_Element_Test, FontSizesOutsideTheRangeStopWhateverTheScale) {
    for (f64 scale : {1.0, 2.0}) {
        window.scale = scale;
        begin_frame();
        Style style;
        style.font_size = 70000;
        EXPECT_EXIT(text("big", style), testing::KilledBySignal(SIGABRT),
                    "Assertion failed: font size 70000 is outside 0 to 65535");
        style.font_size = 40000;  // at scale 2 once more than 16 bits of pixels
        text("big", style);
        EXPECT_GT(node(0).size.x, 40000);
    }
}
