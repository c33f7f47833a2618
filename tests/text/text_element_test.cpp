#include <ft2build.h>
#include FT_FREETYPE_H

#include "text/text_fixture.h"

using namespace tessary;

namespace {

struct Text_Element_Test : Text_Test {
    Node& node(s64 index) { return tessary->node_tree[index]; }
};

}  // namespace

TEST_F(Text_Element_Test, ShapesAtThePixelSizeOfTheWindowScaleAndSizesInLogicalPixels) {
    struct Case {
        f64 scale;
        f32 font_size;
        u16 pixel_size;
    } cases[] = {{1, 16, 16}, {1.25, 16, 20}, {1.5, 15, 23}, {2, 13.25f, 27}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " font size " << c.font_size);
        window.scale = c.scale;
        begin_frame();
        Style style;
        style.font_size = c.font_size;
        text("Hello there", style);
        ASSERT_EQ(tessary->node_tree.count, 1);
        EXPECT_EQ(font.raster_face->size->metrics.x_ppem, c.pixel_size);
        EXPECT_EQ(font.weight, 600) << "the base style's weight";
        Node& n = node(0);
        EXPECT_EQ(n.glyphs.array.count, 11);
        f32 f = f32(f64(c.pixel_size) / 2048 / c.scale);
        EXPECT_FLOAT_EQ(n.size.x, n.glyphs.max_size.x * f);
        EXPECT_FLOAT_EQ(n.size.y, n.glyphs.line_height * f);
        EXPECT_FLOAT_EQ(n.min_size.x, n.glyphs.min_size.x * f);
        EXPECT_FLOAT_EQ(n.max_size.x, n.glyphs.max_size.x * f);
        EXPECT_FLOAT_EQ(n.max_size.y, n.glyphs.max_size.y * f);
        EXPECT_EQ(tessary->parent_index, -1) << "the element is closed";
    }
}

TEST_F(Text_Element_Test, TheSameTextTakesTheSameLogicalWidthAtScale1And125) {
    window.scale = 1;
    begin_frame();
    text("Shaping");
    f32 at_1 = node(0).size.x;
    window.scale = 1.25;
    begin_frame();
    text("Shaping");
    EXPECT_NEAR(node(0).size.x, at_1, 1e-3f);
}

TEST_F(Text_Element_Test, StyleChoosesWeightAndWrapping) {
    begin_frame();
    Style style;
    style.font_weight = 800;
    style.text_wrapping = Text_Wrapping::NONE;
    text("ab cd", style);
    EXPECT_EQ(font.weight, 800);
    EXPECT_EQ(node(0).glyphs.min_size.x, node(0).glyphs.max_size.x);
    style.text_wrapping = Text_Wrapping::UNSET;
    text("ab cd", style);
    EXPECT_LT(node(1).glyphs.min_size.x, node(1).glyphs.max_size.x);
}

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

TEST_F(Text_Element_Test, ARootTextKeepsItsOwnStyle) {
    begin_frame();
    Style style;
    style.cursor = Cursor::DEFAULT;
    style.x_justification = Alignment::END;
    text("alone", style);
    EXPECT_EQ(node(0).style.x_justification, Alignment::END);
    EXPECT_EQ(node(0).style.cursor, Cursor::DEFAULT);
}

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

TEST_F(Text_Element_Test, EmptyTextIsOneLineHighAndHasNoGlyphs) {
    begin_frame();
    text("");
    EXPECT_EQ(node(0).glyphs.array.count, 0);
    EXPECT_EQ(node(0).size.x, 0);
    EXPECT_FLOAT_EQ(node(0).size.y, node(0).glyphs.line_height * 16 / 2048);
}

TEST_F(Text_Element_Test, FontSizesAboveU16Stop) {
    window.scale = 2;
    begin_frame();
    Style style;
    style.font_size = 40000;
    EXPECT_EXIT(text("big", style), testing::KilledBySignal(SIGABRT),
                "Assertion failed: font sizes need to be packed to u16");
}
