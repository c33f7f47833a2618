// A form for the tests: a line field that has the focus from the start and a wrapped note,
// with Tab moving between them. Every change of a field's text is printed as one line,
// "line: <text>" or "note: <text>", and Enter in the line field prints "submitted".
//
//     tessary-text-field-client [initial text of the line field]
#include <stdio.h>
#include <string.h>

#include "tessary/core/tessary.h"
#include "tessary/layout/layout.h"
#include "tessary/render/backend.h"
#include "tessary/render/renderer.h"
#include "tessary/text/font_data.h"
#include "tessary/wayland/window_surface.h"

using namespace tessary;

static Flat_Pool frame_pool;
static char line_bytes[256];
static char note_bytes[1024];
static Text_Buffer line = text_buffer(line_bytes);
static Text_Buffer note = text_buffer(note_bytes);

static void print_change(const char* name, const Text_Buffer& buffer) {
    printf("%s: %.*s\n", name, int(buffer.count), buffer.data);
    fflush(stdout);
}

static void Form() {
    bool* first = state<bool>(true);
    set_tab_moves_focus(true);
    ELEMENT({.background = color(rgb(28, 31, 35)), .width = grow(1), .height = grow(1), .padding = all(24),
             .direction = Direction::VERTICAL}) {
        ELEMENT({.width = grow(1), .margin = bottom(12)}) {
            Text_Field_Result result = text_field(&line, {.placeholder = "a line", .take_focus = *first});
            if (result.changed) print_change("line", line);
            if (result.submitted) {
                printf("submitted\n");
                fflush(stdout);
            }
        }
        Text_Field_Result result = text_field(&note, {.box = {.min_height = 120}, .multi_line = true,
                                                      .placeholder = "a note"});
        if (result.changed) print_change("note", note);
    }
    if (*first) {
        printf("ready\n");
        fflush(stdout);
    }
    *first = false;
}

static void render() {
    begin_frame();
    COMPONENT(Form);
    layout();
    draw({0, 0, 0, 1});
    reset_temporary_storage();
    flat_pool_reset(&frame_pool, false);
    end_frame();
}

int main(int argument_count, char** arguments) {
    if (argument_count > 1) {
        replace_text(&line, 0, 0, string(arguments[1]));
    }
    static Wayland_EGL_Backend backend;
    static Wayland_EGL_Window window;
    init_backend(&backend);
    init_window(&backend, &window, 480, 320, "tessary: text fields");
    static Font font = create_font(compiled_in_font());
    static Tessary tessary;
    Base_Style base_style{&font, {1, 1, 1, 1}, 16, 500, 1.0f, Text_Wrapping::WORD, Cursor::DEFAULT};
    init_tessary(&tessary, &window, &backend, &base_style);
    init_font(&font);
    if (!flat_pool_reserve(&frame_pool, 1ll << 30)) fatal("could not reserve the frame pool");

    while (window.running) {
        Push_Allocator frame(flat_pool_allocator(&frame_pool));
        for (;;) {
            bool wait = window.running && !can_draw(&window);
            Wayland_Event event = next_event(&backend.connection, wait);
            if (!event.something) break;
            update_backend(&backend, event);
            update_window(&backend, &window, event);
        }
        if (can_draw(&window)) render();
    }
    return 0;
}
