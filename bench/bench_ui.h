// The ground every benchmark stands on: a UI context over a 1200 × 720 window made as the program
// makes it (long-lived arrays from the heap, everything of a frame from a frame pool that the
// caller resets), and the compiled-in font, opened once per process and shared by every context.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "support/ui_context.h"
#include "tessary/text/font_data.h"
#include "tessary/text/shaping_context.h"

namespace tessary::bench {

struct Bench_UI {
    testing_support::Test_UI ui{1200, 720};
    Font* font;

    Bench_UI() {
        static Font shared = create_font(compiled_in_font());
        static FT_LibraryRec_* library = nullptr;
        static Shaping_Context* shaping = nullptr;
        if (!library) {
            init_font(&shared);
            library = ui.tessary.freetype_library;
            shaping = ui.tessary.shaping_context;
        }
        ui.tessary.freetype_library = library;
        ui.tessary.shaping_context = shaping;
        ui.tessary.font_counter = 1;
        ui.tessary.base_style.font = &shared;
        font = &shared;
        set_weight(font, ui.tessary.base_style.font_weight);
    }
    Bench_UI(const Bench_UI&) = delete;
    Bench_UI& operator=(const Bench_UI&) = delete;
};

inline f64 now_seconds() {
    return std::chrono::duration<f64>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The CPU time of this thread: what a measurement of milliseconds is taken with on a machine
// whose other processes take turns on the same cores.
inline f64 thread_cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return f64(t.tv_sec) + f64(t.tv_nsec) * 1e-9;
}

// The q-quantile (0.5 the median) of `samples`, which it reorders.
inline f64 quantile(std::vector<f64>* samples, f64 q) {
    if (samples->empty()) return 0;
    size_t k = size_t(q * f64(samples->size() - 1) + 0.5);
    std::nth_element(samples->begin(), samples->begin() + s64(k), samples->end());
    return (*samples)[k];
}

}  // namespace tessary::bench
