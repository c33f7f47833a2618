// The runner: one call that opens a window and shows a root component in it.
//
//     #include "tessary/app/run.h"
//     using namespace tessary;
//
//     void Hello() {
//         ELEMENT({.padding = all(24)}) { text("hello"); }
//     }
//
//     int main() { return run({.title = "hello", .width = 480, .height = 320}, Hello); }
//
// In this order `run` connects to the compositor ($WAYLAND_DISPLAY), brings a render device up,
// opens the window, loads the font, makes the UI context and the per-frame memory, and then
// draws the root component whenever something happened: input arrived, the window changed, or
// a component asked for a frame (`request_frame`, `request_frame_after` in tessary.h). An idle
// window sleeps and sends nothing. It returns 0 once the window is closed; every failure
// (no compositor, an unreadable font file) ends the process with one message and status 255.
//
// The device: TESSARY_RENDERER=gpu or =software forces one; without it the GPU device is used
// where the render node opens and the compositor offers zwp_linux_dmabuf_v1, the software
// device otherwise, and one line says which.
#pragma once

#include "tessary/core/tessary.h"
#include "tessary/wayland/window.h"

namespace tessary {

struct Run_Options {
    String title = "tessary";
    s32 width = 800;  // logical pixels, until the compositor chooses a size
    s32 height = 600;
    String app_id = {};     // sent as the toplevel's app id when not empty
    String font_path = {};  // a font file to use instead of the compiled-in Inter
    // Where the compositor draws no title bar (mutter, weston), the window draws its own;
    // false leaves the window bare.
    bool client_side_decorations = true;
};

// Runs `root` as the whole interface of one window until the window is closed; returns 0.
// Once per process.
int run(const Run_Options& options, void (*root)());

}  // namespace tessary
