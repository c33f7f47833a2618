/*
 * Opens fonts held in memory for rasterising with FreeType and for shaping with HarfBuzz, and
 * converts font sizes and units. `create_font` only records the bytes. `init_font` opens the
 * FreeType face on a library shared through `current_tessary` (created on first use, along with
 * the shaping context), gives the font a key from a counter, and builds an unhinted HarfBuzz font
 * over the same bytes. `set_weight` and `set_font_size` then change that face, and the remaining
 * functions read its metrics or derive scales. Both libraries read the bytes in place, so the
 * memory must outlive the font.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include <hb.h>

#include <cmath>

#include "tessary/core/tessary.h"
#include "tessary/text/freetype_memory.h"
#include "tessary/text/shaping_context.h"

namespace tessary {

// The weight axis tag, which `set_weight` compares with each variation axis's tag.
static constexpr FT_ULong WGHT_TAG = 0x77676874;

Font create_font(String memory) {
    Font font;
    font.memory = memory;
    return font;
}

// A library of its own lets a font be probed without a Tessary. FT_Done_FreeType also frees a face
// opened on it, and if opening fails, `&&` stops before the face is read.
bool can_open_font(String memory) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    bool opens = FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(memory.data), FT_Long(memory.count), 0,
                                    &face) == 0 &&
                 face->charmap && face->charmap->encoding == FT_ENCODING_UNICODE;
    FT_Done_FreeType(library);
    return opens;
}

// With the scale set to units per em, HarfBuzz positions and advances come out in font units.
hb_font_t* create_unhinted_font(hb_face_t* face) {
    hb_font_t* font = hb_font_create(face);
    s32 units_per_em = s32(hb_face_get_upem(face));
    hb_font_set_scale(font, units_per_em, units_per_em);
    return font;
}

void init_font(Font* font) {
    Tessary* t = current_tessary;
    if (!t->freetype_library) t->freetype_library = create_freetype_library(t->persistent_allocator);
    if (!t->shaping_context) t->shaping_context = create_shaping_context();

    FT_Error error = FT_New_Memory_Face(t->freetype_library, reinterpret_cast<const FT_Byte*>(font->memory.data),
                                        FT_Long(font->memory.count), 0, &font->raster_face);
    // A face that did not open has no Unicode charmap either.
    ASSERT(error == 0 && font->raster_face->charmap && font->raster_face->charmap->encoding == FT_ENCODING_UNICODE);

    // Each `init_font` call takes the next counter value, so no two initialised fonts share a key.
    font->key = t->font_counter;
    t->font_counter += 1;

    // HarfBuzz reads the same bytes in place; the blob is never written to.
    hb_blob_t* blob = hb_blob_create(font->memory.data, unsigned(font->memory.count), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* face = hb_face_create(blob, 0);
    font->shaping_font = create_unhinted_font(face);
    // The HarfBuzz font holds its own references, so the face and blob can be released here.
    hb_face_destroy(face);
    hb_blob_destroy(blob);
}

void set_weight(Font* font, u16 weight) {
    // The face keeps the coordinates last set, and reading the axes costs an allocation.
    if (font->weight == weight || font->without_weight_axis) return;
    FT_Library library = current_tessary->freetype_library;
    FT_MM_Var* variation = nullptr;
    FT_Error error = FT_Get_MM_Var(font->raster_face, &variation);
    // A font without variation data is remembered, so later calls return at once. Other errors are
    // not remembered and are retried on the next call.
    if (error == FT_Err_Invalid_Argument) {
        log_error("cannot set weight - font does not support multiple masters. this is most likely not a variable "
                  "font, doing nothing.");
        font->without_weight_axis = true;
        return;
    }
    if (error) {
        log_error("cannot set weight - reading the font's variation axes failed with error %", error);
        return;
    }

    FT_UInt axis_count = variation->num_axis;
    Allocator allocator = current_allocator();
    FT_Fixed* coordinates = allocate_zeroed<FT_Fixed>(axis_count, allocator);
    // Read first so that the other axes (optical size) keep their values.
    FT_Get_Var_Design_Coordinates(font->raster_face, axis_count, coordinates);
    for (FT_UInt i = 0; i < axis_count; i += 1) {
        const FT_Var_Axis& axis = variation->axis[i];
        if (axis.tag != WGHT_TAG) continue;
        // Design coordinates are 16.16 fixed point: weight 700 becomes 700 × 65536, clamped to the
        // axis's range. Only the first weight axis is set, and `weight` is recorded even if the
        // font has no weight axis.
        FT_Fixed value = FT_Fixed(weight) * 65536;
        if (value < axis.minimum) value = axis.minimum;
        if (value > axis.maximum) value = axis.maximum;
        coordinates[i] = value;
        break;
    }
    FT_Set_Var_Design_Coordinates(font->raster_face, axis_count, coordinates);
    font->weight = weight;
    release(coordinates, allocator);
    FT_Done_MM_Var(library, variation);
}

void set_font_size(Font* font, u32 size) {
    // At 72 dots per inch a point is a pixel, so the char size is the pixel size in 26.6.
    FT_Set_Char_Size(font->raster_face, 0, FT_F26Dot6(size), 72, 72);
}

u16 font_units_per_em(const Font* font) { return font->raster_face->units_per_EM; }

// A size of 16 with 2048 units per em gives 16 / 2048 = 0.0078125 logical pixels per font unit.
f64 logical_per_font_unit(const Font* font, f32 font_size) {
    ASSERT(font_size >= 0 && font_size <= MAX_FONT_SIZE, "font size % is outside 0 to %", font_size, MAX_FONT_SIZE);
    return f64(font_size) / f64(font_units_per_em(font));
}

// The size is in 26.6 fixed point: 16 × 1.5 × 64 = 1536, rounded to {1536, 1}. Beyond
// MAX_RASTER_SIZE it is clamped, and the second value is the factor still to be applied on top of
// the clamped size.
Raster_Size raster_size(f32 font_size, f64 scale) {
    f64 exact = f64(font_size) * scale * 64;
    constexpr f64 largest = f64(MAX_RASTER_SIZE) * 64;
    if (exact > largest) return {u32(largest), exact / largest};
    return {u32(std::floor(exact + 0.5)), 1};
}

// The face's bounding box, in font units, as left, bottom, right, top.
Vector4 font_bounding_box(const Font* font) {
    const FT_BBox& box = font->raster_face->bbox;
    return {f32(box.xMin), f32(box.yMin), f32(box.xMax), f32(box.yMax)};
}

}  // namespace tessary
