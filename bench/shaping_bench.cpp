// Shaping: `shape_text` on the demo's short labels and on a 500-word paragraph, per call, both
// afresh (HarfBuzz every time, as before the cache) and as the frame meets it (from the cache).
#include <string>

#include "bench_ui.h"

namespace tessary::bench {
namespace {

// Six labels; the count passed with them to shape below must stay 6 or labels are skipped or read
// past the end.
const String LABELS[] = {"FPS:", "tasks", "64 switches", "shuffle every second", "write log entry 004",
                         "click one, or press TAB to flip all of them"};

// 500 words of running text, the same in every run.
const std::string& paragraph() {
    // Built once, on first use, and kept for the program's life, so the String views made over its
    // bytes stay valid for every benchmark run.
    static const std::string text = [] {
        const char* words[] = {"the",    "layout", "of",     "every",  "frame", "is",     "built", "again",
                               "from",   "scratch", "while", "state",  "stays", "between", "frames", "and",
                               "text",   "wraps",  "into",   "lines",  "that",  "fit",    "their", "width"};
        std::string s;
        u64 x = 12345;
        for (int i = 0; i < 500; i += 1) {
            // A fixed seed and a linear congruential step give the same word sequence in every
            // run; the shift keeps the state's high bits and the modulo maps them onto the 24
            // words.
            x = x * 6364136223846793005ull + 1442695040888963407ull;
            if (i > 0) s += ' ';
            s += words[(x >> 33) % (sizeof words / sizeof *words)];
        }
        return s;
    }();
    return text;
}

template <bool afresh>
void shape(benchmark::State& state, View<const String> texts) {
    Bench_UI b;
    s64 glyphs = 0, i = 0;
    for (auto _ : state) {
        // Each call starts from the same empty frame pool, so the cost of one call does not depend
        // on earlier ones.
        flat_pool_reset(&b.ui.frame_pool, false);
        // Cycles through the texts: with six labels, iterations 0 to 5 take each once and
        // iteration 6 starts again at the first.
        String text = texts[i++ % texts.count];
        // afresh is a template argument, so each instantiation measures only one of the two
        // shaping paths.
        Glyphs g = afresh ? shape_text_afresh(b.font, Text_Wrapping::WORD, text).glyphs
                          : shape_text(b.font, Text_Wrapping::WORD, text);
        benchmark::DoNotOptimize(g.array.data);
        glyphs += g.array.count;
    }
    // Average glyphs per call, to check that the afresh and cached variants shape the same output.
    state.counters["glyphs_per_call"] = f64(glyphs) / f64(state.iterations());
}

void shape_labels_afresh(benchmark::State& state) { shape<true>(state, {6, LABELS}); }
void shape_labels_cached(benchmark::State& state) { shape<false>(state, {6, LABELS}); }
void shape_paragraph_afresh(benchmark::State& state) {
    String text = {s64(paragraph().size()), paragraph().data()};
    shape<true>(state, {1, &text});
}
void shape_paragraph_cached(benchmark::State& state) {
    String text = {s64(paragraph().size()), paragraph().data()};
    shape<false>(state, {1, &text});
}

BENCHMARK(shape_labels_afresh)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(shape_labels_cached)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(shape_paragraph_afresh)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(shape_paragraph_cached)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tessary::bench
