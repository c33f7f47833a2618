// Text breaks into the same lines at every window scale from 1 to 3, in the 120ths that
// fractional scaling uses: a text that fits on one line at scale 1 stays on one line, and
// wrapped text keeps its breaks. The demo page and a table of labels in the kinds of boxes that
// hold text exactly (fitted, fixed to the text's own width, shared in a row) are laid out at
// every step and compared with scale 1.
#include <string>
#include <vector>

#include "demo/demo_fixture.h"

using namespace tessary;
using tessary::testing_support::Test_UI;

namespace {

struct Laid_Out_Text {
    std::string text;
    std::vector<f32> line_of_glyph;  // the y of each glyph's line, font units
    s64 lines;
};

std::string text_of(const Node& node) {
    std::string s;
    for (const Glyph& g : glyphs_of(node).array) s.append(reinterpret_cast<const char*>(g.utf8.encoded), size_t(g.utf8.encoded_length));
    return s;
}

std::vector<Laid_Out_Text> texts_of(const Tessary& t) {
    std::vector<Laid_Out_Text> texts;
    for (const Node& node : t.node_tree) {
        if (node.kind != Kind::ELEMENT || glyphs_of(node).array.count == 0) continue;
        Laid_Out_Text laid = {text_of(node), {}, 0};
        f32 previous = -1;
        for (const Glyph& g : glyphs_of(node).array) {
            f32 line = g.position.y - g.offset.y;
            laid.line_of_glyph.push_back(line);
            if (line != previous) laid.lines += 1;
            previous = line;
        }
        texts.push_back(laid);
    }
    return texts;
}

// A window of 1200 × 720 logical pixels at scale `step` / 120.
void set_scale(Test_UI* ui, s64 step) {
    ui->window.scale = f64(step) / 120;
    ui->window.width = s32(10 * step);
    ui->window.height = s32(6 * step);
}

void expect_same_lines(const std::vector<Laid_Out_Text>& at_1, const std::vector<Laid_Out_Text>& at_step, s64 step) {
    ASSERT_EQ(at_step.size(), at_1.size()) << "scale " << step << "/120";
    for (size_t i = 0; i < at_1.size(); i += 1) {
        ASSERT_EQ(at_step[i].text, at_1[i].text);
        EXPECT_EQ(at_step[i].lines, at_1[i].lines) << '"' << at_1[i].text << "\" at scale " << step << "/120";
        EXPECT_EQ(at_step[i].line_of_glyph, at_1[i].line_of_glyph) << '"' << at_1[i].text << "\" at scale " << step << "/120";
    }
}

}  // namespace

TEST(TextAtEveryScale, TheDemoPageBreaksItsTextsAsAtScaleOne) {
    std::vector<Laid_Out_Text> at_1;
    for (s64 step = 120; step <= 360; step += 1) {
        demo::Demo& d = demo::fresh_demo();
        set_scale(&d.ui, step);
        d.frame();
        std::vector<Laid_Out_Text> texts = texts_of(d.ui.tessary);
        if (step == 120) {
            at_1 = texts;
            ASSERT_GE(at_1.size(), 12u);
            for (const Laid_Out_Text& t : at_1) EXPECT_EQ(t.lines, 1) << '"' << t.text << "\" fits its line at scale 1";
            continue;
        }
        expect_same_lines(at_1, texts, step);
        if (HasFailure()) break;  // one scale's report is enough
    }
}

namespace {

const char* const labels[] = {
    "record a demo", "C bindings", "click one, or press TAB to flip all of them", "64 switches",
    "0 of 4 done",   "naïve café", "Q\u0301 and O\u0301",                          "frame:  16.67 ms",
    "WAVE",          "i",          "take over the world or nothing",
};
const f32 font_sizes[] = {13, 14, 15.5f, 16, 20, 28};

// Each label in a fitted box with padding, in a box fixed to its own width at scale 1, and
// after a growing spacer in a row fixed to the label's and a neighbour's widths; then a long
// text wrapped in a narrow column.
void label_page(const std::vector<f32>& own_widths) {
    size_t i = 0;
    ELEMENT({.direction = Direction::VERTICAL}) {
        for (const char* label : labels) {
            for (f32 size : font_sizes) {
                Style style = {.font_size = size};
                ELEMENT({.padding = in_line(block(6), 10)}) { text(label, style); }
                f32 own = own_widths.empty() ? 10 : own_widths[i];
                ELEMENT({.width = fixed(own + 3), .padding = left(3)}) { text(label, style); }
                ELEMENT({.width = fixed(own + 57.25f)}) {
                    ELEMENT({.width = grow(1)}) {}
                    text(label, style);
                    ELEMENT({.width = fixed(57.25f)}) {}
                }
                i += 1;
            }
        }
        ELEMENT({.width = fixed(233), .direction = Direction::VERTICAL}) {
            text("each one is a component with its own state, click one, or press TAB to flip all of them");
            text("nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn", {.text_wrapping = Text_Wrapping::CHARACTER});
        }
    }
}

}  // namespace

TEST(TextAtEveryScale, LabelsInBoxesOfTheirOwnWidthStayOnOneLine) {
    Test_UI& ui = demo::fresh_demo().ui;  // a context with the font, without the page

    // The widths the labels take at scale 1, to fix the boxes to.
    std::vector<f32> own_widths;
    ui.frame([&] {
        label_page({});
        layout();
        for (const Node& node : ui.tessary.node_tree) {
            if (glyphs_of(node).array.count > 0 && node.parent > 0 && ui.tessary.node_tree[node.parent].style.padding.x.x == 10) {
                own_widths.push_back(node.size.x);
            }
        }
    });
    ASSERT_EQ(own_widths.size(), std::size(labels) * std::size(font_sizes));

    std::vector<Laid_Out_Text> at_1;
    for (s64 step = 120; step <= 360; step += 1) {
        set_scale(&ui, step);
        std::vector<Laid_Out_Text> texts;
        ui.frame([&] {
            label_page(own_widths);
            layout();
            texts = texts_of(ui.tessary);
        });
        if (step == 120) {
            at_1 = texts;
            ASSERT_EQ(at_1.size(), 3 * own_widths.size() + 2);
            for (size_t i = 0; i + 2 < at_1.size(); i += 1) {
                EXPECT_EQ(at_1[i].lines, 1) << '"' << at_1[i].text << "\" text " << i;
            }
            EXPECT_GE(at_1[at_1.size() - 2].lines, 3);
            EXPECT_GE(at_1[at_1.size() - 1].lines, 3);
            continue;
        }
        expect_same_lines(at_1, texts, step);
        if (HasFailure()) break;
    }
}
