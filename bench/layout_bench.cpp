// Layout alone on synthetic trees of about 1,000, 10,000 and 100,000 elements: nested rows and
// columns of cards, each card mixing fit, grow and fixed sizing with wrapped and unwrapped text.
// The tree is built and shaped once; every iteration restores the nodes and their layout boxes
// as the components left them (fitted: elements are fitted as they close) and times layout() alone, in CPU time.
// Reported per element.
#include <cstring>

#include "bench_ui.h"
#include "tessary/layout/layout.h"

namespace tessary::bench {
namespace {

const char* const LABELS[] = {"Inbox", "Drafts", "Quarterly report", "Settings", "Release notes", "Team"};
const char* const DESCRIPTIONS[] = {
    "A short line that fits.",
    "Two sentences of description, long enough to wrap once the card gets narrow.",
    "Reviewed by three people and merged yesterday afternoon after the tests passed.",
    "Nothing to show here yet.",
    "The layout engine sizes every element from its content, then hands out the free space.",
};
const char* const COUNTS[] = {"3", "12", "128", "7", "2048"};

// Ten elements.
void card(s64 i) {
    ELEMENT({.width = grow(1), .padding = all(4), .margin = bottom(2), .y_justification = Alignment::CENTER}) {
        ELEMENT({.border_radius = 4, .width = fixed(24), .height = fixed(24), .margin = right(6)}) {}
        ELEMENT({.width = grow(1), .direction = Direction::VERTICAL}) {
            text(LABELS[i % 6]);
            text(DESCRIPTIONS[i % 5], {.font_size = 12});
        }
        ELEMENT({.padding = all(2)}) { text(COUNTS[i % 5], {.text_wrapping = Text_Wrapping::NONE}); }
        ELEMENT({.max_width = 40, .width = grow(1)}) {}
        ELEMENT({.width = fixed(40), .direction = Direction::VERTICAL}) {
            ELEMENT({.width = grow(1), .height = fixed(8)}) {}
        }
    }
}

// Ten groups per level; the second level lays its groups side by side, every other one stacks
// them, so the page is ten columns wide and as long as it needs to be.
void group(s64 depth, s64* cards) {
    if (depth == 0) {
        card((*cards)++);
        return;
    }
    Direction direction = depth == 2 ? Direction::HORIZONTAL : Direction::VERTICAL;
    ELEMENT({.width = grow(1), .padding = all(2), .direction = direction}) {
        for (s64 i = 0; i < 10; i += 1) group(depth - 1, cards);
    }
}

void layout_tree(benchmark::State& state) {
    s64 depth = 0;
    for (s64 n = state.range(0); n > 10; n /= 10) depth += 1;
    Bench_UI b;
    flat_pool_reserve(&b.ui.frame_pool, s64(4) << 30);
    // The second frame's texts all come from the shaped-text cache, so the frame pool holds
    // nothing of the tree and is reset before each layout, as the program resets it every frame.
    for (int frame = 0; frame < 2; frame += 1) {
        if (frame > 0) end_frame();
        flat_pool_reset(&b.ui.frame_pool, false);
        begin_frame();
        s64 cards = 0;
        ELEMENT({.width = grow(1), .direction = Direction::VERTICAL}) { group(depth, &cards); }
    }

    Array<Node>& tree = b.ui.tessary.node_tree;
    Array<Layout_Box>& boxes = b.ui.tessary.layout_boxes;
    std::vector<Node> built(size_t(tree.count));
    std::vector<Layout_Box> built_boxes(size_t(boxes.count));
    memcpy(static_cast<void*>(built.data()), tree.data, size_t(tree.count) * sizeof(Node));
    memcpy(static_cast<void*>(built_boxes.data()), boxes.data, size_t(boxes.count) * sizeof(Layout_Box));
    s64 elements = 0;
    for (const Node& node : built) elements += node.kind == Kind::ELEMENT;

    for (auto _ : state) {
        flat_pool_reset(&b.ui.frame_pool, false);
        memcpy(static_cast<void*>(tree.data), built.data(), built.size() * sizeof(Node));
        memcpy(static_cast<void*>(boxes.data), built_boxes.data(), built_boxes.size() * sizeof(Layout_Box));
        f64 start = thread_cpu_seconds();
        layout();
        state.SetIterationTime(thread_cpu_seconds() - start);
    }
    state.counters["elements"] = f64(elements);
    state.counters["ns_per_element"] = benchmark::Counter(f64(elements) * 1e-9,
                                                          benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
    end_frame();
}
BENCHMARK(layout_tree)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tessary::bench

namespace tessary::bench {
namespace {

// A frame of the same trees as the program makes it: begin_frame, the components declaring the
// tree (text from the shaped-text cache, warm after the first frame) and layout(), in CPU time,
// per element. Also what the frame keeps per element: nodes and their layout boxes (scopes
// included), last frame's measurements, the text elements' glyph records, and the glyph arrays
// the frame owns.
void declare_and_layout_tree(benchmark::State& state) {
    s64 depth = 0;
    for (s64 n = state.range(0); n > 10; n /= 10) depth += 1;
    Bench_UI b;
    flat_pool_reserve(&b.ui.frame_pool, s64(4) << 30);
    auto frame = [&] {
        flat_pool_reset(&b.ui.frame_pool, false);
        begin_frame();
        s64 cards = 0;
        ELEMENT({.width = grow(1), .direction = Direction::VERTICAL}) { group(depth, &cards); }
        layout();
    };
    frame();
    end_frame();
    for (auto _ : state) {
        f64 start = thread_cpu_seconds();
        frame();
        state.SetIterationTime(thread_cpu_seconds() - start);
        end_frame();
    }
    const Tessary& t = b.ui.tessary;
    s64 elements = 0, glyph_bytes = 0;
    for (const Node& node : t.node_tree) {
        elements += node.kind == Kind::ELEMENT;
        glyph_bytes += glyphs_of(node).array.allocated * s64(sizeof(Glyph)) +
                       glyphs_of(node).pre_break_indices.allocated * s64(sizeof(s64));
    }
    state.counters["elements"] = f64(elements);
    state.counters["ns_per_element"] = benchmark::Counter(f64(elements) * 1e-9,
                                                          benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
    state.counters["tree_bytes_per_element"] =
        f64(t.node_tree.count * s64(sizeof(Node) + sizeof(Layout_Box)) +
            t.measurements.count * s64(sizeof(Node_Measurement)) +
            t.glyphs.count * s64(sizeof(Glyphs))) /
        f64(elements);
    state.counters["glyph_bytes_per_element"] = f64(glyph_bytes) / f64(elements);
}
BENCHMARK(declare_and_layout_tree)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tessary::bench
