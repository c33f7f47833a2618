// The shaped-text cache lends exactly what shaping afresh returns, keys on everything that
// changes the result, keeps what it lent for the frame, and stays within its two generations
// however many texts pass through it.
#include <cstring>

#include "tessary/text/shaping_context.h"
#include "text/text_fixture.h"

using namespace tessary;

namespace {

// The fixture reaches the cache through the context its Text_Test base set up, so each test starts
// with the cache of a fresh context. cached() asks the cache with the fixture's font as it stands,
// so its answer depends on the weight that the last set_weight call left on that font.
struct Shaped_Text_Cache_Test : Text_Test {
    Shaped_Text_Cache& cache() { return tessary->shaping_context->cache; }
    bool cached(const char* text, Text_Wrapping wrapping = Text_Wrapping::WORD) {
        return find_shaped_text(&cache(), &font, wrapping, String(text)).found;
    }
};

// Arrays compare first by count and then byte for byte, so two floats that compare equal but
// differ in their bits, such as 0 and -0, still count as different. memcmp is skipped when the
// count is 0, because data need not point anywhere then.
template <typename T>
void expect_same_array(const Array<T>& a, const Array<T>& b) {
    ASSERT_EQ(a.count, b.count);
    if (a.count > 0) {
        EXPECT_EQ(memcmp(a.data, b.data, size_t(a.count) * sizeof(T)), 0);
    }
}

// Every measured field takes part, but neither allocated nor allocator does. A lent hit reports
// allocated 0, while a record shaped afresh owns its arrays, and the two must still compare equal.
void expect_same(const Glyphs& a, const Glyphs& b) {
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.length, b.length);
    expect_same_array(a.array, b.array);
    expect_same_array(a.pre_break_indices, b.pre_break_indices);
    EXPECT_EQ(a.ascent, b.ascent);
    EXPECT_EQ(a.line_height, b.line_height);
    EXPECT_EQ(a.min_size.x, b.min_size.x);
    EXPECT_EQ(a.min_size.y, b.min_size.y);
    EXPECT_EQ(a.max_size.x, b.max_size.x);
    EXPECT_EQ(a.max_size.y, b.max_size.y);
}

}  // namespace

// The order of steps matters for each weight, wrapping and text. The reference is shaped outside
// the cache and the cache must miss. The first shape_text fills the cache and returns an array the
// caller owns, and that array is then moved so any sharing with the cache would show. The next two
// calls must hit, equal the reference and lend the very same data.
TEST_F(Shaped_Text_Cache_Test, AHitIsExactlyWhatShapingAfreshReturns) {
    const char* texts[] = {"", "tasks", "AV To", "a\nb\n", "é€𝄞 office", "0123456789 abcdefghij klmnopqrstuvwxyz"};
    for (u16 weight : {u16(600), u16(100), u16(900)}) {
        set_weight(&font, weight);
        for (Text_Wrapping wrapping : {Text_Wrapping::WORD, Text_Wrapping::CHARACTER, Text_Wrapping::NONE}) {
            for (const char* text : texts) {
                SCOPED_TRACE(testing::Message() << '"' << text << "\" weight " << weight << " wrapping " << int(wrapping));
                Glyphs fresh = shape_text_afresh(&font, wrapping, String(text)).glyphs;
                EXPECT_FALSE(cached(text, wrapping));
                Glyphs first = shape_text(&font, wrapping, String(text));
                ASSERT_TRUE(cached(text, wrapping));
                EXPECT_GE(first.array.allocated, first.array.count) << "shaped afresh: the caller's own";
                // The caller may move the glyphs of a record it owns; the cache must not see that.
                for (Glyph& g : first.array) g.position.x += 1000;
                Glyphs hit = shape_text(&font, wrapping, String(text));
                expect_same(hit, fresh);
                EXPECT_EQ(hit.array.allocated, 0) << "lent, not copied";
                EXPECT_EQ(hit.pre_break_indices.allocated, 0);
                Glyphs again = shape_text(&font, wrapping, String(text));
                EXPECT_EQ(again.array.data, hit.array.data) << "the same glyphs lent again";
                // Lent arrays come with an allocator that makes releasing them harmless.
                release(hit.array.data, hit.array.allocator);
            }
        }
    }
}

// The weight passed to shape_text is part of the key, not the font's current weight. The miss
// shapes at 700 and leaves the font at 700. The hit, made after the font is set to 400, returns
// the 700 record without touching the font. The last line checks that record against shaping
// afresh at 700.
TEST_F(Shaped_Text_Cache_Test, AHitAtAnotherWeightNeedsNoAppliedWeight) {
    set_weight(&font, 600);
    Glyphs fresh = shape_text(&font, 700, Text_Wrapping::WORD, String("bold tasks"));
    EXPECT_EQ(font.weight, 700) << "shaped afresh at its weight";
    set_weight(&font, 400);
    Glyphs hit = shape_text(&font, 700, Text_Wrapping::WORD, String("bold tasks"));
    EXPECT_EQ(font.weight, 400) << "a hit leaves the font as it was";
    expect_same(hit, fresh);
    set_weight(&font, 700);
    expect_same(shape_text_afresh(&font, Text_Wrapping::WORD, String("bold tasks")).glyphs, fresh);
}

// The entry for "ab cd" at weight 600 with WORD wrapping is looked up with one thing changed at a
// time, and each lookup must miss. The weight is put back to 600 before the font is changed, so
// only the font differs in the last lookup.
TEST_F(Shaped_Text_Cache_Test, EverythingThatChangesTheResultIsPartOfTheKey) {
    set_weight(&font, 600);
    shape_text(&font, Text_Wrapping::WORD, String("ab cd"));
    EXPECT_TRUE(cached("ab cd"));
    EXPECT_FALSE(cached("ab c")) << "a prefix";
    EXPECT_FALSE(cached("ab cde")) << "a longer text";
    EXPECT_FALSE(cached("ab cd", Text_Wrapping::NONE)) << "another wrapping";
    set_weight(&font, 700);
    EXPECT_FALSE(cached("ab cd")) << "another weight";
    set_weight(&font, 600);

    // Fonts stay open for the life of the process, as in the program.
    static Font other = create_font(compiled_in_font());
    // The static outlives this test, so init_font runs only while its raster face is still unset,
    // the first time any test reaches this line.
    if (!other.raster_face) init_font(&other);
    set_weight(&other, 600);
    EXPECT_FALSE(find_shaped_text(&cache(), &other, Text_Wrapping::WORD, String("ab cd")).found) << "another font";
}

TEST_F(Shaped_Text_Cache_Test, TextCutInsideACharacterIsCachedWithItsReplacementGlyph) {
    // The task list's byte limit can cut a character; its stray byte shows as U+FFFD, quietly.
    testing::internal::CaptureStderr();
    Glyphs first = shape_text(&font, Text_Wrapping::WORD, String("a\xC3"));
    Glyphs second = shape_text(&font, Text_Wrapping::WORD, String("a\xC3"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The lone trailing byte yields one glyph after "a", and that glyph records the three-byte
    // encoding of U+FFFD rather than the byte itself. The second call must hit, which shows the
    // replacement is part of the cached record too.
    ASSERT_EQ(first.array.count, 2);
    EXPECT_EQ(first.array[1].utf8.encoded_length, 3) << "U+FFFD";
    EXPECT_TRUE(cached("a\xC3"));
    expect_same(first, second);
}

// Each round shapes SHAPED_TEXT_ENTRIES / 2 texts that are never seen again, so six rounds pass
// three generations' worth of texts through the cache. The steady label is shaped first in every
// frame and must stay. Each generation must keep within its entry count and its pool bytes, and
// round 0's first text must be gone by the end.
TEST_F(Shaped_Text_Cache_Test, StaysBoundedAndKeepsWhatIsShownEveryRound) {
    set_weight(&font, 600);
    char text[64];
    for (s64 round = 0; round < 6; round += 1) {
        // A frame: a steady label and a burst of texts never seen again.
        tessary->frame += 1;
        shape_text(&font, Text_Wrapping::WORD, String("steady label"));
        for (s64 i = 0; i < SHAPED_TEXT_ENTRIES / 2; i += 1) {
            snprintf(text, sizeof text, "passing text %lld of round %lld", static_cast<long long>(i),
                     static_cast<long long>(round));
            shape_text(&font, Text_Wrapping::WORD, String(text));
        }
        EXPECT_TRUE(cached("steady label")) << round;
        for (const Shaped_Text_Generation& generation : cache().generations) {
            EXPECT_LE(generation.count, SHAPED_TEXT_ENTRIES);
            EXPECT_LE(flat_pool_used(&generation.pool), SHAPED_TEXT_GENERATION_BYTES);
        }
    }
    EXPECT_FALSE(cached("passing text 0 of round 0")) << "dropped with its generation";
}

// The label is cached, then lent in a new frame. The burst after it would on its own push out
// three generations within that same frame, yet the lent array must still equal the reference.
// Only after the frame advances do 2 × SHAPED_TEXT_ENTRIES new texts drop the label.
TEST_F(Shaped_Text_Cache_Test, WhatAFrameWasLentStaysUntilTheNextFrame) {
    set_weight(&font, 600);
    Glyphs fresh = shape_text_afresh(&font, Text_Wrapping::WORD, String("lent label")).glyphs;
    shape_text(&font, Text_Wrapping::WORD, String("lent label"));
    tessary->frame += 1;
    Glyphs lent = shape_text(&font, Text_Wrapping::WORD, String("lent label"));
    ASSERT_EQ(lent.array.allocated, 0);
    // Three generations' worth of texts in the same frame: none may drop what was lent.
    char text[64];
    for (s64 i = 0; i < 3 * SHAPED_TEXT_ENTRIES; i += 1) {
        snprintf(text, sizeof text, "burst text %lld", static_cast<long long>(i));
        Glyphs g = shape_text(&font, Text_Wrapping::WORD, String(text));
        ASSERT_GT(g.array.count, 0);
    }
    expect_same(lent, fresh);
    for (const Shaped_Text_Generation& generation : cache().generations) {
        EXPECT_LE(generation.count, SHAPED_TEXT_ENTRIES);
    }
    // The next frame drops as before.
    tessary->frame += 1;
    for (s64 i = 0; i < 2 * SHAPED_TEXT_ENTRIES; i += 1) {
        snprintf(text, sizeof text, "next frame's text %lld", static_cast<long long>(i));
        shape_text(&font, Text_Wrapping::WORD, String(text));
    }
    EXPECT_FALSE(cached("lent label"));
}
