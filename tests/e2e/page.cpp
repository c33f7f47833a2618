#include "page.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "support/offscreen_gl.h"
#include "support/ui_context.h"
#include "tessary/layout/layout.h"
#include "tessary/render/renderer.h"
#include "tessary/text/font_data.h"

using namespace tessary;
using namespace tessary::testing_support;

namespace e2e {

Rgb pixel(const Image& image, int x, int y) {
    u32 p = image.pixel(x, y);
    return {int(p >> 24), int((p >> 16) & 0xFF), int((p >> 8) & 0xFF)};
}

int distance(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

bool near(Rgb a, Rgb b, int tolerance) { return distance(a, b) <= tolerance; }

std::string describe(Rgb colour) {
    return "(" + std::to_string(colour.r) + ", " + std::to_string(colour.g) + ", " + std::to_string(colour.b) + ")";
}

std::vector<bool> switches_on(const Image& image) {
    std::vector<bool> on;
    for (int i = 0; i < 64; i += 1) {
        // Red runs from 44 (off) to 184 (on) as the track blends.
        on.push_back(pixel(image, at::track_probe_x(i), at::track_probe_y(i)).r > (RAISED.r + GOLD.r) / 2);
    }
    return on;
}

bool switch_settled(const Image& image, int index, bool on) {
    int knob_x = on ? at::knob_on_x(index) : at::knob_off_x(index);
    return near(pixel(image, at::track_probe_x(index), at::track_probe_y(index)), on ? GOLD : RAISED) &&
           near(pixel(image, knob_x, at::knob_y(index)), WHITE);
}

std::string pattern(const std::vector<bool>& on) {
    std::string s;
    for (size_t i = 0; i < on.size(); i += 1) {
        s += on[i] ? '#' : '.';
        if (i % 8 == 7) s += '\n';
    }
    return s;
}

Rgb ink(const Image& image, int left, int top, int right, int bottom, Rgb background) {
    Rgb best = background;
    for (int y = top; y < bottom; y += 1) {
        for (int x = left; x < right; x += 1) {
            Rgb p = pixel(image, x, y);
            if (distance(p, background) > distance(best, background)) best = p;
        }
    }
    return best;
}

// --- Reference text, drawn by the library in this process with Mesa's software rasteriser.

namespace {

inline constexpr int REFERENCE_WIDTH = 400, REFERENCE_HEIGHT = 40;

struct Reference_Renderer {
    Test_UI ui{REFERENCE_WIDTH, REFERENCE_HEIGHT};
    Font font = create_font(compiled_in_font());
    Offscreen_Target target;

    Reference_Renderer() {
        ui.tessary.base_style.font = &font;
        init_font(&font);
        ensure_gl_context();
        init_renderer(&ui.tessary);
        target = make_offscreen_target(REFERENCE_WIDTH, REFERENCE_HEIGHT);
    }
};

Vector4 colour_of(Rgb c) { return rgb(u8(c.r), u8(c.g), u8(c.b)); }

// The text on its background, 400 wide: glyphs land on whole pixels from the text's own
// position, so a right-aligned text ending at a whole pixel here matches one ending at a whole
// pixel on the page, and the same for a left-aligned one.
Pixels render_reference(const std::string& content, Rgb colour, Rgb background, bool align_right) {
    static Reference_Renderer* renderer = new Reference_Renderer;
    current_tessary = &renderer->ui.tessary;
    String string = {s64(content.size()), content.data()};
    begin_frame();
    ELEMENT({.background = color(colour_of(background)),
             .width = fixed(REFERENCE_WIDTH),
             .height = fixed(REFERENCE_HEIGHT),
             .y_justification = Alignment::CENTER}) {
        if (align_right) {
            ELEMENT({.width = grow(1)}) {}
        }
        if (!content.empty()) text(string, {.color = colour_of(colour), .font_weight = 600, .font_size = 14});
    }
    layout();
    Draw_List list = build_draw_list();
    gl.glBindFramebuffer(GL_FRAMEBUFFER, renderer->target.fbo);
    draw_instances(list, REFERENCE_WIDTH, REFERENCE_HEIGHT, 1.0f, {0, 0, 0, 1});
    end_frame();
    flat_pool_reset(&renderer->ui.frame_pool, false);
    return read_back(renderer->target);
}

// How many pixels of the region differ from the reference at the best vertical offset, over the
// columns from `from` to `right`, with the reference's right edge (or left edge) on the region's.
s64 difference(const Image& image, const Pixels& reference, int from, int left, int top, int right, int bottom,
               bool align_right) {
    s64 best = -1;
    for (int offset = bottom - REFERENCE_HEIGHT; offset <= top; offset += 1) {
        s64 count = 0;
        for (int y = top; y < bottom; y += 1) {
            for (int x = from; x < right; x += 1) {
                int rx = align_right ? x - right + REFERENCE_WIDTH : x - left;
                if (rx < 0 || rx >= REFERENCE_WIDTH) continue;
                const u8* r = reference.at(rx, y - offset);
                count += distance(pixel(image, x, y), {r[0], r[1], r[2]}) > 16;
            }
        }
        if (best < 0 || count < best) best = count;
    }
    return best;
}

// The page column of the reference's first inked column, for a right-aligned reference.
int first_ink_column(const Pixels& reference, Rgb background, int right) {
    for (int x = 0; x < REFERENCE_WIDTH; x += 1) {
        for (int y = 0; y < REFERENCE_HEIGHT; y += 1) {
            const u8* r = reference.at(x, y);
            if (distance({r[0], r[1], r[2]}, background) > 16) return x + right - REFERENCE_WIDTH;
        }
    }
    return right;
}

}  // namespace

bool shows_text(const Image& image, const std::string& content, int left, int top, int right, int bottom,
                Rgb colour, Rgb background, bool align_right) {
    Pixels reference = render_reference(content, colour, background, align_right);
    // The same rasteriser draws both: identical but for a rounding step here and there.
    return difference(image, reference, left, left, top, right, bottom, align_right) <= 2;
}

std::string read_number(const Image& image, const std::string& suffix, int left, int top, int right, int bottom,
                        Rgb colour, Rgb background) {
    std::string known;
    for (;;) {
        if (!known.empty() && shows_text(image, known + suffix, left, top, right, bottom, colour, background, true)) {
            return known;
        }
        if (known.size() > 10) return "";
        // The candidate glyph and everything right of it; a glyph further left may reach into
        // the candidate's first column, so that column is left out.
        char best_char = 0;
        s64 best = -1;
        for (char c : std::string("0123456789.")) {
            Pixels reference = render_reference(std::string(1, c) + known + suffix, colour, background, true);
            int from = first_ink_column(reference, background, right) + 1;
            if (from <= left) continue;
            s64 d = difference(image, reference, from, left, top, right, bottom, true);
            if (best < 0 || d < best) best = d, best_char = c;
        }
        if (best < 0 || best > 4) return "";
        known = std::string(1, best_char) + known;
    }
}

}  // namespace e2e
