/*
 * Renders UI trees through the renderer into an offscreen GL target and checks the pixels read
 * back: fills and borders, rounded corners, z order, row order, transparent boxes, nested and deep
 * clip chains, and seams at fractional scales. render sets up the renderer once per process and
 * hands its GL objects to each test's fresh Test_UI before drawing. The expected pixels use page
 * coordinates from place, with the clear colour black.
 */
#include <gtest/gtest.h>

#include "support/offscreen_gl.h"
#include "support/ui_context.h"
#include "tessary/render/renderer.h"

using namespace tessary;
using namespace tessary::testing_support;

// Renders whatever `build` puts in the tree into a fresh target and reads it back.
template <typename Build>
static Pixels render(Test_UI& ui, s32 width, s32 height, Build&& build) {
    ensure_gl_context();
    // The renderer is set up once per process; its GL object names are saved here and copied into
    // each later Test_UI's context, so every test draws with the same programs, buffers and
    // textures.
    static bool renderer_ready = false;
    static u32 program, deep_program, unclipped_program, vao, vbo, atlas, clips;
    static s32 atlas_side;
    if (!renderer_ready) {
        init_renderer(&ui.tessary);
        program = ui.tessary.shader_program;
        deep_program = ui.tessary.deep_clip_program;
        unclipped_program = ui.tessary.unclipped_program;
        vao = ui.tessary.shader_vao;
        vbo = ui.tessary.node_vbo;
        atlas = ui.tessary.glyph_atlas.texture;
        clips = ui.tessary.clip_texture;
        atlas_side = ui.tessary.glyph_atlas.texture_side;
        renderer_ready = true;
    }
    ui.tessary.shader_program = program;
    ui.tessary.deep_clip_program = deep_program;
    ui.tessary.unclipped_program = unclipped_program;
    ui.tessary.shader_vao = vao;
    ui.tessary.node_vbo = vbo;
    ui.tessary.glyph_atlas.texture = atlas;
    ui.tessary.clip_texture = clips;
    ui.tessary.glyph_atlas.texture_side = atlas_side;
    // A new target on each call, so no pixels carry over between renders.
    Offscreen_Target target = make_offscreen_target(width, height);
    begin_frame();
    build();
    Draw_List list = build_draw_list();
    // Binding the target's framebuffer first sends draw_instances' output to it.
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    // Opaque black clear colour: the expected 0, 0, 0 of every uncovered pixel.
    draw_instances(list, width, height, f32(ui.window.scale), {0, 0, 0, 1});
    end_frame();
    return read_back(target);
}

// The default tolerance of 1 allows for rounding in the blend; each channel is checked on its own,
// so a failure names which one.
static void expect_pixel(const Pixels& p, s32 x, s32 y, u8 r, u8 g, u8 b, const char* what, int tolerance = 1) {
    const u8* px = p.at(x, y);
    EXPECT_NEAR(px[0], r, tolerance) << what << " at " << x << "," << y;
    EXPECT_NEAR(px[1], g, tolerance) << what << " at " << x << "," << y;
    EXPECT_NEAR(px[2], b, tolerance) << what << " at " << x << "," << y;
}

// Sets the position of the node being built, from inside an ELEMENT body; the expected pixels
// below show these are page coordinates, not offsets from the parent: in the clip test the inner
// clip placed at 30, 30 ends left of x 52.
static void place(f32 x, f32 y) { get_node()->position = {x, y}; }

// border_width {{2, 4}, {6, 8}} gives left 2, right 4, top 6, bottom 8: the 40-wide box at 10 has
// its left border on x 10..11, right on 46..49, top on y 10..15 and bottom on 42..49, and each
// pair of checks straddles one inner edge.
TEST(Pixels, FillAndFourBordersEachWithItsWidthAndColour) {
    Test_UI ui(64, 64);
    Pixels p = render(ui, 64, 64, [] {
        ELEMENT({.background = color(rgb(200, 0, 0)),
                 .border_color = rgb(0, 0, 255),
                 .border_width = {{2, 4}, {6, 8}},
                 .width = fixed(40),
                 .height = fixed(40)}) {
            place(10, 10);
        }
    });
    expect_pixel(p, 5, 5, 0, 0, 0, "clear colour outside");
    expect_pixel(p, 30, 30, 200, 0, 0, "fill");
    expect_pixel(p, 11, 30, 0, 0, 255, "left border, 2 wide");
    expect_pixel(p, 13, 30, 200, 0, 0, "past the left border");
    expect_pixel(p, 46, 30, 0, 0, 255, "right border, 4 wide");
    expect_pixel(p, 45, 30, 200, 0, 0, "before the right border");
    expect_pixel(p, 30, 15, 0, 0, 255, "top border, 6 wide, at the top");
    expect_pixel(p, 30, 16, 200, 0, 0, "below the top border");
    expect_pixel(p, 30, 42, 0, 0, 255, "bottom border, 8 wide");
    expect_pixel(p, 30, 41, 200, 0, 0, "above the bottom border");
}

TEST(Pixels, RoundedCornersAreTransparentOutsideAndBlendedAtTheEdge) {
    Test_UI ui(64, 64);
    Pixels p = render(ui, 64, 64, [] {
        ELEMENT({.background = color(rgb(255, 255, 255)), .border_radius = 16, .width = fixed(48), .height = fixed(48)}) {
            place(8, 8);
        }
    });
    // 9, 9 lies about 21 from the corner circle's centre at 24, 24, beyond its radius of 16.
    expect_pixel(p, 9, 9, 0, 0, 0, "outside the corner circle");
    expect_pixel(p, 32, 32, 255, 255, 255, "centre");
    expect_pixel(p, 8, 32, 255, 255, 255, "straight left edge");
    // On the circle through the corner at 45°: partly covered.
    s32 edge = s32(8 + 16 - 16 * 0.7071f);
    const u8* px = p.at(edge, edge);
    EXPECT_GT(px[0], 20);
    EXPECT_LT(px[0], 235);
}

TEST(Pixels, HigherZPaintsOverLowerWhateverTheTreeOrder) {
    Test_UI ui(32, 32);
    Pixels p = render(ui, 32, 32, [] {
        // Green comes first in the tree but has z 5, red comes second with z 0; they overlap on
        // 10..20.
        ELEMENT({.background = color(rgb(0, 255, 0)), .z_index = 5, .width = fixed(20), .height = fixed(20)}) {
            place(0, 0);
        }
        ELEMENT({.background = color(rgb(255, 0, 0)), .width = fixed(20), .height = fixed(20)}) { place(10, 10); }
    });
    expect_pixel(p, 15, 15, 0, 255, 0, "the z 5 box wins the overlap");
    expect_pixel(p, 25, 25, 255, 0, 0, "the z 0 box elsewhere");
}

TEST(Pixels, RowsComeBackTopFirst) {
    Test_UI ui(16, 16);
    Pixels p = render(ui, 16, 16, [] {
        ELEMENT({.background = color(rgb(255, 255, 0)), .width = fixed(4), .height = fixed(4)}) { place(0, 0); }
    });
    // p.at(x, y) with small y is the top of the page: the 4 × 4 yellow box at 0, 0 shows at row 1,
    // not at row 14.
    expect_pixel(p, 1, 1, 255, 255, 0, "top-left corner");
    expect_pixel(p, 1, 14, 0, 0, 0, "bottom-left corner");
}

// Boxes with nothing to show are not rasterised; one that shows only its border still draws it.
TEST(Pixels, ATransparentBoxDrawsItsBorderAndLeavesItsInsideAsItWas) {
    Test_UI ui(64, 64);
    Pixels p = render(ui, 64, 64, [] {
        ELEMENT({.background = color(rgb(0, 160, 0)), .width = fixed(64), .height = fixed(64)}) {
            place(0, 0);
            // No background, only a 3-wide blue border on 10..50.
            ELEMENT({.border_color = rgb(0, 0, 255), .border_width = all(3), .width = fixed(40), .height = fixed(40)}) {
                place(10, 10);
            }
            // Border colour with alpha 0 and a 5-wide border on 52..62.
            ELEMENT({.border_color = {1, 0, 0, 0}, .border_width = all(5), .width = fixed(10), .height = fixed(10)}) {
                place(52, 52);
            }
        }
    });
    expect_pixel(p, 11, 30, 0, 0, 255, "the border of the transparent box");
    expect_pixel(p, 30, 30, 0, 160, 0, "its inside shows the box below");
    expect_pixel(p, 53, 53, 0, 160, 0, "a border without alpha shows nothing");
}

// A card clipping with rounded corners holds a box larger than itself, and inside it a clip
// that sticks out of the card: the content shows only inside both, cut by the card's corners.
TEST(Pixels, ClipsCutContentToTheirRoundedPaddingBoxesAndNest) {
    Test_UI ui(64, 64);
    Pixels p = render(ui, 64, 64, [] {
        // The card spans 8..56 with a 2-wide border, so its clip is the padding box 10..54 with
        // corner radius 14; the inner clip spans 30..50 × 30..90 and is cut to the card below y
        // 54.
        ELEMENT({.background = color(rgb(0, 0, 80)), .border_radius = 16, .border_color = rgb(0, 255, 0),
                 .border_width = all(2), .overflow = Overflow::CLIP, .width = fixed(48), .height = fixed(48)}) {
            place(8, 8);
            ELEMENT({.background = color(rgb(255, 0, 0)), .width = fixed(64), .height = fixed(64)}) { place(0, 0); }
            ELEMENT({.overflow = Overflow::CLIP, .width = fixed(20), .height = fixed(60)}) {
                place(30, 30);
                ELEMENT({.background = color(rgb(255, 255, 0)), .width = fixed(60), .height = fixed(60)}) { place(0, 0); }
            }
        }
    });
    // x 4 is inside the red box at 0..64 but left of the card.
    expect_pixel(p, 4, 32, 0, 0, 0, "the red box left of the card is cut");
    expect_pixel(p, 9, 32, 0, 255, 0, "the card's own border stays: it is not inside its clip");
    expect_pixel(p, 20, 20, 255, 0, 0, "inside the card");
    // 15.6 from the corner centre: inside the card's outer radius 16, outside the clip's 14.
    EXPECT_LT(p.at(13, 13)[0], 8) << "no red in the corner, outside the padding box's rounded corner";
    EXPECT_GT(p.at(13, 13)[1], 150) << "the border shows there";
    expect_pixel(p, 40, 40, 255, 255, 0, "inside both clips");
    expect_pixel(p, 52, 40, 255, 0, 0, "outside the inner clip, inside the card");
    expect_pixel(p, 40, 58, 0, 0, 0, "the inner clip is cut by the card");
    expect_pixel(p, 60, 60, 0, 0, 0, "outside both");
}

// Four clips inside each other, each the only one to cut on one side of the content: the two
// innermost and the ones past them, which a frame with such chains walks per pixel.
TEST(Pixels, EveryLevelOfADeepClipChainCuts) {
    Test_UI ui(64, 64);
    Pixels p = render(ui, 64, 64, [] {
        // The clips span x 0..40, 10..70, 0..64, 16..66 and y 0..64, 0..50, 10..64, 0..64, so only
        // 16..40 × 10..50 shows, and each check below falls outside exactly one clip.
        ELEMENT({.overflow = Overflow::CLIP, .width = fixed(40), .height = fixed(64)}) {
            place(0, 0);
            ELEMENT({.overflow = Overflow::CLIP, .width = fixed(60), .height = fixed(50)}) {
                place(10, 0);
                ELEMENT({.overflow = Overflow::CLIP, .width = fixed(64), .height = fixed(54)}) {
                    place(0, 10);
                    ELEMENT({.overflow = Overflow::CLIP, .width = fixed(50), .height = fixed(64)}) {
                        place(16, 0);
                        ELEMENT({.background = color(rgb(255, 255, 0)), .width = fixed(64), .height = fixed(64)}) { place(0, 0); }
                    }
                }
            }
        }
    });
    expect_pixel(p, 28, 30, 255, 255, 0, "inside all four");
    expect_pixel(p, 13, 30, 0, 0, 0, "left of the innermost clip");
    expect_pixel(p, 28, 5, 0, 0, 0, "above the second");
    expect_pixel(p, 28, 55, 0, 0, 0, "below the third");
    expect_pixel(p, 44, 30, 0, 0, 0, "right of the outermost");
}

// Boxes that meet edge to edge cover every pixel between them once, wherever the shared edge
// falls inside a device pixel: a scrolled list of opaque rows shows no line of what is behind
// them, neither between rows nor between two clips that meet.
TEST(Pixels, BoxesThatMeetLeaveNoSeamAtFractionalScalesAndOffsets) {
    // The background's rgb(28, 30, 36) as 0xRRGGBB, the form check_column builds from a pixel.
    const u32 behind = 0x1C1E24;
    // Rows differ by 10 in their low byte and clipped boxes by 40, so each box in a column has its
    // own colour.
    auto row_colour = [](s32 i) { return 0x8C3C00u + u32(10 * i); };
    auto clipped_colour = [](s32 i) { return 0x00A000u + u32(40 * i); };
    for (f64 scale : {1.0, 1.25, 1.5, 1.75, 2.25}) {
        for (f32 offset : {0.0f, 0.25f, 1.0f / 3, 0.5f, 1.0f, 1.4f, 2.0f}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", offset " << offset);
            // Device size is side × scale rounded: 80 at 1.25 gives 100, at 2.25 gives 180.
            const s32 side = 80, device = s32(side * scale + 0.5);
            Test_UI ui(side, side, scale);
            Pixels p = render(ui, device, device, [&] {
                ELEMENT({.background = color(rgb(28, 30, 36)), .width = fixed(f32(side)), .height = fixed(f32(side))}) {
                    place(0, 0);
                    for (s32 i = 0; i < 3; i += 1) {
                        u32 c = row_colour(i);
                        ELEMENT({.background = color(rgb(u8(c >> 16), u8(c >> 8), u8(c))), .width = fixed(30),
                                 .height = fixed(24)}) {
                            place(2 + offset, 2 + offset + 24 * f32(i));
                        }
                    }
                    // A card that clips a box larger than itself: the box covers every pixel of the card.
                    ELEMENT({.background = color(rgb(255, 0, 255)), .overflow = Overflow::CLIP, .width = fixed(30),
                             .height = fixed(14)}) {
                        place(40 + offset, 62 + offset);
                        // Page coordinates 30..90 × 50..90 cover the card's 40..70 × 62..76 at
                        // every offset up to 2.
                        ELEMENT({.background = color(rgb(0, 0, 255)), .width = fixed(60), .height = fixed(40)}) { place(30, 50); }
                    }
                    // Two clips, one above the other, each round a box larger than itself.
                    for (s32 i = 0; i < 2; i += 1) {
                        u32 c = clipped_colour(i);
                        ELEMENT({.overflow = Overflow::CLIP, .width = fixed(30), .height = fixed(24)}) {
                            place(40 + offset, 10 + offset + 24 * f32(i));
                            ELEMENT({.background = color(rgb(u8(c >> 16), u8(c >> 8), u8(c))), .width = fixed(40),
                                     .height = fixed(40)}) {
                                // Box i spans 36..76 × 2 + 24i..42 + 24i, covering its clip at
                                // 40..70 × 10 + 24i..34 + 24i.
                                place(36, 2 + 24 * f32(i));
                            }
                        }
                    }
                }
            });
            // Down a column from inside the first box to inside the last: each pixel is one box's
            // colour, the boxes in order, each as many rows as it is high give or take one.
            auto check_column = [&](f32 x, f32 top, s32 boxes, auto colour_of) {
                // Starts one logical pixel below the first box's top and stops one above the last
                // box's bottom, so only joins inside the run are checked. At scale 1.25 and offset
                // 0 the rows span device y 2.5..92.5, and the walk runs from 3 to 91.
                s32 column = s32(x * scale), first = s32((top + 1) * scale), last = s32((top + 24 * f32(boxes) - 1) * scale);
                s32 box = 0, rows = 0;
                for (s32 y = first; y <= last; y += 1) {
                    const u8* px = p.at(column, y);
                    u32 seen = u32(px[0]) << 16 | u32(px[1]) << 8 | px[2];
                    // The colour may only move on to the next box; a box's row count is checked
                    // when the walk leaves it, except the first box's, whose start the walk skips,
                    // and the last box is never left.
                    if (seen != colour_of(box) && box + 1 < boxes && seen == colour_of(box + 1)) {
                        if (box > 0) {
                            EXPECT_NEAR(rows, 24 * scale, 1) << "rows of box " << box;
                        }
                        box += 1;
                        rows = 0;
                    }
                    rows += 1;
                    // Any other colour, such as the background showing between two boxes, fails
                    // once and ends the walk.
                    if (seen != colour_of(box)) {
                        ADD_FAILURE() << "row " << y << " of column " << column << " is " << std::hex << seen << ", not "
                                      << colour_of(box) << (seen == behind ? " (what is behind shows through)" : "");
                        return;
                    }
                }
                EXPECT_EQ(box, boxes - 1) << "every box shows";
            };
            check_column(15, 2 + offset, 3, row_colour);
            check_column(55, 10 + offset, 2, clipped_colour);
            s32 card_pixels = 0;
            // A region around the card, 38..72 × 60..78 logical, wider than the card at any
            // offset: blue over 200 counts the clipped box's pixels, and red under 40 everywhere
            // means the card's magenta never shows beside it.
            for (s32 y = s32(60 * scale); y < s32(78 * scale); y += 1) {
                for (s32 x = s32(38 * scale); x < s32(72 * scale); x += 1) {
                    card_pixels += p.at(x, y)[2] > 200;
                    EXPECT_LT(p.at(x, y)[0], 40) << "the card shows beside what it clips at " << x << "," << y;
                }
            }
            // 30 × 14 logical pixels become 30 × 14 × scale² device pixels, 656 at 1.25, with 45 ×
            // scale allowed for partly covered edge rows and columns.
            EXPECT_NEAR(card_pixels, 30 * 14 * scale * scale, 45 * scale) << "the clipped box fills the card";
        }
    }
}
