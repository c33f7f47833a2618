#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "tessary/text/glyph_atlas.h"

using namespace tessary;

namespace {

struct Atlas_Test : testing::Test {
    Glyph_Atlas atlas = {};
    ~Atlas_Test() override {
        release(atlas.table.keys, atlas.table.allocator);
        release(atlas.table.entries, atlas.table.allocator);
        release(atlas.table.filled, atlas.table.allocator);
    }

    // Places a glyph of the given size and enters it under `key`, as the renderer does.
    Atlas_Placement add(u64 key, s32 width, s32 height) {
        Atlas_Placement placement = glyph_atlas_place(&atlas, width, height);
        if (placement.placed) {
            glyph_atlas_insert(&atlas, key, {{0, 0}, {f32(width), f32(height)}, placement.x, placement.y, width, height});
        }
        return placement;
    }

    s32 page_of(Atlas_Placement p) { return p.y / GLYPH_ATLAS_PAGE_SIDE * GLYPH_ATLAS_GRID + p.x / GLYPH_ATLAS_PAGE_SIDE; }
};

}  // namespace

// Every glyph takes a cell of its size and a one-texel gap right and below; a shelf opens below
// the tallest cell of the one before.
TEST_F(Atlas_Test, ShelvesInAPageLeaveOneTexelGaps) {
    glyph_atlas_begin_frame(&atlas);
    EXPECT_EQ(atlas.side, GLYPH_ATLAS_FIRST_SIDE);
    Atlas_Placement a = add(1, 7, 10), b = add(2, 10, 12);
    EXPECT_TRUE(a.placed && b.placed);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(b.x, 8);
    EXPECT_EQ(b.y, 0);
    Atlas_Placement fits = add(3, 256 - 19 - 1, 5);  // ends at the page's last column, gap included
    EXPECT_EQ(fits.x, 19);
    EXPECT_EQ(fits.y, 0);
    Atlas_Placement next_row = add(4, 1, 5);
    EXPECT_EQ(next_row.x, 0);
    EXPECT_EQ(next_row.y, 13) << "previous shelf top 0 + tallest 12 + gap 1";
}

TEST_F(Atlas_Test, ABitmapLargerThanAPageIsRefused) {
    glyph_atlas_begin_frame(&atlas);
    EXPECT_TRUE(add(1, 255, 255).placed) << "the page holds it with its gap";
    EXPECT_FALSE(add(2, 256, 1).placed);
    EXPECT_FALSE(add(3, 1, 256).placed);
    EXPECT_FALSE(add(4, -1, 1).placed);
}

// Sixteen frames fill the sixteen pages, one each. Then the least recently drawn page is emptied
// for a new glyph: its glyphs leave the table, every other one stays.
TEST_F(Atlas_Test, AFullAtlasEmptiesThePageLeastRecentlyDrawn) {
    std::map<s32, std::vector<u64>> keys_of_page;
    u64 key = 1;
    for (s32 frame = 0; frame < 16; frame += 1) {
        glyph_atlas_begin_frame(&atlas);
        for (s32 i = 0; i < 23 * 23; i += 1) {  // 11-texel cells: 23 × 23 to a page
            Atlas_Placement p = add(key << 20, 10, 10);
            ASSERT_TRUE(p.placed);
            keys_of_page[page_of(p)].push_back(key << 20);
            key += 1;
        }
    }
    ASSERT_EQ(keys_of_page.size(), 16u);
    for (const auto& [page, keys] : keys_of_page) ASSERT_EQ(keys.size(), 529u) << "one page per frame";
    EXPECT_EQ(atlas.table.count, 16 * 529);

    glyph_atlas_begin_frame(&atlas);
    s32 drawn_first = page_of({0, 0, true});
    ASSERT_NE(glyph_atlas_use(&atlas, keys_of_page[drawn_first][0]), nullptr);  // the oldest page, drawn again
    Atlas_Placement p = add(~0ull, 100, 100);
    ASSERT_TRUE(p.placed);
    EXPECT_EQ(atlas.side, GLYPH_ATLAS_FIRST_SIDE) << "evicted, not grown";
    s32 evicted = page_of(p);
    EXPECT_NE(evicted, drawn_first);
    EXPECT_EQ(p.x % GLYPH_ATLAS_PAGE_SIDE, 0);
    EXPECT_EQ(p.y % GLYPH_ATLAS_PAGE_SIDE, 0);
    for (const auto& [page, keys] : keys_of_page) {
        for (u64 k : keys) {
            ASSERT_EQ(glyph_atlas_find(&atlas, k) != nullptr, page != evicted) << "page " << page << " key " << k;
        }
    }
    EXPECT_EQ(atlas.table.count, 15 * 529 + 1);
    const Glyph_Atlas_Entry* added = glyph_atlas_find(&atlas, ~0ull);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->x, p.x);
}

// When every page holds a glyph of this frame nothing can go: the atlas doubles its side, up to
// the largest, and the entries keep their texels.
TEST_F(Atlas_Test, AFrameThatFillsEveryPageGrowsTheAtlasUpToItsLargestSide) {
    glyph_atlas_begin_frame(&atlas);
    u64 key = 1;
    std::vector<s32> sides;
    Atlas_Placement first = add(key++, 200, 200);
    for (Atlas_Placement p = first; p.placed; p = add(key++, 200, 200)) {
        if (sides.empty() || sides.back() != atlas.side) sides.push_back(atlas.side);
    }
    EXPECT_EQ(sides, (std::vector<s32>{1024, 2048, 4096}));
    EXPECT_EQ(atlas.table.count, GLYPH_ATLAS_PAGES) << "one 201-texel cell per page";
    const Glyph_Atlas_Entry* kept = glyph_atlas_find(&atlas, 1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->x, first.x);
    EXPECT_EQ(kept->y, first.y);

    glyph_atlas_begin_frame(&atlas);
    EXPECT_TRUE(add(key++, 200, 200).placed) << "the next frame evicts";
    EXPECT_EQ(atlas.side, GLYPH_ATLAS_MAX_SIDE);
}

TEST(GlyphAtlas, KeysPackFontGlyphSizeAndWeight) {
    Font font = {};
    font.key = 3;
    EXPECT_EQ(glyph_atlas_key(&font, 0x12345, 16 * 64, 600), 0x0003234504000258ull);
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
