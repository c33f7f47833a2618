#include <gtest/gtest.h>

#include "tessary/text/glyph_atlas.h"

using namespace tessary;

TEST(GlyphAtlas, ShelfPackerLeavesOneTexelGapsAndOpensRows) {
    Glyph_Atlas atlas = {};
    Atlas_Placement a = glyph_atlas_place(&atlas, 7, 10);
    Atlas_Placement b = glyph_atlas_place(&atlas, 10, 12);
    EXPECT_TRUE(a.placed && b.placed);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(b.x, 8);
    EXPECT_EQ(b.y, 0);

    atlas.cursor_x = 1000;  // 1000 + 23 + 1 = 1024 still fits the row
    Atlas_Placement fits = glyph_atlas_place(&atlas, 23, 5);
    EXPECT_EQ(fits.x, 1000);
    EXPECT_EQ(fits.y, 0);
    atlas.cursor_x = 1000;  // 1000 + 24 + 1 = 1025 opens a row below the tallest glyph
    Atlas_Placement next_row = glyph_atlas_place(&atlas, 24, 5);
    EXPECT_EQ(next_row.x, 0);
    EXPECT_EQ(next_row.y, 13) << "previous row top 0 + tallest 12 + gap 1";
    EXPECT_EQ(atlas.row_height, 5);
}

TEST(GlyphAtlas, AFullAtlasRefusesTallGlyphsButTakesShorterOnes) {
    Glyph_Atlas atlas = {};
    atlas.cursor_y = 1000;
    Atlas_Placement tall = glyph_atlas_place(&atlas, 10, 30);
    EXPECT_FALSE(tall.placed);
    EXPECT_EQ(tall.x, 0);
    EXPECT_EQ(tall.y, 0);
    Atlas_Placement short_one = glyph_atlas_place(&atlas, 10, 20);
    EXPECT_TRUE(short_one.placed);
    EXPECT_EQ(short_one.y, 1000);
}

TEST(GlyphAtlas, KeysPackFontGlyphSizeAndWeight) {
    Font font = {};
    font.key = 3;
    EXPECT_EQ(glyph_atlas_key(&font, 0x12345, 16, 600), 0x0003234500100258ull);
}

TEST(GlyphAtlas, TableGrowsByDoublingAndFindsEveryEntry) {
    Glyph_Atlas atlas = {};
    EXPECT_EQ(glyph_atlas_find(&atlas, 1), nullptr);
    for (u64 key = 0; key < 1000; key += 1) {
        Glyph_Atlas_Entry entry = {};
        entry.size = {f32(key), 1};
        glyph_atlas_insert(&atlas, key << 32, entry);
        if (key == 0) {
            EXPECT_EQ(atlas.table.capacity, 32);
        }
    }
    EXPECT_EQ(atlas.table.count, 1000);
    EXPECT_EQ(atlas.table.capacity, 2048) << "stays below 70 % load";
    for (u64 key = 0; key < 1000; key += 1) {
        Glyph_Atlas_Entry* entry = glyph_atlas_find(&atlas, key << 32);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->size.x, f32(key));
    }
    EXPECT_EQ(glyph_atlas_find(&atlas, 5000ull << 32), nullptr);
    release(atlas.table.keys, atlas.table.allocator);
    release(atlas.table.entries, atlas.table.allocator);
    release(atlas.table.filled, atlas.table.allocator);
}
