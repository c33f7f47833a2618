#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "tessary/core/tessary.h"
#include "tessary/text/shaping_context.h"

namespace tessary {

static hb_font_t* instance_for_weight(Shaping_Context* context, Font* font) {
    if (font->weight == 65535) return font->shaping_font;
    for (const Weight_Instance& known : context->instances) {
        if (known.font == font->shaping_font && known.weight == font->weight) return known.instance;
    }
    hb_font_t* instance = create_unhinted_font(hb_font_get_face(font->shaping_font));
    hb_variation_t weight = {HB_TAG('w', 'g', 'h', 't'), f32(font->weight)};
    hb_font_set_variations(instance, &weight, 1);
    array_add(&context->instances, {font->shaping_font, font->weight, instance});
    return instance;
}

// The script of the first character that has one of its own; punctuation, digits and
// combining marks belong to whatever surrounds them.
static hb_script_t guess_script(hb_buffer_t* buffer) {
    hb_unicode_funcs_t* unicode = hb_buffer_get_unicode_funcs(buffer);
    u32 count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    for (u32 i = 0; i < count; i += 1) {
        hb_script_t script = hb_unicode_script(unicode, infos[i].codepoint);
        if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN) return script;
    }
    return HB_SCRIPT_COMMON;
}

Shaping_Result shape_text_afresh(Font* font, Text_Wrapping text_wrapping, String text) {
    ASSERT(text.count <= 0x7FFFFFFF, "text of % bytes is too long to shape", text.count);
    Shaping_Context* context = current_tessary->shaping_context;
    hb_buffer_t* buffer = context->buffer;

    hb_buffer_clear_contents(buffer);
    hb_buffer_set_flags(buffer, hb_buffer_flags_t(HB_BUFFER_FLAG_BOT | HB_BUFFER_FLAG_EOT));
    // Marks keep clusters of their own, so that every glyph names the character it came from.
    hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_add_utf8(buffer, text.data, int(text.count), 0, int(text.count));
    hb_buffer_set_direction(buffer, HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, guess_script(buffer));
    hb_shape(instance_for_weight(context, font), buffer, nullptr, 0);

    u32 count = 0;
    hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);

    FT_Face face = font->raster_face;
    f32 line_height = f32(face->height);
    Glyphs glyphs = {};
    bool complete = true;
    Vector2 pen = {0, 0};
    f32 narrowest = 0, widest = 0, wrapped_height = 0, word = 0;

    for (u32 i = 0; i < count; i += 1) {
        u32 cluster = infos[i].cluster;
        Utf8_Decoding source = decode_utf8(text, cluster);
        // A byte that starts no character (text cut inside one) was shaped as the replacement
        // character; every frame that shows such text would otherwise log it again.
        if (source.length == 0 && cluster < u64(text.count)) source = {0xFFFD, 1};
        if (source.length == 0) {
            log_error("Could not get original codeopint for glyph with user id %", cluster);
            complete = false;
            continue;
        }
        Utf8_Encoding utf8 = encode_utf8(source.code_point);
        // The shaper's y grows upwards, the pen's downwards: a mark raised over a capital would
        // otherwise sink into it.
        Vector2 advance = {f32(positions[i].x_advance), -f32(positions[i].y_advance)};
        Vector2 offset = {f32(positions[i].x_offset), -f32(positions[i].y_offset)};

        bool newline = utf8.encoded_length >= 1 && utf8.encoded[0] == 0x0A;
        f32 width_added;
        if (newline) {
            array_add(&glyphs.pre_break_indices, glyphs.array.count);
            width_added = -pen.x;
            pen.x = 0;
            pen.y += advance.y + line_height;
        } else {
            Glyph glyph = {s32(u16(infos[i].codepoint)), utf8, {pen.x + offset.x, pen.y + offset.y}, advance, offset,
                           s32(cluster)};
            array_add(&glyphs.array, glyph);
            width_added = advance.x;
            pen.x += advance.x;
            pen.y += advance.y;
        }

        switch (text_wrapping) {
            case Text_Wrapping::NONE:
                if (pen.x > narrowest) narrowest = pen.x;
                break;
            case Text_Wrapping::CHARACTER:
                if (width_added > narrowest) narrowest = width_added;
                wrapped_height += line_height;
                break;
            case Text_Wrapping::WORD:
                if (newline || utf8.encoded[0] == 0x20) {
                    wrapped_height += line_height;
                    word = 0;
                } else {
                    word += width_added;
                    if (word > narrowest) narrowest = word;
                }
                break;
            case Text_Wrapping::UNSET: break;
        }
        if (pen.x > widest) widest = pen.x;
    }

    glyphs.ascent = f32(face->ascender);
    glyphs.line_height = line_height;
    f32 unwrapped_height = pen.y + line_height;
    glyphs.min_size = {narrowest, unwrapped_height};
    glyphs.max_size = {widest, unwrapped_height > wrapped_height ? unwrapped_height : wrapped_height};
    return {glyphs, complete};
}

Glyphs shape_text(Font* font, u16 weight, Text_Wrapping text_wrapping, String text) {
    Shaped_Text_Cache* cache = &current_tessary->shaping_context->cache;
    Cached_Glyphs cached = find_shaped_text(cache, font, weight, text_wrapping, text);
    if (cached.found) return cached.glyphs;
    // The face's metrics are read at the weight shaped with.
    set_weight(font, weight);
    Shaping_Result shaped = shape_text_afresh(font, text_wrapping, text);
    // A text that lost glyphs is shaped again each time, so that the loss is reported each time.
    if (shaped.complete) remember_shaped_text(cache, font, weight, text_wrapping, text, shaped.glyphs);
    return shaped.glyphs;
}

Glyphs shape_text(Font* font, Text_Wrapping text_wrapping, String text) {
    return shape_text(font, font->weight, text_wrapping, text);
}

}  // namespace tessary
