// The one OpenGL 3.3 core context, made current without a surface: all drawing goes to
// framebuffer objects. The GPU device creates it on a GBM device, the software device on
// Mesa's surfaceless platform.
#pragma once

#include "tessary/base/types.h"

namespace tessary {

struct Egl_Context {
    void* display;
    void* context;
};

// Ends the process with the exact message when EGL cannot be initialised or OpenGL bound.
Egl_Context create_egl_context(u32 platform, void* native_display);

}  // namespace tessary
