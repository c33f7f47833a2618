#include <cmath>

#include "components.h"

namespace demo {

Task task(String text) {
    Task t = {};
    t.count = text.count < 40 ? text.count : 40;
    memcpy(t.text, text.data, size_t(t.count));
    return t;
}

struct Task_Input {
    char bytes[40];
};

void Task_List() {
    Array<Task>* tasks = state<Array<Task>>();
    bool* seeded = state<bool>(false);
    Task_Input* input = state<Task_Input>();
    s64* input_count = state<s64>(0);
    f32* caret_time = state<f32>(0.0f);
    f64 dt = COMPONENT(use_delta_time);

    if (!*seeded) {
        for (const char* text : {"write log entry 004", "record a demo", "C bindings", "take over the world or nothing"}) {
            array_add(tasks, task(text));
        }
        *seeded = true;
    }

    *caret_time += f32(dt);
    String typed = get_text_input();
    for (s64 i = 0; i < typed.count; i += 1) {
        u8 byte = u8(typed.data[i]);
        if (byte < 0x20) continue;
        if (*input_count < 40) {
            input->bytes[(*input_count)++] = char(byte);
            *caret_time = 0;
        }
    }
    if (on_key_down(Key::BACKSPACE, true) && *input_count > 0) {
        *input_count -= 1;
        *caret_time = 0;
    }
    if (on_key_down(Key::ENTER) && *input_count > 0) {
        array_add(tasks, task({*input_count, input->bytes}));
        *input_count = 0;
    }
    s64 done_count = 0;
    for (const Task& t : *tasks) done_count += t.done;

    ELEMENT({.background = color(palette::card),
             .border_radius = 10,
             .width = fixed(380),
             .height = grow(1),
             .padding = all(16),
             .direction = Direction::VERTICAL}) {
        ELEMENT({.width = grow(1), .margin = bottom(12), .y_justification = Alignment::CENTER}) {
            text("tasks", {.color = palette::white, .font_size = 20});
            ELEMENT({.width = grow(1)}) {}
            text(format("% of % done", done_count, tasks->count), {.color = palette::muted});
        }

        ELEMENT({.background = color(palette::page),
                 .border_radius = 6,
                 .border_color = palette::gold,
                 .border_width = all(1),
                 .text_wrapping = Text_Wrapping::NONE,
                 .width = grow(1),
                 .padding = in_line(block(10), 12),
                 .margin = bottom(12),
                 .y_justification = Alignment::CENTER}) {
            if (*input_count > 0) text({*input_count, input->bytes}, {.color = palette::white});
            // Solid for half a second after every edit, then blinking with a period of one second.
            bool caret_visible = s64(std::floor(*caret_time * 2)) % 2 == 0;
            request_frame_after((std::floor(*caret_time * 2) + 1) / 2 - *caret_time);
            ELEMENT({.background = color(caret_visible ? palette::white : palette::page),
                     .width = fixed(2),
                     .height = fixed(18),
                     .margin = left(1)}) {}
            if (*input_count == 0) text("type a task and press enter", {.color = palette::muted});
        }

        s64 remove = -1;
        for (s64 i = 0; i < tasks->count; i += 1) {
            Task& t = (*tasks)[i];
            ELEMENT({.border_radius = 6,
                     .width = grow(1),
                     .padding = in_line(block(8), 10),
                     .margin = bottom(4),
                     .y_justification = Alignment::CENTER},
                    format("task-%", i)) {
                if (is_mouse_inside()) {
                    get_node()->style.background =
                        color(is_mouse_held(Mouse_Button::LEFT) ? palette::hovered : palette::raised);
                }
                if (on_click(Mouse_Button::LEFT)) t.done = !t.done;
                if (on_click(Mouse_Button::RIGHT)) remove = i;
                ELEMENT({.background = color(t.done ? palette::gold : palette::card),
                         .border_radius = 4,
                         .border_color = t.done ? palette::gold : palette::muted,
                         .border_width = all(1),
                         .width = fixed(16),
                         .height = fixed(16),
                         .margin = right(10)}) {}
                text({t.count, t.text}, {.color = t.done ? palette::muted : palette::body});
            }
        }
        // The row was drawn this frame; it disappears in the next.
        if (remove != -1) array_remove_ordered(tasks, remove);

        ELEMENT({.height = grow(1)}) {}
        text("click to complete, right click to remove", {.color = palette::muted});
    }
}

}  // namespace demo
