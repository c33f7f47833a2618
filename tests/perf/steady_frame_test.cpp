// A steady frame of the demo page, input and animations included, takes nothing from the heap:
// everything it makes lives in the frame pool, the state buffers or the node pools.
#include "demo/demo_fixture.h"
#include "perf/heap_counter.h"
#include "tessary/render/draw_list.h"

using namespace demo;
using tessary::testing_support::arm_heap_counter;
using tessary::testing_support::describe;
using tessary::testing_support::disarm_heap_counter;
using tessary::testing_support::Heap_Count;
using tessary::testing_support::stack_of;

namespace {

// The program's frame without the GPU: components, layout and the instance list.
void cpu_frame(Demo& d, f64 dt = 1.0 / 144) {
    flat_pool_reset(&d.ui.frame_pool, false);
    d.now += dt;
    context.clock_override = d.now;
    begin_frame();
    COMPONENT(App);
    layout();
    Draw_List list = build_draw_list();
    ASSERT(list.instances.count > 0);
    end_frame();
}

void move_mouse(Demo& d, Vector2 to) {
    d.ui.window.mouse_state.inside = true;
    d.ui.window.mouse_state.position = to;
}

// A fresh page whose long-lived arrays come from the heap, as in the program.
Demo& page() {
    Demo& d = fresh_demo();
    d.ui.tessary.persistent_allocator = heap_allocator();
    d.ui.tessary.glyph_atlas.table.allocator = heap_allocator();
    return d;
}

// Frames 1 to 9: every glyph and every size of array the later frames use comes in, and every
// text they show: the letters and digits typed later, a fifth task, a task done and undone, the
// typed word growing and shrinking, both labels of the shuffle toggle.
void warm_up(Demo& d) {
    cpu_frame(d);
    d.type("0123456789 tea");
    cpu_frame(d);
    d.press_key(Key::ENTER);
    cpu_frame(d);
    Vector2 task = d.centre(d.find_text("write log entry 004"));
    d.click(d.centre(d.find_text("shuffle every second")));
    d.type("tea");
    cpu_frame(d);
    d.click(d.centre(d.find_text("stop")));
    d.press_key(Key::BACKSPACE);
    cpu_frame(d);
    d.click(task);
    d.press_key(Key::BACKSPACE);
    cpu_frame(d);
    d.click(task);
    d.press_key(Key::BACKSPACE);
    cpu_frame(d);
    cpu_frame(d);
    cpu_frame(d);
}

// Frames 10 to 200: the pointer sweeps over the switch grid, hovering one switch after another,
// the shuffle runs and stops, TAB sends a wave, a switch and a task are clicked, a word is typed
// and deleted, a task is removed and one added. Counts the heap allocations of those frames.
Heap_Count counted_session(Demo& d) {
    Vector2 task = d.centre(d.find_text("write log entry 004"));
    Vector2 shuffle = d.centre(d.find_text("shuffle every second"));
    std::vector<const Node*> tracks = d.tracks();
    Vector2 first_track = {tracks[0]->position.x + 5, tracks[0]->position.y + 5};
    Vector2 last_track = {tracks[63]->position.x + 5, tracks[63]->position.y + 5};

    arm_heap_counter();
    for (s64 frame = 10; frame <= 200; frame += 1) {
        f32 t = f32(frame - 10) / 190;
        move_mouse(d, {first_track.x + (last_track.x - first_track.x) * t,
                       first_track.y + (last_track.y - first_track.y) * t});
        switch (frame) {
            case 12: d.click(shuffle); break;
            case 20: d.press_key(Key::TAB); break;
            case 40: d.click({first_track.x + 10, first_track.y}); break;
            case 60: d.type("t"); break;
            case 61: d.type("e"); break;
            case 62: d.type("a"); break;
            case 63: d.press_key(Key::BACKSPACE); break;
            case 80: case 100: d.click(task); break;
            case 120: d.press_key(Key::ENTER); break;
            case 140: d.click(task, Mouse_Button::RIGHT); break;
            case 150: d.click(shuffle); break;
            default: break;
        }
        cpu_frame(d);
    }
    return disarm_heap_counter();
}

}  // namespace

// A text is shaped the first time it is shown and then comes from the shaped-text cache; what a
// page shows is steady once the process has shown it before. So the session runs twice, on two
// fresh pages: the first one shows every text once, the second one is counted.
TEST(SteadyFrame, FramesTenToTwoHundredWithInputAndAnimationsAllocateNothing) {
    {
        Demo& first = page();
        warm_up(first);
        counted_session(first);
        // The page goes with the next one; its atlas table lives on the heap, as in the program.
        Glyph_Table& table = first.ui.tessary.glyph_atlas.table;
        release(table.keys, table.allocator);
        release(table.entries, table.allocator);
        release(table.filled, table.allocator);
        table = {};
    }
    Demo& d = page();
    warm_up(d);
    ASSERT_EQ(d.tracks().size(), 64u);
    Heap_Count count = counted_session(d);
    EXPECT_EQ(count.calls, 0) << describe(count);

    // The input reached the page: "te" was added as a task, the first task removed, switches moved.
    EXPECT_NE(d.find_text("te"), -1);
    EXPECT_EQ(d.find_text("write log entry 004"), -1);
    bool any_on = false;
    for (bool on : d.switches_on()) any_on = any_on || on;
    EXPECT_TRUE(any_on);
}

// The one allocation left: HarfBuzz 6 takes a small block from the heap for the variation store
// of its positioning pass (and frees it) on every shaping call at a weight other than the
// default, so a text shaped afresh costs one, and nothing else in such a frame may.
TEST(SteadyFrame, ATextShapedForTheFirstTimeAllocatesOnlyInsideShaping) {
    Demo& d = page();
    warm_up(d);
    d.type("ate tea at a tee");  // letters already in the atlas, a text no page has shown
    arm_heap_counter();
    cpu_frame(d);
    Heap_Count count = disarm_heap_counter();
    EXPECT_NE(d.find_text("ate tea at a tee"), -1);
    EXPECT_LE(count.calls, 1) << describe(count);
    for (s64 i = 0; i < count.recorded; i += 1) {
        std::string stack = stack_of(count.first[i]);
        bool in_shaping = stack.find("shape_text") != std::string::npos || stack.find("hb_shape") != std::string::npos;
        EXPECT_TRUE(in_shaping) << describe(count);
    }
}

TEST(SteadyFrame, TheCounterSeesAllocationsOfEveryKind) {
    static void* volatile kept[4];
    arm_heap_counter();
    kept[0] = malloc(100);
    kept[1] = calloc(4, 8);
    kept[2] = realloc(nullptr, 24);
    kept[3] = new int[5];
    Heap_Count count = disarm_heap_counter();
    free(kept[0]);
    free(kept[1]);
    free(kept[2]);
    delete[] static_cast<int*>(kept[3]);
    EXPECT_EQ(count.calls, 4) << describe(count);
    EXPECT_EQ(count.bytes, 100 + 32 + 24 + s64(5 * sizeof(int))) << describe(count);
    EXPECT_EQ(count.recorded, 4);
}
