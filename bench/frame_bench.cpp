// The demo page's frame on the CPU, split as the program runs it: the components (with text
// shaping), layout, and building the instance list, with the atlas warm. Each iteration is one
// frame; the median and 90th percentile of every part are reported in microseconds.
#include <cstring>

#include "bench_ui.h"
#include "components.h"
#include "tessary/layout/layout.h"
#include "tessary/render/draw_list.h"

namespace tessary::bench {
namespace {

struct Frame_Times {
    f64 components, layout, instances, total;
};

struct Page {
    Bench_UI b;
    f64 now = 0.5;
    s64 instances = 0;

    Page() {
        context.clock_override = now;
        context.random = {};
    }
    ~Page() { context.clock_override = NaN; }

    Frame_Times frame(f64 dt = 1.0 / 144) {
        flat_pool_reset(&b.ui.frame_pool, false);
        now += dt;
        context.clock_override = now;
        f64 t0 = now_seconds();
        begin_frame();
        COMPONENT(demo::App);
        f64 t1 = now_seconds();
        layout();
        f64 t2 = now_seconds();
        Draw_List list = build_draw_list();
        f64 t3 = now_seconds();
        end_frame();
        reset_temporary_storage();
        f64 t4 = now_seconds();
        instances = list.instances.count;
        return {t1 - t0, t2 - t1, t3 - t2, t4 - t0};
    }

    // The centre of the first text element that reads `content`.
    Vector2 text_centre(const char* content) {
        s64 length = s64(strlen(content));
        for (const Node& node : b.ui.tessary.node_tree) {
            if (glyphs_of(node).array.count != length) continue;
            bool same = true;
            for (s64 i = 0; i < length && same; i += 1) same = glyphs_of(node).array.data[i].utf8.encoded[0] == u8(content[i]);
            if (same) return {node.position.x + node.size.x / 2, node.position.y + node.size.y / 2};
        }
        return {0, 0};
    }
};

// The page as someone watches it: the switches shuffling every second and the pointer resting
// on a switch, which shows its hover border.
void demo_frame(benchmark::State& state) {
    Page page;
    page.frame();
    page.frame();
    Mouse_State& mouse = page.b.ui.window.mouse_state;
    mouse.inside = true;
    mouse_press(&mouse, Mouse_Button::LEFT, page.text_centre("shuffle every second"));
    mouse_release(&mouse, Mouse_Button::LEFT);
    page.frame();
    mouse.position = {700, 200};
    for (int i = 0; i < 200; i += 1) page.frame();

    std::vector<f64> parts[4];
    for (auto& p : parts) p.reserve(1 << 20);
    for (auto _ : state) {
        Frame_Times t = page.frame();
        parts[0].push_back(t.components);
        parts[1].push_back(t.layout);
        parts[2].push_back(t.instances);
        parts[3].push_back(t.total);
    }
    const char* names[4] = {"components", "layout", "instances", "total"};
    for (int i = 0; i < 4; i += 1) {
        state.counters[std::string(names[i]) + "_median_us"] = quantile(&parts[i], 0.5) * 1e6;
        state.counters[std::string(names[i]) + "_p90_us"] = quantile(&parts[i], 0.9) * 1e6;
    }
    // Memory of one frame per element: the node array (scopes included) with last frame's
    // measurements and the text elements' glyph records, the glyph arrays as allocated, and the
    // instance list.
    const Tessary& t = page.b.ui.tessary;
    s64 elements = 0, glyphs = 0, glyph_bytes = 0;
    for (const Node& node : t.node_tree) {
        glyph_bytes += glyphs_of(node).array.allocated * s64(sizeof(Glyph)) +
                       glyphs_of(node).pre_break_indices.allocated * s64(sizeof(s64));
        if (node.kind != Kind::ELEMENT) continue;
        elements += 1;
        glyphs += glyphs_of(node).array.count;
    }
    f64 per_element = 1.0 / f64(elements);
    state.counters["elements"] = f64(elements);
    state.counters["nodes"] = f64(t.node_tree.count);
    state.counters["glyphs"] = f64(glyphs);
    state.counters["instances"] = f64(page.instances);
    state.counters["node_size"] = f64(sizeof(Node));
    state.counters["tree_bytes_per_element"] =
        f64(t.node_tree.count * s64(sizeof(Node) + sizeof(Layout_Box)) + t.measurements.count * s64(sizeof(Node_Measurement)) +
            t.glyphs.count * s64(sizeof(Glyphs))) * per_element;
    state.counters["glyph_bytes_per_element"] = f64(glyph_bytes) * per_element;
    state.counters["instance_bytes_per_element"] = f64(page.instances * s64(sizeof(Draw_Instance))) * per_element;
}
BENCHMARK(demo_frame)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

}  // namespace
}  // namespace tessary::bench
