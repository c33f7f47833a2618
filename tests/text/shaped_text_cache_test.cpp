// The shaped-text cache hands out exactly what shaping afresh returns, keys on everything that
// changes the result, and stays within its two generations however many texts pass through it.
#include <cstring>

#include "tessary/text/shaping_context.h"
#include "text/text_fixture.h"

using namespace tessary;

namespace {

struct Shaped_Text_Cache_Test : Text_Test {
    Shaped_Text_Cache& cache() { return tessary->shaping_context->cache; }
    bool cached(const char* text, Text_Wrapping wrapping = Text_Wrapping::WORD) {
        return find_shaped_text(&cache(), &font, wrapping, String(text)).found;
    }
};

template <typename T>
void expect_same_array(const Array<T>& a, const Array<T>& b) {
    ASSERT_EQ(a.count, b.count);
    EXPECT_EQ(a.allocated, b.allocated) << "grown the same way";
    EXPECT_EQ(a.allocator, b.allocator);
    if (a.count > 0) {
        EXPECT_EQ(memcmp(a.data, b.data, size_t(a.count) * sizeof(T)), 0);
    }
}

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
                // Layout moves the glyphs of the record it was given; the cache must not see that.
                for (Glyph& g : first.array) g.position.x += 1000;
                Glyphs hit = shape_text(&font, wrapping, String(text));
                expect_same(hit, fresh);
                EXPECT_TRUE(hit.array.count == 0 || hit.array.data != first.array.data) << "a copy of its own";
            }
        }
    }
}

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
    ASSERT_EQ(first.array.count, 2);
    EXPECT_EQ(first.array[1].utf8.encoded_length, 3) << "U+FFFD";
    EXPECT_TRUE(cached("a\xC3"));
    expect_same(first, second);
}

TEST_F(Shaped_Text_Cache_Test, StaysBoundedAndKeepsWhatIsShownEveryRound) {
    set_weight(&font, 600);
    char text[64];
    for (s64 round = 0; round < 6; round += 1) {
        // A frame: a steady label and a burst of texts never seen again.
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
