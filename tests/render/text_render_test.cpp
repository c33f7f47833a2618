#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/offscreen_gl.h"
#include "support/ui_context.h"
#include "tessary/layout/layout.h"
#include "tessary/render/damage.h"
#include "tessary/render/renderer.h"
#include "tessary/text/font_data.h"
#include "tessary/text/glyph_atlas.h"

using namespace tessary;
using namespace tessary::testing_support;

static std::string text_of(Utf8_Encoding e) { return std::string(reinterpret_cast<const char*>(e.encoded), size_t(e.encoded_length)); }

static size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count += 1;
    return count;
}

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
    u64 space = glyph_atlas_key(&t.font, u32(glyphs_of(text_node).array[2].index), 16 * 64, 600);
    ASSERT_NE(glyph_atlas_find(&t.ui.tessary.glyph_atlas, space), nullptr) << "an empty bitmap still gets its entry";
    end_frame();

    s64 entries = t.ui.tessary.glyph_atlas.table.count;
    Draw_List again = text_frame("ab c", 16);
    EXPECT_EQ(again.uploads.count, 0) << "the second frame only looks glyphs up";
    EXPECT_EQ(t.ui.tessary.glyph_atlas.table.count, entries);
    end_frame();
}

TEST(TextDrawList, AtScaleTwoGlyphsAreRasterisedAtTwiceTheSizeOnWholeDevicePixels) {
    Text_UI& t = text_ui(2.0);
    Draw_List list = text_frame("Ag", 16);
    const Node& text_node = t.ui.tessary.node_tree[1];
    u64 key32 = glyph_atlas_key(&t.font, u32(glyphs_of(text_node).array[0].index), 32 * 64, 600);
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
        if (instance.kind == Draw_Instance_Kind::NODE && instance.color.b > 0) rows += 1;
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

// A partial redraw: overlapping damaged rectangles are drawn by one call, show what a full
// redraw shows inside them, and leave every other pixel of the buffer as it was.
TEST(TextPixels, DamagedRectanglesAreRedrawnByOneCallAndNothingElseIsTouched) {
    Text_UI& t = text_ui();
    ensure_gl_context();
    init_renderer(&t.ui.tessary);
    Offscreen_Target target = make_offscreen_target(200, 100);
    begin_frame();
    ELEMENT({.background = color(rgb(30, 60, 90)), .border_radius = 12, .width = fixed(150), .height = fixed(80),
             .padding = all(10)}) {
        text("Wide awake", {.color = rgb(250, 240, 200), .font_size = 20});
    }
    layout();
    Draw_List list = build_draw_list();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    draw_instances(list, 200, 100, 1.0f, {0, 0, 0, 1});
    Pixels full = read_back(target);

    gl.glClearColor(1, 0, 1, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    Damage_Rectangle rectangles[] = {{5, 5, 60, 40}, {40, 20, 100, 30}, {150, 70, 50, 30}};
    real_draw = gl.glDrawArraysInstanced;
    gl.glDrawArraysInstanced = counting_draw;
    draw_calls = 0;
    draw_instances(list, 200, 100, 1.0f, {0, 0, 0, 1}, {3, rectangles});
    gl.glDrawArraysInstanced = real_draw;
    end_frame();
    EXPECT_EQ(draw_calls, 1);

    Pixels partial = read_back(target);
    s64 wrong_inside = 0, touched_outside = 0;
    for (s32 y = 0; y < 100; y += 1) {
        for (s32 x = 0; x < 200; x += 1) {
            bool inside = false;
            for (const Damage_Rectangle& r : rectangles) {
                inside |= x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
            }
            const u8* p = partial.at(x, y);
            if (inside) {
                wrong_inside += memcmp(p, full.at(x, y), 4) != 0;
            } else {
                touched_outside += !(p[0] == 255 && p[1] == 0 && p[2] == 255);
            }
        }
    }
    EXPECT_EQ(wrong_inside, 0) << "the overlap of two rectangles is drawn once, as in a full redraw";
    EXPECT_EQ(touched_outside, 0);
}

TEST(TextDrawList, GlyphsWhollyOutsideTheWindowAreNeitherLookedUpNorRasterised) {
    Text_UI& t = text_ui();
    struct Case {
        f32 x, y;
        bool drawn;
    } cases[] = {{20, 20, true}, {195, 20, true}, {260, 20, false}, {-200, 20, false}, {20, 150, false}, {20, -90, false}};
    f32 font_size = 37;  // one size per case, none that another test draws
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text at " << c.x << ", " << c.y);
        font_size += 1;
        begin_frame();
        text("Mq", {.font_size = font_size});
        layout();
        t.ui.tessary.node_tree[0].position = {c.x, c.y};
        Draw_List list = build_draw_list();
        const Node& text_node = t.ui.tessary.node_tree[0];
        u64 key = glyph_atlas_key(&t.font, u32(glyphs_of(text_node).array[0].index), u16(font_size * 64), 600);
        EXPECT_EQ(glyph_atlas_find(&t.ui.tessary.glyph_atlas, key) != nullptr, c.drawn);
        EXPECT_EQ(list.instances[1].size.x > 0, c.drawn);
        end_frame();
    }
}

// Far above the largest raster size (40 logical pixels at scale 16 are 640 device pixels) the
// glyphs come from the largest size, stretched to their place: as large, never rasterised larger.
TEST(TextDrawList, LargeTextIsDrawnFromGlyphsOfTheLargestRasterSize) {
    Text_UI& t = text_ui(16);
    Draw_List list = text_frame("H", 40);
    const Node& text_node = t.ui.tessary.node_tree[1];
    u32 index = u32(glyphs_of(text_node).array[0].index);
    const Glyph_Atlas_Entry* entry =
        glyph_atlas_find(&t.ui.tessary.glyph_atlas, glyph_atlas_key(&t.font, index, MAX_RASTER_SIZE * 64, 600));
    ASSERT_NE(entry, nullptr);
    EXPECT_LT(entry->size.y, MAX_RASTER_SIZE);
    ASSERT_EQ(list.uploads.count, 1);
    EXPECT_EQ(list.uploads[0].rows, entry->rows + 1) << "the bitmap of the largest size, and its gap";
    const Draw_Instance& glyph = list.instances[2];
    f32 stretch = 40 * 16 / f32(MAX_RASTER_SIZE);
    EXPECT_FLOAT_EQ(glyph.size.y, entry->size.y * stretch / 16);
    EXPECT_NEAR(glyph.size.y, 40 * 0.73f, 1.5f) << "a capital of a 40-pixel font";
    end_frame();
    text_ui(1.0);
}

// One frame of more distinct large glyphs than the largest atlas holds: the ones that find no
// room are not drawn, and that is said once, not in every frame that shows them.
TEST(TextDrawList, AFrameOfMoreGlyphsThanTheLargestAtlasHoldsSaysSoOnce) {
    Text_UI& t = text_ui();
    std::string many;
    for (u32 c = 0xC0; c < 0x250; c += 1) many += text_of(encode_utf8(c));  // Latin-1, Latin Extended-A and B
    for (u32 c = 0x400; c < 0x500; c += 1) many += text_of(encode_utf8(c));  // Cyrillic
    for (u32 c = 0x391; c < 0x3CA; c += 1) many += text_of(encode_utf8(c));  // Greek
    t.ui.window.width = t.ui.window.height = 16384;
    auto frame = [&](const std::string& content) {
        begin_frame();
        ELEMENT({.width = fixed(16000), .direction = Direction::VERTICAL}) {
            text(String(s64(content.size()), content.data()), {.font_size = 180, .text_wrapping = Text_Wrapping::CHARACTER});
        }
        layout();
        Draw_List list = build_draw_list();
        s64 drawn = 0;
        for (const Draw_Instance& instance : list.instances) drawn += instance.kind == Draw_Instance_Kind::GLYPH && instance.size.x > 0;
        end_frame();
        return drawn;
    };
    testing::internal::CaptureStderr();
    s64 drawn = frame(many);
    s64 drawn_again = frame(many);
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(t.ui.tessary.glyph_atlas.side, GLYPH_ATLAS_MAX_SIDE);
    EXPECT_GT(drawn, GLYPH_ATLAS_PAGES / 2);
    EXPECT_LT(drawn, s64(glyphs_of(t.ui.tessary.node_tree[1]).array.count));
    EXPECT_GT(drawn_again, GLYPH_ATLAS_PAGES / 2);
    EXPECT_EQ(count_of(logged, "the glyph atlas is full of this frame's glyphs"), 1u) << logged;

    testing::internal::CaptureStderr();
    EXPECT_EQ(frame("Ж and Ω"), 5) << "a frame that fits draws every glyph but the spaces";
    frame(many);
    EXPECT_EQ(count_of(testing::internal::GetCapturedStderr(), "the glyph atlas is full"), 1u) << "said again after a frame that fitted";
    t.ui.window.width = 200;
    t.ui.window.height = 100;
}

namespace {

// A context of its own: its own font, atlas and renderer.
Text_UI* fresh_text_ui() {
    ensure_gl_context();
    // Kept for the run, like every font, in storage that outlives the leak check at exit.
    static Text_UI* kept[8];
    static s64 count = 0;
    EXPECT_LT(count, 8);
    Push_Allocator heap(heap_allocator());  // the context's long-lived memory, as in the program
    Text_UI* t = kept[count++ % 8] = new Text_UI;
    init_renderer(&t->ui.tessary);
    return t;
}

// One frame of `build` in `t`'s context on a window of `width` × `height` logical pixels,
// drawn and read back.
template <typename Build>
Pixels draw_frame(Text_UI* t, f64 scale, s32 width, s32 height, Build&& build) {
    current_tessary = &t->ui.tessary;
    Push_Allocator frame_memory(flat_pool_allocator(&t->ui.frame_pool));
    t->ui.window.scale = scale;
    t->ui.window.width = s32(width * scale + 0.5);
    t->ui.window.height = s32(height * scale + 0.5);
    Offscreen_Target target = make_offscreen_target(t->ui.window.width, t->ui.window.height);
    begin_frame();
    build();
    layout();
    Draw_List list = build_draw_list();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    draw_instances(list, t->ui.window.width, t->ui.window.height, f32(scale), {0, 0, 0, 1});
    end_frame();
    Pixels pixels = read_back(target);
    gl.glDeleteFramebuffers(1, &target.fbo);
    gl.glDeleteTextures(1, &target.texture);
    flat_pool_reset(&t->ui.frame_pool, false);
    return pixels;
}

// Runs of rows with ink, from the top: each a mark or a letter.
struct Band {
    s32 top, bottom;  // inclusive
};
std::vector<Band> ink_bands(const Pixels& p) {
    std::vector<Band> bands;
    for (s32 y = 0; y < p.height; y += 1) {
        bool ink = false;
        for (s32 x = 0; x < p.width; x += 1) ink |= p.at(x, y)[0] > 96;
        if (!ink) continue;
        if (!bands.empty() && bands.back().bottom == y - 1) {
            bands.back().bottom = y;
        } else {
            bands.push_back({y, y});
        }
    }
    return bands;
}

}  // namespace

// An accent written as a combining mark sits where the precomposed letter has it: above the
// capital, clear of it; marks stack upwards above a letter and downwards below it.
TEST(TextPixels, CombiningMarksSitWhereTheirPrecomposedFormsHaveThem) {
    Text_UI* t = fresh_text_ui();
    auto bands_of = [&](const char* content) {
        return ink_bands(draw_frame(t, 1.0, 120, 120, [&] {
            ELEMENT({.padding = all(20)}) { text(content, {.font_size = 48}); }
        }));
    };
    std::vector<Band> precomposed = bands_of("\u00D3");  // Ó
    std::vector<Band> decomposed = bands_of("Q\u0301");  // Q and a combining acute: no precomposed form
    ASSERT_EQ(precomposed.size(), 2u) << "the accent, then the O";
    ASSERT_GE(decomposed.size(), 2u) << "the accent clear of the Q";
    EXPECT_NEAR(decomposed[0].top, precomposed[0].top, 1) << "the accent's top";
    EXPECT_NEAR(decomposed[0].bottom, precomposed[0].bottom, 1) << "the accent's foot";
    EXPECT_NEAR(decomposed[1].top, precomposed[1].top, 1) << "the letter's top: the same cap height";

    std::vector<Band> x = bands_of("x");
    ASSERT_EQ(x.size(), 1u);
    std::vector<Band> stacked = bands_of("x\u0302\u0301");  // circumflex, then acute over it
    ASSERT_EQ(stacked.size(), 3u);
    EXPECT_LT(stacked[0].bottom, stacked[1].top) << "the acute above the circumflex";
    EXPECT_LT(stacked[1].bottom, x[0].top) << "the circumflex above the x";
    EXPECT_EQ(stacked[2].top, x[0].top);
    std::vector<Band> around = bands_of("x\u0301\u0323");  // acute above, dot below
    ASSERT_EQ(around.size(), 3u);
    EXPECT_LT(around[0].bottom, x[0].top) << "the acute above the x";
    EXPECT_EQ(around[1].top, x[0].top);
    EXPECT_GT(around[2].top, x[0].bottom) << "the dot below the x";
}

// The window goes through scales from 1 to 3 with text of six sizes, so pages are emptied and
// filled again many times, then a frame needs more pages than the first atlas has and it grows.
// That last frame must look exactly as it does from an atlas that never saw anything else:
// every glyph drawn, none from a stale region or an old texture.
TEST(TextPixels, AfterManyScalesAndSizesEveryGlyphIsDrawnAsFromAFreshAtlas) {
    const f32 sizes[] = {12, 14, 16, 20, 28, 40};
    auto page = [&](f32 large) {
        ELEMENT({.padding = all(4), .direction = Direction::VERTICAL}) {
            for (f32 size : sizes) text("The quick brown fox jumps over the lazy dog, 0123456789!", {.font_size = size});
            if (large > 0) text("ABCDEFGHIJKLMNOPQRSTUVWXYZ&@", {.font_size = large, .text_wrapping = Text_Wrapping::NONE});
        }
    };
    Text_UI* walked = fresh_text_ui();
    Glyph_Atlas& atlas = walked->ui.tessary.glyph_atlas;
    s64 entries_made = 0;
    for (s64 step = 120; step <= 360; step += 8) {
        draw_frame(walked, f64(step) / 120, 40, 40, [&] { page(0); });
        entries_made += atlas.table.count;
    }
    EXPECT_EQ(atlas.side, GLYPH_ATLAS_FIRST_SIDE) << "each frame alone fits the first atlas";
    EXPECT_LT(atlas.table.count, entries_made / 4) << "pages were emptied on the way";

    const f64 scale = 2;
    Pixels after_walk = draw_frame(walked, scale, 1100, 460, [&] { page(90); });
    EXPECT_GT(atlas.side, GLYPH_ATLAS_FIRST_SIDE) << "the large line needs more pages than the first atlas has";
    Pixels fresh = draw_frame(fresh_text_ui(), scale, 1100, 460, [&] { page(90); });

    s64 differing = 0, lit = 0;
    for (size_t i = 0; i < fresh.rgba.size(); i += 4) {
        differing += memcmp(&fresh.rgba[i], &after_walk.rgba[i], 4) != 0;
        lit += fresh.rgba[i] > 96;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(lit, 100000) << "the frame shows its text";
}

namespace {

// A text drawn again takes its glyphs' places in the atlas from what it kept when it was last
// drawn, unless the atlas has emptied a page since: each glyph drawn must point at the texels
// the atlas holds for it now, also after its own page was emptied, and also for glyphs that
// were outside the window the first time.
TEST(TextDrawList, ATextDrawnAgainPointsAtItsGlyphsWhereTheAtlasHoldsThemNow) {
    Text_UI* t = fresh_text_ui();
    current_tessary = &t->ui.tessary;
    t->ui.window.scale = 1;
    t->ui.window.width = 4000;
    t->ui.window.height = 400;
    const char* kept = "Mq wbx kept";
    // The kept text at `x` (none for NaN) and `filler` at `size`; the kept text's glyphs checked.
    auto frame = [&](f32 x, const char* filler, f32 size) {
        Push_Allocator frame_memory(flat_pool_allocator(&t->ui.frame_pool));
        begin_frame();
        text(kept, {.font_size = 20, .text_wrapping = Text_Wrapping::NONE});
        text(filler, {.font_size = size, .text_wrapping = Text_Wrapping::NONE});
        layout();
        Node& text_node = t->ui.tessary.node_tree[0];
        text_node.position = {x == x ? x : -1000, 10};
        t->ui.tessary.node_tree[1].position = {0, 100};
        Draw_List list = build_draw_list();
        s64 drawn = 0;
        for (s64 g = 0; g < glyphs_of(text_node).array.count; g += 1) {
            const Draw_Instance& glyph = list.instances[1 + g];
            if (glyph.size.x == 0) continue;
            drawn += 1;
            u64 key = glyph_atlas_key(&t->font, u32(glyphs_of(text_node).array[g].index), 20 * 64, 600);
            const Glyph_Atlas_Entry* entry = glyph_atlas_find(&t->ui.tessary.glyph_atlas, key);
            if (!entry) {
                ADD_FAILURE() << "glyph " << g << " is drawn from a place the atlas no longer holds for it";
                continue;
            }
            EXPECT_EQ(glyph.texels[0], entry->x) << "glyph " << g;
            EXPECT_EQ(glyph.texels[1], entry->y) << "glyph " << g;
            EXPECT_EQ(glyph.texels[3], entry->y + entry->rows) << "glyph " << g;
        }
        end_frame();
        flat_pool_reset(&t->ui.frame_pool, false);
        return drawn;
    };
    s64 all = frame(10, "", 30);
    EXPECT_GE(all, 9);
    for (int round = 0; round < 2; round += 1) {
        SCOPED_TRACE(round == 0 ? "first drawn partly outside" : "drawn again after its page was emptied");
        if (round == 0) {
            EXPECT_LT(frame(3960, "", 30), all) << "the text's end lies outside the window";
        }
        // Frames without the text, of other glyphs at other sizes, until its page is emptied.
        u64 first = glyph_atlas_key(&t->font, u32(glyphs_of(t->ui.tessary.node_tree[0]).array[0].index), 20 * 64, 600);
        for (f32 size = 60; size < 160 && glyph_atlas_find(&t->ui.tessary.glyph_atlas, first); size += 1) {
            frame(NaN, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789&@", size);
        }
        ASSERT_EQ(glyph_atlas_find(&t->ui.tessary.glyph_atlas, first), nullptr) << "the text's page was never emptied";
        EXPECT_EQ(frame(10, "", 30), all);
        EXPECT_EQ(frame(10, "", 30), all) << "and again from what it kept";
    }
}

}  // namespace
