/*
 * Shapes texts with the fixture's compiled-in font and checks the results against that font's own
 * FreeType metrics. The checks cover which characters become glyphs, where lines break, the
 * smallest and largest sizes in font units, where glyphs sit, kerning, the weight instance, the
 * replacement of bytes that are not UTF-8, and the allocator the arrays come from. Expected widths
 * come from width(), which shapes the same text without wrapping, so the cases hold for whatever
 * the font measures. The last two tests check encode_utf8 and decode_utf8 on their own.
 */
#include <ft2build.h>
#include FT_FREETYPE_H

#include "text/text_fixture.h"

using namespace tessary;

namespace {

struct Shaping_Test : Text_Test {
    // The height is in font units, taken straight from the FreeType face. Every shaped text's
    // line_height must equal it, and every height in the cases is a multiple of it.
    f32 line_height() { return f32(font.raster_face->height); }
    Glyphs shape(const char* text, Text_Wrapping wrapping = Text_Wrapping::WORD) {
        return shape_text(&font, wrapping, String(text));
    }
    // The width of a text shaped alone, without wrapping.
    f32 width(const char* text) { return shape(text, Text_Wrapping::NONE).max_size.x; }
};

// Rebuilds the text from the UTF-8 bytes each glyph records. A newline yields no glyph, so "a\nb"
// comes back as "ab".
std::string characters(const Glyphs& glyphs) {
    std::string result;
    for (const Glyph& g : glyphs.array) result.append(reinterpret_cast<const char*>(g.utf8.encoded), size_t(g.utf8.encoded_length));
    return result;
}

// Each index counts the glyphs before a line break. "wide\nx" gives {4}, and "a\n\n" gives {1, 1}:
// two breaks after the same glyph.
std::vector<s64> breaks(const Glyphs& glyphs) { return {glyphs.pre_break_indices.begin(), glyphs.pre_break_indices.end()}; }

}  // namespace

// min_size and max_size bound each axis on its own: the narrowest width with the fewest lines, and
// the widest width with the most lines. For "abcd" with CHARACTER wrapping, the narrowest width is
// the widest single letter and the tallest height is 4 × L, one line per letter. With NONE
// wrapping both sizes are the same single line, and empty text is still one line high.
TEST_F(Shaping_Test, MeasuresLinesAndBreaks) {
    f32 L = line_height();
    ASSERT_GT(L, 0);
    struct Case {
        const char* text;
        Text_Wrapping wrapping;
        std::string characters;
        std::vector<s64> breaks;
        f32 min_x, min_y, max_x, max_y;
    } cases[] = {
        {"", Text_Wrapping::WORD, "", {}, 0, L, 0, L},
        {"", Text_Wrapping::CHARACTER, "", {}, 0, L, 0, L},
        {"a\nb", Text_Wrapping::WORD, "ab", {1}, std::max(width("a"), width("b")), 2 * L,
         std::max(width("a"), width("b")), 2 * L},
        {"a\n", Text_Wrapping::WORD, "a", {1}, width("a"), 2 * L, width("a"), 2 * L},
        {"a\n\n", Text_Wrapping::NONE, "a", {1, 1}, width("a"), 3 * L, width("a"), 3 * L},
        {"ab cd", Text_Wrapping::WORD, "ab cd", {}, std::max(width("ab"), width("cd")), L, width("ab cd"), L},
        {"abcd", Text_Wrapping::CHARACTER, "abcd", {}, std::max({width("a"), width("b"), width("c"), width("d")}),
         L, width("abcd"), 4 * L},
        {"ab cd", Text_Wrapping::NONE, "ab cd", {}, width("ab cd"), L, width("ab cd"), L},
        {"ab\tcd", Text_Wrapping::WORD, "ab\tcd", {}, width("ab\tcd"), L, width("ab\tcd"), L},
        {"ab\u00A0cd", Text_Wrapping::WORD, "ab\u00A0cd", {}, width("ab\u00A0cd"), L, width("ab\u00A0cd"), L},
        // Every space is a break opportunity, so three spaces wrap to three lines at most.
        {"a b c d", Text_Wrapping::WORD, "a b c d", {}, std::max({width("a"), width("b"), width("c"), width("d")}),
         L, width("a b c d"), 3 * L},
        {"wide\nx", Text_Wrapping::NONE, "widex", {4}, width("wide"), 2 * L, width("wide"), 2 * L},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" wrapping " << int(c.wrapping));
        Glyphs g = shape(c.text, c.wrapping);
        EXPECT_EQ(characters(g), c.characters);
        EXPECT_EQ(breaks(g), c.breaks);
        EXPECT_EQ(g.min_size.x, c.min_x);
        EXPECT_EQ(g.min_size.y, c.min_y);
        EXPECT_EQ(g.max_size.x, c.max_x);
        EXPECT_EQ(g.max_size.y, c.max_y);
        EXPECT_EQ(g.line_height, L);
        EXPECT_EQ(g.ascent, f32(font.raster_face->ascender));
        EXPECT_EQ(g.hash, 0u);
        EXPECT_EQ(g.length, 0);
    }
}

// The first glyph sits at its own offset, and the second sits after the first's advance plus its
// own offset. After the newline, x starts over and y moves down one line height. Comparing the
// glyph index with FreeType's index of the first byte works here only because every character is
// ASCII.
TEST_F(Shaping_Test, GlyphsArePlacedOnTheirLines) {
    f32 L = line_height();
    Glyphs g = shape("ab\nc");
    ASSERT_EQ(g.array.count, 3);
    EXPECT_EQ(g.array[0].position.x, g.array[0].offset.x);
    EXPECT_EQ(g.array[0].position.y, 0);
    EXPECT_EQ(g.array[1].position.x, g.array[0].advance.x + g.array[1].offset.x);
    EXPECT_EQ(g.array[2].position.x, g.array[2].offset.x);
    EXPECT_EQ(g.array[2].position.y, L);
    for (const Glyph& glyph : g.array) {
        EXPECT_EQ(glyph.index, s32(FT_Get_Char_Index(font.raster_face, glyph.utf8.encoded[0])));
        EXPECT_GT(glyph.advance.x, 0);
        EXPECT_EQ(glyph.advance.y, 0);
        EXPECT_EQ(glyph.advance.x, f32(s32(glyph.advance.x))) << "whole font units";
    }
}

// Shaped together, each pair is narrower than its two letters shaped apart. The second glyph's
// position still follows the first advance plus its own offset, so the kerning is carried in the
// advance.
TEST_F(Shaping_Test, KerningChangesTheAdvanceOfAPair) {
    for (const char* pair : {"AV", "To", "Ty"}) {
        Glyphs g = shape(pair);
        ASSERT_EQ(g.array.count, 2);
        char first[2] = {pair[0], 0}, second[2] = {pair[1], 0};
        EXPECT_LT(g.max_size.x, width(first) + width(second)) << pair;
        EXPECT_EQ(g.array[1].position.x, g.array[0].advance.x + g.array[1].offset.x);
    }
}

// The width before any set_weight call must match weight 400. A weight used before must give the
// same width again. A weight of 50, below the axis, must shape like 100.
TEST_F(Shaping_Test, TheWeightSelectsTheInstance) {
    const char* text = "Heavy weight";
    f32 regular = width(text);
    set_weight(&font, 100);
    f32 thin = width(text);
    set_weight(&font, 900);
    f32 black = width(text);
    set_weight(&font, 400);
    f32 default_weight = width(text);
    EXPECT_GT(black, thin);
    EXPECT_EQ(default_weight, regular) << "400 is the default instance of the weight axis";
    set_weight(&font, 100);
    EXPECT_EQ(width(text), thin) << "an instance used before shapes the same again";
    set_weight(&font, 50);
    EXPECT_EQ(width(text), thin) << "shaping clamps into the axis as the raster face does";
}

TEST_F(Shaping_Test, MultiByteCharactersAreRecordedWhole) {
    // The three characters take two, three and four bytes. Each glyph must hold its whole sequence
    // and mark it valid.
    Glyphs g = shape("é€𝄞");
    EXPECT_EQ(characters(g), "é€𝄞");
    for (const Glyph& glyph : g.array) EXPECT_EQ(glyph.utf8.valid, 1);
}

// Text cut inside a character (the task list keeps 40 bytes) is shown, not logged every frame:
// each byte that starts no character is the replacement character the shaper drew for it.
TEST_F(Shaping_Test, UndecodableBytesBecomeReplacementCharacters) {
    testing::internal::CaptureStderr();
    // The literal is split so that \xFF does not take b as one more hex digit. The single byte
    // 0xFF gives one replacement. The two bytes of the cut character at the end give two, one per
    // byte, and nothing is written to stderr.
    Glyphs g = shape("a\xFF" "b\xE2\x82");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(characters(g), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(g.array[1].position.x, g.array[0].advance.x + g.array[1].offset.x);
    EXPECT_GT(g.array[1].advance.x, 0) << "the replacement takes room";
}

TEST_F(Shaping_Test, ArraysComeFromTheCurrentAllocatorAndDouble) {
    // Push_Allocator makes the pool current for shaping, and both arrays must report its
    // allocator. The text has ten glyphs and nine breaks, one per newline, and both arrays end up
    // with room for 16.
    Flat_Pool pool;
    ASSERT_TRUE(flat_pool_reserve(&pool, 1 << 20));
    Push_Allocator scope(flat_pool_allocator(&pool));
    Glyphs g = shape("0123456789\n\n\n\n\n\n\n\n\n");
    EXPECT_EQ(g.array.allocator, flat_pool_allocator(&pool));
    EXPECT_EQ(g.pre_break_indices.allocator, flat_pool_allocator(&pool));
    EXPECT_EQ(g.array.allocated, 16);
    EXPECT_EQ(g.pre_break_indices.allocated, 16);
    EXPECT_EQ(g.pre_break_indices.count, 9);
}

// Surrogates and values past 0x10FFFF encode to no bytes, with valid set to 0. Each valid value
// must decode from its own bytes at offset 0 to the same code point and the same length.
TEST(Utf8, EncodesScalarValuesOnly) {
    struct Case {
        u32 code_point;
        std::string bytes;
        s32 valid;
    } cases[] = {
        {0x41, "A", 1},          {0x0A, "\n", 1},        {0xE9, "\xC3\xA9", 1},
        {0x7FF, "\xDF\xBF", 1},  {0x20AC, "\xE2\x82\xAC", 1}, {0xFFFF, "\xEF\xBF\xBF", 1},
        {0x1D11E, "\xF0\x9D\x84\x9E", 1}, {0x10FFFF, "\xF4\x8F\xBF\xBF", 1},
        {0xD800, "", 0},         {0x110000, "", 0},
    };
    for (const Case& c : cases) {
        Utf8_Encoding e = encode_utf8(c.code_point);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.encoded), size_t(e.encoded_length)), c.bytes) << c.code_point;
        EXPECT_EQ(e.valid, c.valid) << c.code_point;
        if (c.valid) {
            Utf8_Decoding d = decode_utf8(String(s64(c.bytes.size()), c.bytes.data()), 0);
            EXPECT_EQ(d.code_point, c.code_point);
            EXPECT_EQ(d.length, e.encoded_length);
        }
    }
}

// Each input breaks a UTF-8 rule. decode_utf8 reports every such failure as length 0, which is
// also what it reports for an offset at the end of the string.
TEST(Utf8, RejectsWhatIsNotUtf8) {
    for (const char* bad : {"\x80", "\xFF", "\xC3", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                            "\xE2\x82", "\xC3\x41"}) {
        EXPECT_EQ(decode_utf8(String(bad), 0).length, 0) << testing::PrintToString(bad);
    }
    EXPECT_EQ(decode_utf8(String("ab"), 2).length, 0) << "past the end";
}
