// A long list in a scroll area: 100 or 10,000 rows of text, 20 of them in view, with short
// rows (17 to 21 glyphs) or long ones (about 90 glyphs, still one line). The rows outside
// the area add no instances and their text is not walked, so what a hidden row costs is its
// share of building the tree, of layout's passes over the node array and of the instance list's
// one look at it. Reported per frame and per part, in thread CPU time; the cost of a hidden row
// is the difference between the two lists over the 9,900 rows more.
#include "bench_ui.h"
#include "tessary/layout/layout.h"
#include "tessary/render/draw_list.h"

namespace tessary::bench {
namespace {

void scroll_list(benchmark::State& state) {
    s64 rows = state.range(0);
    bool long_rows = state.range(1) != 0;
    Bench_UI b;
    s64 instances = 0, glyphs = 0;
    std::vector<f64> parts[3];
    auto frame = [&] {
        flat_pool_reset(&b.ui.frame_pool, false);
        f64 t0 = thread_cpu_seconds();
        begin_frame();
        ELEMENT({.overflow = Overflow::SCROLL_Y, .width = fixed(300), .height = fixed(400),
                 .direction = Direction::VERTICAL},
                "list") {
            set_scroll_offset({0, f32(rows / 2 * 20)});
            for (s64 i = 0; i < rows; i += 1) {
                ELEMENT({.background = color(rgb(30, 60, 90)), .width = grow(1), .height = fixed(20)}) {
                    if (long_rows) {
                        text(format("row % of the list, with a long line of text that runs well past the area's edge", i),
                             {.font_size = 14, .text_wrapping = Text_Wrapping::NONE});
                    } else {
                        text(format("row % of the list", i), {.font_size = 14});
                    }
                }
            }
        }
        f64 t1 = thread_cpu_seconds();
        layout();
        f64 t2 = thread_cpu_seconds();
        Draw_List list = build_draw_list();
        f64 t3 = thread_cpu_seconds();
        instances = list.instances.count;
        glyphs = 0;
        for (const Node& node : b.ui.tessary.node_tree) glyphs += glyphs_of(node).array.count;
        end_frame();
        reset_temporary_storage();
        parts[0].push_back(t1 - t0);
        parts[1].push_back(t2 - t1);
        parts[2].push_back(t3 - t2);
        return t3 - t0;
    };
    frame();
    frame();
    for (auto& p : parts) p.clear();
    for (auto _ : state) state.SetIterationTime(frame());
    const char* names[3] = {"components", "layout", "instances"};
    for (int i = 0; i < 3; i += 1) state.counters[std::string(names[i]) + "_median_us"] = quantile(&parts[i], 0.5) * 1e6;
    state.counters["rows"] = f64(rows);
    state.counters["glyphs"] = f64(glyphs);
    state.counters["instances"] = f64(instances);
}
BENCHMARK(scroll_list)->Args({100, 0})->Args({10000, 0})->Args({10000, 1})->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace
}  // namespace tessary::bench
