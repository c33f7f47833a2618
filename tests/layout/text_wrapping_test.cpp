#include "layout_fixture.h"

#include "tessary/text/shaping_context.h"
#include "tessary/text/text.h"

using namespace tessary;

namespace {

Font* compiled_font() {
    static Font font;
    static bool ready = false;
    if (!ready) {
        // Whatever the font keeps between calls lives as long as the run.
        Push_Allocator heap(heap_allocator());
        font = create_font(compiled_in_font());
        init_font(&font);
        set_weight(&font, Base_Style{}.font_weight);
        Glyphs warm_up = shape_text(&font, Text_Wrapping::WORD, String("x"));
        release(warm_up.array.data, warm_up.array.allocator);
        release(warm_up.pre_break_indices.data, warm_up.pre_break_indices.allocator);
        ready = true;
    }
    return &font;
}

struct Text_Layout_Test : Layout_Test {
    Font* font = nullptr;

    void SetUp() override {
        Layout_Test::SetUp();
        font = compiled_font();
        base_style.font = font;
        layout_tessary()->base_style.font = font;
    }

    // Logical pixels per font unit at the default size of 16, at any window scale.
    f32 f() { return 16.0f / f32(font_units_per_em(font)); }
    Glyphs shaped(const char* text) { return shape_text(font, Text_Wrapping::NONE, String(text)); }
    f32 line_height() { return shaped("x").line_height; }
    // A width in logical pixels that holds glyphs 0 to k - 1 and half of glyph k.
    f32 width_before_half_of(const char* text, s64 k) {
        Glyphs g = shaped(text);
        return f() * (g.array.data[k].position.x + 0.5f * g.array.data[k].advance.x);
    }
    // The text's glyph positions after layout, in font units.
    const Glyph& glyph(s64 node_index, s64 k) { return glyphs_of(node(node_index)).array.data[k]; }
};

// A column of the given width holding one text element (node 1).
void text_in_column(f32 width, const char* content, const Style& text_style = {},
                    Alignment x_justification = Alignment::START) {
    ELEMENT({.width = fixed(width), .x_justification = x_justification, .direction = Direction::VERTICAL}) {
        text(content, text_style);
    }
}

struct Wrap_Case {
    const char* content;
    Text_Wrapping wrapping;
    s64 fits_before_half_of;  // the column holds the glyphs before this one and half of it; -1: all
    bool without_minimum;     // as if the text could be narrower than its widest word or glyph
    std::vector<s64> line_of_glyph;
    s64 lines_high;
};

TEST_F(Text_Layout_Test, BreaksGlyphsIntoLines) {
    const Wrap_Case cases[] = {
        // Line 1 keeps the space at its end; line 2 starts at the left edge.
        {"abc def", Text_Wrapping::WORD, 5, false, {0, 0, 0, 0, 1, 1, 1}, 2},
        {"abc def ghi", Text_Wrapping::WORD, 5, false, {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2}, 3},
        // A word wider than the element overflows instead of breaking.
        {"nnnnnnnn", Text_Wrapping::WORD, 2, true, {0, 0, 0, 0, 0, 0, 0, 0}, 1},
        {"nnnnnnn", Text_Wrapping::CHARACTER, 3, false, {0, 0, 0, 1, 1, 1, 2}, 3},
        // Narrower than one glyph: every line still takes one.
        {"nnn", Text_Wrapping::CHARACTER, 0, true, {0, 1, 2}, 3},
        {"ab\n\ncd", Text_Wrapping::WORD, -1, false, {0, 0, 2, 2}, 3},
        {"ab\n", Text_Wrapping::WORD, -1, false, {0, 0}, 2},
        {"\nab", Text_Wrapping::CHARACTER, -1, false, {1, 1}, 2},
        // After a hard break the next word wraps on its own line's width.
        {"abc\nabc def", Text_Wrapping::WORD, 7, false, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2}, 3},
    };
    f32 L = line_height();
    for (const Wrap_Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.content << "\" wrapping " << int(c.wrapping));
        open_frame(800, 600, 1.0);
        f32 width = c.fits_before_half_of < 0 ? 800 : width_before_half_of(c.content, c.fits_before_half_of);
        Style style = {.text_wrapping = c.wrapping};
        ELEMENT({.width = fixed(width), .direction = Direction::VERTICAL}) {
            text(c.content, style);
            if (c.without_minimum) current_tessary->layout_boxes[current_tessary->parent_index].min_size.x = 0;
        }
        layout();
        const Node& text = node(1);
        ASSERT_EQ(glyphs_of(text).array.count, s64(c.line_of_glyph.size()));
        f32 previous_x = -1;
        for (s64 k = 0; k < glyphs_of(text).array.count; k += 1) {
            const Glyph& g = glyph(1, k);
            s64 line = c.line_of_glyph[size_t(k)];
            EXPECT_NEAR(g.position.y, f32(line) * L, 0.01) << "glyph " << k;
            bool starts_line = k == 0 || c.line_of_glyph[size_t(k - 1)] != line;
            if (starts_line) {
                EXPECT_NEAR(g.position.x, 0, 0.01) << "glyph " << k;
            } else {
                EXPECT_GT(g.position.x, previous_x) << "glyph " << k;
            }
            previous_x = g.position.x;
        }
        EXPECT_NEAR(text.size.y, f32(c.lines_high) * L * f(), 0.01);
    }
}

TEST_F(Text_Layout_Test, JustifiesEachLineOnItsOwnWidth) {
    // Widths of the two lines of "abc def" with the space ending line 1, in font units.
    Glyphs g = shaped("abc def");
    f32 first = g.array.data[3].position.x + g.array.data[3].advance.x - g.array.data[0].position.x;
    f32 second = g.array.data[6].position.x + g.array.data[6].advance.x - g.array.data[4].position.x;
    f32 width = width_before_half_of("abc def", 5);
    f32 available = width / f();
    struct Case {
        Alignment alignment;
        f32 first_x, second_x;
    } cases[] = {
        {Alignment::START, 0, 0},
        {Alignment::CENTER, (available - first) * 0.5f, (available - second) * 0.5f},
        {Alignment::END, available - first, available - second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "alignment " << int(c.alignment));
        open_frame(800, 600, 1.0);
        text_in_column(width, "abc def", {}, c.alignment);
        layout();
        EXPECT_NEAR(glyph(1, 0).position.x, c.first_x, 0.01);
        EXPECT_NEAR(glyph(1, 3).position.x - glyph(1, 0).position.x, g.array.data[3].position.x, 0.01);
        EXPECT_NEAR(glyph(1, 4).position.x, c.second_x, 0.01);
        EXPECT_NEAR(glyph(1, 4).position.y, line_height(), 0.01);
    }
}

TEST_F(Text_Layout_Test, WithoutWrappingKeepsTheShapedPositionsAndOneLine) {
    Glyphs g = shaped("abc def");
    text_in_column(width_before_half_of("abc def", 5), "abc def", {.text_wrapping = Text_Wrapping::NONE},
                   Alignment::CENTER);
    layout();
    for (s64 k = 0; k < g.array.count; k += 1) {
        EXPECT_EQ(glyph(1, k).position.x, g.array.data[k].position.x) << "glyph " << k;
        EXPECT_EQ(glyph(1, k).position.y, g.array.data[k].position.y) << "glyph " << k;
    }
    EXPECT_NEAR(node(1).size.y, line_height() * f(), 0.01);
}

TEST_F(Text_Layout_Test, TextSizesAreLogicalAtAnyScale) {
    for (f64 scale : {1.0, 1.25, 2.0}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        open_frame(s32(800 * scale), s32(600 * scale), scale);
        text_in_column(width_before_half_of("abc def", 5), "abc def");
        layout();
        EXPECT_NEAR(node(1).size.y, 2 * line_height() * f(), 0.01);
        EXPECT_NEAR(glyph(1, 4).position.x, 0, 0.01);
    }
}

// A box fixed to a text's own width plus its padding holds the text on one line, though the
// sum and difference in floats may come out an ulp short of the width; a box a tenth of a pixel
// too narrow does not.
TEST_F(Text_Layout_Test, ABoxOfTheTextsOwnWidthHoldsItWhateverTheRounding) {
    const char* texts[] = {"record a demo", "C bindings", "click one, or press TAB to flip all of them"};
    const f32 paddings[] = {0.1f, 0.3f, 1.0f / 3, 7.7f, 13.37f, 1000.1f};
    s64 rounded_short = 0;
    for (const char* content : texts) {
        for (f32 size : {13.0f, 14.0f, 15.5f}) {
            Glyphs g = shape_text(font, Text_Wrapping::WORD, String(content));
            f32 own = f32(g.max_size.x * f64(size) / 2048);
            for (f32 padding : paddings) {
                SCOPED_TRACE(testing::Message() << '"' << content << "\" at " << size << " with padding " << padding);
                for (f32 narrower : {0.0f, 0.1f}) {
                    open_frame(800, 600, 1.0);
                    f32 width = own + 2 * padding - narrower;
                    ELEMENT({.width = fixed(width), .padding = in_line({}, padding), .direction = Direction::VERTICAL}) {
                        text(content, {.font_size = size});
                    }
                    layout();
                    rounded_short += narrower == 0 && node(1).size.x < own;
                    const Glyph& last = glyph(1, glyphs_of(node(1)).array.count - 1);
                    EXPECT_EQ(last.position.y == 0, narrower == 0) << "narrower by " << narrower;
                }
            }
        }
    }
    EXPECT_GT(rounded_short, 0) << "some box came out narrower than its text";
}

// Wrapping happens after the widths are shared out, so the heights that depend on it are fitted
// and grown again; widths stay as they were.
TEST_F(Text_Layout_Test, WrappedTextResizesHeightsAfterwards) {
    f32 width = width_before_half_of("nnn nnn nnn", 4);
    f32 three_lines = 3 * line_height() * f();
    ELEMENT({.width = fixed(width + 10), .direction = Direction::VERTICAL}) {
        ELEMENT({.padding = all(5)}) {
            text("nnn nnn nnn");
        }
    }
    ELEMENT({.width = fixed(width), .height = fixed(300), .direction = Direction::VERTICAL}) {
        text("nnn nnn nnn");
        ELEMENT({.height = grow(1)}) {}
    }
    layout();
    EXPECT_NEAR(node(0).size.y, three_lines + 10, 0.01);
    EXPECT_NEAR(node(1).size.x, width + 10, 0.01);
    EXPECT_NEAR(node(1).size.y, three_lines + 10, 0.01);
    EXPECT_NEAR(node(2).size.x, width, 0.01);
    EXPECT_NEAR(node(4).size.y, three_lines, 0.01);
    EXPECT_NEAR(node(5).size.y, 300 - three_lines, 0.01);
}

}  // namespace

// Wrappings are kept with the shaped text: a text laid out again at the same width reads the
// kept one, texts of other widths get their own lines in the same frame, and the shaped glyphs
// that shaping lends to every text never move.
TEST_F(Text_Layout_Test, KeptWrappingsGiveTheSameLinesAtEveryWidthAndFrame) {
    const char* content = "abc def ghi";
    f32 narrow = width_before_half_of(content, 5), wide = width_before_half_of(content, 9);
    struct Laid {
        std::vector<f32> positions;  // x and y of each glyph
        f32 height;
        s64 lines;
    };
    auto laid = [&](s64 index) {
        Laid l = {{}, node(index).size.y, 0};
        f32 previous = -1;
        for (const Glyph& g : glyphs_of(node(index)).array) {
            l.positions.insert(l.positions.end(), {g.position.x, g.position.y});
            if (g.position.y != previous) l.lines += 1;
            previous = g.position.y;
        }
        return l;
    };
    std::vector<Laid> first;
    for (s64 frame = 0; frame < 4; frame += 1) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        open_frame(800, 600, 1.0);
        // Texts 2, 4 and 6: narrow, wide, narrow; from the third frame on, wide, narrow, wide.
        bool swapped = frame >= 2;
        ELEMENT({.width = grow(1)}) {
            for (f32 width : {swapped ? wide : narrow, swapped ? narrow : wide, swapped ? wide : narrow}) {
                text_in_column(width, content);
            }
        }
        layout();
        std::vector<Laid> now = {laid(2), laid(4), laid(6)};
        EXPECT_EQ(now[swapped ? 1 : 0].lines, 3);
        EXPECT_EQ(now[swapped ? 0 : 1].lines, 2);
        if (frame == 0) first = now;
        for (s64 i = 0; i < 3; i += 1) {
            s64 same_width_at_first = swapped ? (i == 1 ? 0 : 1) : i;
            EXPECT_EQ(now[size_t(i)].positions, first[size_t(same_width_at_first)].positions) << "text " << i;
            EXPECT_EQ(now[size_t(i)].height, first[size_t(same_width_at_first)].height) << "text " << i;
        }
        Glyphs lent = shape_text(font, Text_Wrapping::WORD, String(content));
        EXPECT_EQ(lent.array.data[4].position.y, 0) << "the shaped glyphs stay on one line";
        EXPECT_EQ(lent.array.data[8].position.x, shaped(content).array.data[8].position.x);
    }
}

// A text shown at more widths in one frame than the cache keeps wrappings of: from the second
// frame on, the widths that have a kept wrapping read it (the same glyphs, not wrapped again),
// the rest are wrapped in the frame's own memory, and every width breaks as in the first frame.
// The first frame shapes the text, so its first width has glyphs of its own and no wrapping kept.
TEST_F(Text_Layout_Test, ATextAtManyWidthsKeepsAWrappingForEachOfTheFirstFew) {
    const char* content = "abc def ghi jkl mno pqr";
    std::vector<f32> widths;  // holding one word, two, ...: each breaks differently
    for (s64 k = 5; k < 24 && s64(widths.size()) < WRAPPINGS_PER_TEXT + 1; k += 4) {
        widths.push_back(width_before_half_of(content, k));
    }
    ASSERT_EQ(s64(widths.size()), WRAPPINGS_PER_TEXT + 1);
    std::vector<const Glyph*> first_glyphs;
    std::vector<std::vector<f32>> first_positions;
    for (s64 frame = 0; frame < 3; frame += 1) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        open_frame(800, 600, 1.0);
        ELEMENT({.width = grow(1)}) {
            for (f32 width : widths) text_in_column(width, content);
        }
        layout();
        for (s64 i = 0; i < s64(widths.size()); i += 1) {
            SCOPED_TRACE(testing::Message() << "width " << i);
            const Node& text = node(2 + 2 * i);
            std::vector<f32> positions;
            for (const Glyph& g : glyphs_of(text).array) positions.insert(positions.end(), {g.position.x, g.position.y});
            s64 words_per_line = i + 1, lines = (6 + words_per_line - 1) / words_per_line;
            EXPECT_NEAR(text.size.y, f32(lines) * line_height() * f(), 0.01);
            if (frame == 0) {
                first_glyphs.push_back(glyphs_of(text).array.data);
                first_positions.push_back(positions);
                continue;
            }
            EXPECT_EQ(positions, first_positions[size_t(i)]);
            bool kept = i > 0;
            EXPECT_EQ(glyphs_of(text).array.allocated == 0, kept) << "lent from the cache, or the frame's own";
            if (kept) {
                EXPECT_EQ(glyphs_of(text).array.data, first_glyphs[size_t(i)]);
            }
        }
    }
}
