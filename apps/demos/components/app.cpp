/*
 * App builds the demo page every frame: a header with the frame monitor, the task list, and a card
 * of 64 switches. Its state is a TAB flash level, whether shuffling is on, and a shuffle clock. It
 * works out one shuffle flag per frame and passes it to every Switch, so they all see the same
 * tick.
 */
#include <algorithm>

#include "components.h"

namespace demo {

void App() {
    // Set to 1 on TAB, then lowered by dt each frame until it reaches 0 one second later; it
    // drives the hint colour at the bottom of the card.
    f32* tab_flash = state<f32>(0.0f);
    bool* shuffling = state<bool>(false);
    f32* shuffle_clock = state<f32>(0.0f);
    f64 dt = COMPONENT(use_delta_time);

    // The decay below runs in the same frame, so with dt 0.016 the flash starts at 0.984.
    if (on_key_down(Key::TAB)) *tab_flash = 1.0f;
    *tab_flash = std::max(0.0f, f32(*tab_flash - dt));
    // Frames are asked for only while the hint is still fading.
    if (*tab_flash > 0) request_frame();
    // The remainder is kept, so shuffles keep a one-second rhythm without drift; one per frame at most.
    bool shuffle = false;
    if (*shuffling) {
        *shuffle_clock += f32(dt);
        if (*shuffle_clock >= 1.0f) {
            *shuffle_clock -= 1.0f;
            shuffle = true;
        }
        // Wake at the next whole second: with the clock at 0.3 this asks for a frame 0.7 s later.
        request_frame_after(1.0 - *shuffle_clock);
    }

    ELEMENT({.background = color(palette::page),
             .color = palette::body,
             .font_size = 14,
             .width = grow(1),
             .height = grow(1),
             .padding = all(20),
             .direction = Direction::VERTICAL}) {
        ELEMENT({.width = grow(1), .margin = bottom(20), .y_justification = Alignment::CENTER}) {
            ELEMENT({.direction = Direction::VERTICAL}) {
                text("tessary", {.color = palette::white, .font_size = 28});
                text("state, components and events, all rebuilt every frame", {.color = palette::muted});
            }
            // An empty growing element takes the spare width, which pushes the frame monitor to
            // the right edge.
            ELEMENT({.width = grow(1)}) {}
            Frame_Monitor();
        }

        ELEMENT({.width = grow(1), .height = grow(1)}) {
            Task_List();
            ELEMENT({.background = color(palette::card),
                     .border_radius = 10,
                     .width = grow(1),
                     .height = grow(1),
                     .padding = all(16),
                     .margin = left(20),
                     .direction = Direction::VERTICAL}) {
                ELEMENT({.width = grow(1), .margin = bottom(8), .y_justification = Alignment::CENTER}) {
                    text("64 switches", {.color = palette::white, .font_size = 20});
                    ELEMENT({.width = grow(1)}) {}
                    text("each one is a component with its own state", {.color = palette::muted});
                    // The colours follow the state before this frame's click; the label after it.
                    ELEMENT({.background = color(*shuffling ? palette::gold : palette::raised),
                             .color = *shuffling ? palette::card : palette::body,
                             .border_radius = 6,
                             .padding = in_line(block(6), 10),
                             .margin = left(12)}) {
                        // The hover colour is written into this node's style after it is declared,
                        // and only while not shuffling, so the gold active colour stays.
                        if (!*shuffling && is_mouse_inside()) get_node()->style.background = color(palette::hovered);
                        // Restarting the clock makes the first shuffle come a full second after
                        // the click.
                        if (on_click(Mouse_Button::LEFT)) {
                            *shuffling = !*shuffling;
                            *shuffle_clock = 0;
                        }
                        text(*shuffling ? "stop" : "shuffle every second");
                    }
                }
                for (s64 row = 0; row < 8; row += 1) {
                    // index = row × 8 + column, so row 2, column 3 is switch 19, and its key is
                    // built from that number.
                    ELEMENT({.width = grow(1)}, numbered_key("row-", row)) {
                        for (s64 column = 0; column < 8; column += 1) {
                            s64 index = row * 8 + column;
                            COMPONENT(numbered_key("switch-", index), Switch, index, shuffle);
                        }
                    }
                }
                // Growing spacer that pushes the hint to the bottom of the card.
                ELEMENT({.height = grow(1)}) {}
                // At flash 1 the hint is gold, and it fades linearly back to muted as the flash
                // falls to 0.
                text("click one, or press TAB to flip all of them",
                     {.color = blend(palette::muted, palette::gold, *tab_flash)});
            }
        }
    }
}

}  // namespace demo
