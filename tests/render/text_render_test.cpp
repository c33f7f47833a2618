#include <gtest/gtest.h>

#include <cmath>

#include "support/offscreen_gl.h"
#include "support/ui_context.h"
#include "tessary/layout/layout.h"
#include "tessary/render/renderer.h"
#include "tessary/text/font_data.h"
#include "tessary/text/glyph_atlas.h"

using namespace tessary;
using namespace tessary::testing_support;

// One context with the font for the whole run: fonts stay open for the life of the program.
struct Text_UI {
    Test_UI ui{200, 100};
    Font font = create_font(compiled_in_font());
    Text_UI() {
        init_font(&font);
        ui.tessary.base_style.font = &font;
    }
};

static Text_UI& text_ui(f64 scale = 1.0) {
    static Text_UI* shared = new Text_UI;
    current_tessary = &shared->ui.tessary;
    shared->ui.window.scale = scale;
    shared->ui.window.width = s32(200 * scale);
    shared->ui.window.height = s32(100 * scale);
    return *shared;
}

static Draw_List text_frame(String content, f32 font_size) {
    begin_frame();
    ELEMENT({.padding = all(10)}) { text(content, {.font_size = font_size}); }
    layout();
    return build_draw_list();
}

TEST(TextDrawList, GlyphsFollowTheirElementAndASpaceHasAZeroSizeQuad) {
    Text_UI& t = text_ui();
    Draw_List list = text_frame("ab c", 16);
    ASSERT_EQ(list.instances.count, 2 + 4);
    EXPECT_EQ(list.instances[0].kind, Draw_Instance_Kind::NODE);
    EXPECT_EQ(list.instances[1].kind, Draw_Instance_Kind::NODE) << "the text element's own box";
    for (s64 i = 2; i < 6; i += 1) EXPECT_EQ(list.instances[i].kind, Draw_Instance_Kind::GLYPH);
    EXPECT_EQ(list.instances[4].size.x, 0) << "the space";
    EXPECT_GT(list.instances[2].size.x, 0);
    const Node& text_node = t.ui.tessary.node_tree[1];
    u64 space = glyph_atlas_key(&t.font, u32(text_node.glyphs.array[2].index), 16, 600);
    ASSERT_NE(glyph_atlas_find(&t.ui.tessary.glyph_atlas, space), nullptr) << "an empty bitmap still gets its entry";
    end_frame();

    s64 entries = t.ui.tessary.glyph_atlas.table.count;
    Draw_List again = text_frame("ab c", 16);
    EXPECT_EQ(again.uploads.count, 0) << "the second frame only looks glyphs up";
    EXPECT_EQ(t.ui.tessary.glyph_atlas.table.count, entries);
    end_frame();
}

TEST(TextDrawList, AFullAtlasLogsDrawsNothingAndTriesAgainNextFrame) {
    Text_UI& t = text_ui();
    Glyph_Atlas saved = t.ui.tessary.glyph_atlas;
    t.ui.tessary.glyph_atlas.cursor_y = 1020;
    testing::internal::CaptureStderr();
    Draw_List list = text_frame("W", 40);
    std::string logged = testing::internal::GetCapturedStderr();
    const Node& text_node = t.ui.tessary.node_tree[1];
    s32 index = text_node.glyphs.array[0].index;
    EXPECT_EQ(logged, "the atlas is full, glyph index " + std::to_string(index) + " will not be rendered\n");
    ASSERT_EQ(list.instances.count, 3);
    EXPECT_EQ(list.instances[2].kind, Draw_Instance_Kind::GLYPH);
    EXPECT_EQ(list.instances[2].size.x, 0);
    EXPECT_EQ(list.instances[2].uv_max.x, 0);
    EXPECT_EQ(glyph_atlas_find(&t.ui.tessary.glyph_atlas, glyph_atlas_key(&t.font, u32(index), 40, 600)), nullptr);
    end_frame();

    t.ui.tessary.glyph_atlas.cursor_y = saved.cursor_y;
    t.ui.tessary.glyph_atlas.cursor_x = saved.cursor_x;
    t.ui.tessary.glyph_atlas.row_height = saved.row_height;
    Draw_List retried = text_frame("W", 40);
    EXPECT_GT(retried.instances[2].size.x, 0);
    EXPECT_EQ(retried.uploads.count, 1);
    end_frame();
}

TEST(TextDrawList, AtScaleTwoGlyphsAreRasterisedAtTwiceTheSizeOnWholeDevicePixels) {
    Text_UI& t = text_ui(2.0);
    Draw_List list = text_frame("Ag", 16);
    const Node& text_node = t.ui.tessary.node_tree[1];
    u64 key32 = glyph_atlas_key(&t.font, u32(text_node.glyphs.array[0].index), 32, 600);
    EXPECT_NE(glyph_atlas_find(&t.ui.tessary.glyph_atlas, key32), nullptr);
    for (s64 i = 2; i < list.instances.count; i += 1) {
        const Draw_Instance& glyph = list.instances[i];
        EXPECT_EQ(glyph.position.x * 2, std::floor(glyph.position.x * 2)) << "whole device pixels";
        EXPECT_EQ(glyph.position.y * 2, std::floor(glyph.position.y * 2));
        EXPECT_EQ(glyph.size.x * 2, std::floor(glyph.size.x * 2));
    }
    end_frame();
    text_ui(1.0);
}

TEST(TextPixels, CoverageWhereTheGlyphsAreAndNothingElsewhere) {
    Text_UI& t = text_ui();
    ensure_gl_context();
    init_renderer(&t.ui.tessary);
    Offscreen_Target target = make_offscreen_target(200, 100);
    Draw_List list = text_frame("HI", 32);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    draw_instances(list, 200, 100, 1.0f, {0, 0, 0, 1});
    end_frame();
    Pixels p = read_back(target);

    // The glyph quads bound every lit pixel; inside them, the stems of H and I light up.
    s64 lit_inside = 0, lit_outside = 0;
    for (s32 y = 0; y < 100; y += 1) {
        for (s32 x = 0; x < 200; x += 1) {
            bool inside = false;
            for (s64 i = 2; i < list.instances.count; i += 1) {
                const Draw_Instance& g = list.instances[i];
                inside |= x >= g.position.x && x < g.position.x + g.size.x && y >= g.position.y &&
                          y < g.position.y + g.size.y;
            }
            bool lit = p.at(x, y)[0] > 8;
            (inside ? lit_inside : lit_outside) += lit;
        }
    }
    EXPECT_GT(lit_inside, 100) << "two capitals at 32 pixels";
    EXPECT_EQ(lit_outside, 0);
    const Draw_Instance& h = list.instances[2];
    s32 stem_x = s32(h.position.x + 1), middle_y = s32(h.position.y + h.size.y / 2);
    EXPECT_GT(p.at(stem_x + 1, middle_y)[0], 128) << "the left stem of the H";
}

static s64 draw_calls = 0;
static void (*real_draw)(GLenum, GLint, GLsizei, GLsizei) = nullptr;
static void counting_draw(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
    draw_calls += 1;
    real_draw(mode, first, count, instances);
}

// A long list in a scroll area: the rows outside it add no instance, the glyphs that stick out
// of its edge are cut per pixel, and the frame is still one draw call.
TEST(TextPixels, AScrollAreaOfManyRowsDrawsItsVisibleRowsCutAtItsEdgesInOneDrawCall) {
    Text_UI& t = text_ui();
    ensure_gl_context();
    init_renderer(&t.ui.tessary);
    Offscreen_Target target = make_offscreen_target(200, 100);
    begin_frame();
    ELEMENT({.overflow = Overflow::SCROLL_Y, .width = fixed(60), .height = fixed(50), .direction = Direction::VERTICAL},
            "list") {
        set_scroll_offset({0, 5});
        for (s64 i = 0; i < 10000; i += 1) {
            ELEMENT({.background = color(rgb(0, 0, 90)), .height = fixed(10)}, format("row-%", i)) {
                text("WWWWWWWWWW", {.font_size = 10, .text_wrapping = Text_Wrapping::NONE});
            }
        }
    }
    layout();
    Draw_List list = build_draw_list();
    ASSERT_EQ(list.clips.count, 1);
    s64 rows = 0, glyphs_past_edge = 0;
    for (const Draw_Instance& instance : list.instances) {
        if (instance.kind == Draw_Instance_Kind::NODE && instance.color.z > 0) rows += 1;
        if (instance.kind == Draw_Instance_Kind::GLYPH && instance.position.x + instance.size.x > 60) glyphs_past_edge += 1;
        if (&instance != &list.instances[0]) {
            EXPECT_EQ(instance.clip, 1);
        }
    }
    EXPECT_EQ(rows, 6) << "rows 0 to 5 touch the area from y -5 to 55";
    EXPECT_GT(glyphs_past_edge, 0) << "the text is wider than the area";

    real_draw = gl.glDrawArraysInstanced;
    gl.glDrawArraysInstanced = counting_draw;
    draw_calls = 0;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    draw_instances(list, 200, 100, 1.0f, {0, 0, 0, 1});
    gl.glDrawArraysInstanced = real_draw;
    end_frame();
    EXPECT_EQ(draw_calls, 1);

    Pixels p = read_back(target);
    s64 lit_inside = 0, lit_outside = 0;
    for (s32 y = 0; y < 100; y += 1) {
        for (s32 x = 0; x < 200; x += 1) {
            bool lit = p.at(x, y)[0] > 8 || p.at(x, y)[2] > 8;
            (x < 60 && y < 50 ? lit_inside : lit_outside) += lit;
        }
    }
    EXPECT_GT(lit_inside, 1000);
    EXPECT_EQ(lit_outside, 0) << "neither rows nor glyphs outside the area";
}
