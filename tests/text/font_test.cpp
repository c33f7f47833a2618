/*
 * Tests font creation, face opening, size conversion and variable-weight handling, mostly on the
 * Text_Test fixture's font and context. design_axes reads the current design coordinates back
 * through FreeType's multiple-masters API, so tests can check what set_weight actually applied
 * rather than only what the Font records.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H

#include <cstdio>

#include "text/text_fixture.h"

using namespace tessary;

namespace {

// Values are in design units; an axis the font lacks stays 0.
struct Axes {
    f32 weight = 0;
    f32 optical_size = 0;
};

Axes design_axes(Font* font) {
    FT_MM_Var* variation = nullptr;
    EXPECT_EQ(FT_Get_MM_Var(font->raster_face, &variation), 0);
    // Room for eight axes. FreeType gives 16.16 fixed point, so 700 × 65536 divided by 65536 is
    // 700.
    FT_Fixed coordinates[8] = {};
    FT_Get_Var_Design_Coordinates(font->raster_face, variation->num_axis, coordinates);
    Axes axes;
    for (FT_UInt i = 0; i < variation->num_axis; i += 1) {
        // Only these two tags fill the fields; any other axis is ignored.
        if (variation->axis[i].tag == 0x77676874) axes.weight = f32(coordinates[i]) / 65536;
        if (variation->axis[i].tag == 0x6F70737A) axes.optical_size = f32(coordinates[i]) / 65536;
    }
    FT_Done_MM_Var(current_tessary->freetype_library, variation);
    return axes;
}

}  // namespace

TEST_F(Text_Test, CreatedFontHasNoFacesAndNoWeight) {
    Font fresh = create_font(compiled_in_font());
    // create_font points at the given bytes without copying them and opens no face.
    EXPECT_EQ(fresh.memory.data, compiled_in_font().data);
    EXPECT_EQ(fresh.raster_face, nullptr);
    EXPECT_EQ(fresh.shaping_font, nullptr);
    EXPECT_EQ(fresh.key, 0);
    EXPECT_EQ(fresh.weight, 65535);
}

TEST_F(Text_Test, InitOpensBothFacesOverTheSameBytes) {
    ASSERT_NE(font.raster_face, nullptr);
    ASSERT_NE(font.shaping_font, nullptr);
    EXPECT_NE(tessary->freetype_library, nullptr);
    EXPECT_NE(tessary->shaping_context, nullptr);
    EXPECT_EQ(font.raster_face->charmap->encoding, FT_ENCODING_UNICODE);
    EXPECT_EQ(font_units_per_em(&font), 2048);
    EXPECT_EQ(font.weight, 65535);
}

TEST_F(Text_Test, FontsGetKeysInTheOrderTheyAreOpened) {
    EXPECT_EQ(font.key, 0);
    // Keys follow the context's font counter: the fixture font has 0, this one gets 1 and the
    // counter becomes 2.
    static Font second;  // never closed, like every font
    second = create_font(compiled_in_font());
    FT_Library library = tessary->freetype_library;
    init_font(&second);
    EXPECT_EQ(second.key, 1);
    EXPECT_EQ(tessary->font_counter, 2);
    EXPECT_EQ(tessary->freetype_library, library) << "the library is made once per context";
}

TEST_F(Text_Test, LogicalPixelsPerFontUnitFollowTheFontSizeAlone) {
    // 16 / 2048 = 0.0078125 is exact in binary, so exact equality holds.
    EXPECT_EQ(logical_per_font_unit(&font, 16), 0.0078125);
    EXPECT_EQ(logical_per_font_unit(&font, 17.5f), 17.5 / 2048);
    EXPECT_EQ(logical_per_font_unit(&font, 0), 0);
}

TEST_F(Text_Test, FontSizesOutsideTheRangeStop) {
    // EXPECT_DEATH runs each call in a child process and matches the abort message.
    for (f32 size : {-1.0f, MAX_FONT_SIZE + 1, NaN}) {
        EXPECT_DEATH(logical_per_font_unit(&font, size), "Assertion failed: font size .* is outside 0 to 65535")
            << size;
    }
}

// In 64ths of a pixel: the exact size rounded, up to the largest raster size, beyond which the
// glyphs are stretched by what is left.
TEST(RasterSize, IsTheExactPixelSizeUpToTheLargest) {
    struct Case {
        f32 font_size;
        f64 scale;
        u32 size;
        f64 stretch;
    } cases[] = {
        {16, 1, 16 * 64, 1},        {14, 1.25, 1120, 1},   {15, 1.5, 1440, 1},  {14, 151 / 120.0, 1127, 1},
        {0, 2, 0, 1},               {192, 1, 192 * 64, 1}, {96, 4, 192 * 64, 2}, {40000, 16, 192 * 64, 40000 * 16 / 192.0},
    };
    for (const Case& c : cases) {
        Raster_Size r = raster_size(c.font_size, c.scale);
        EXPECT_EQ(r.size, c.size) << c.font_size << " at " << c.scale;
        EXPECT_DOUBLE_EQ(r.stretch, c.stretch) << c.font_size << " at " << c.scale;
    }
}

TEST_F(Text_Test, SetFontSizeTakesSixtyFourthsOfAPixel) {
    set_font_size(&font, 20 * 64);
    EXPECT_EQ(font.raster_face->size->metrics.x_ppem, 20);
    EXPECT_EQ(font.raster_face->size->metrics.y_ppem, 20);
    // 1120 × 65536 / 2048 = 35840 exactly, so integer arithmetic matches FreeType's 16.16 scale.
    set_font_size(&font, 1120);  // 17.5 pixels
    EXPECT_EQ(font.raster_face->size->metrics.x_scale, 1120 * 65536 / 2048);
    EXPECT_EQ(font.raster_face->size->metrics.y_scale, 1120 * 65536 / 2048);
}

TEST_F(Text_Test, WeightIsClampedIntoTheAxisButRecordedAsAsked) {
    struct Case {
        u16 weight;
        f32 design;
    } cases[] = {{50, 100}, {100, 100}, {600, 600}, {900, 900}, {1000, 900}};
    for (const Case& c : cases) {
        set_weight(&font, c.weight);
        EXPECT_EQ(design_axes(&font).weight, c.design) << c.weight;
        EXPECT_EQ(font.weight, c.weight);
    }
}

TEST_F(Text_Test, WeightKeepsTheOtherAxes) {
    EXPECT_EQ(design_axes(&font).optical_size, 14);
    // Before the coordinates are written directly, the assertions confirm two axes with the
    // optical-size tag first.
    FT_Fixed coordinates[2] = {20 * 65536, 400 * 65536};  // opsz, wght in the font's axis order
    FT_MM_Var* variation = nullptr;
    ASSERT_EQ(FT_Get_MM_Var(font.raster_face, &variation), 0);
    ASSERT_EQ(variation->num_axis, 2u);
    ASSERT_EQ(variation->axis[0].tag, 0x6F70737Au);
    FT_Done_MM_Var(tessary->freetype_library, variation);
    FT_Set_Var_Design_Coordinates(font.raster_face, 2, coordinates);

    // Only the weight coordinate may change; optical size must stay 20.
    set_weight(&font, 700);
    Axes axes = design_axes(&font);
    EXPECT_EQ(axes.optical_size, 20);
    EXPECT_EQ(axes.weight, 700);
}

// The page sets the weight for every text element in every frame; the message comes once per font.
TEST_F(Text_Test, NonVariableFontLogsOnceAndKeepsItsWeight) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    FILE* file = fopen(path, "rb");
    ASSERT_NE(file, nullptr) << path << " is missing: run scripts/setup";
    // Static so the bytes outlive the test while the fonts still point at them.
    static std::string bytes;
    char chunk[65536];
    bytes.clear();
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
    fclose(file);

    static Font plain, other_plain;
    plain = create_font(String(s64(bytes.size()), bytes.data()));
    init_font(&plain);
    other_plain = create_font(String(s64(bytes.size()), bytes.data()));
    init_font(&other_plain);
    // plain is the second font opened in this fixture's context, so its key is 1.
    EXPECT_EQ(plain.key, 1);
    testing::internal::CaptureStderr();
    set_weight(&plain, 700);
    set_weight(&plain, 400);
    // Three frames ask for two weights on plain and one on other_plain; the expected stderr holds
    // the message exactly twice, once for each font.
    for (s64 frame = 0; frame < 3; frame += 1) {
        begin_frame();
        text("bold", {.font = &plain, .font_weight = 700});
        text("regular", {.font = &plain, .font_weight = 400});
        text("another font", {.font = &other_plain, .font_weight = 500});
    }
    const char* message =
        "cannot set weight - font does not support multiple masters. this is most likely not a variable font, "
        "doing nothing.\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(message) + message) << "one line per font";
    // set_weight did nothing on this font, so the weight stays 65535.
    EXPECT_EQ(plain.weight, 65535);
    EXPECT_GT(glyphs_of(tessary->node_tree[0]).array.count, 0) << "its text is shaped all the same";
}
