// The render device and the window's render buffers.
//
// Two devices sit behind one interface: the GPU device (the DRM render node, GBM, EGL on GBM,
// buffers shared as linux-dmabuf) and the software device (EGL surfaceless on Mesa's software
// rasteriser, frames read back into wl_shm buffers), chosen at run time by TESSARY_RENDERER
// (unset or "gpu": the GPU device; "software": the software device).
//
// Order: `init_backend` once (connects, binds the globals, brings the GL context up), then the
// window (tessary/wayland/window_surface.h), whose configure and scale events call
// `probably_create_buffers`; the frame loop waits on `can_draw` and hands every event to
// `update_backend`; `draw` (renderer.h) renders into the current buffer and presents it.
#pragma once

#include "tessary/base/base.h"
#include "tessary/wayland/wayland.h"

struct gbm_device;

namespace tessary {

struct Wayland_EGL_Window;

struct Wayland_EGL_Backend {
    void* egl_display = nullptr;
    void* egl_context = nullptr;
    s32 dri_fd = -1;
    gbm_device* device = nullptr;
    String clipboard_text_buffer = {};
    String clipboard_text = {};
    Array<u64> dmabuf_modifiers = {};
    Wayland_Connection connection = {};
    Render_Device_Kind device_kind = Render_Device_Kind::GPU;
    u32 shm_format = 0;  // software device: the wl_shm format of its buffers
};

// The device TESSARY_RENDERER asks for; an unknown value ends the program.
Render_Device_Kind render_device_from_environment();

// Reads TESSARY_RENDERER, connects to the compositor and brings the chosen device up. Returns
// only on success; every failure ends the process.
void init_backend(Wayland_EGL_Backend* backend);
// As `init_backend`, but without TESSARY_RENDERER it chooses for itself: the GPU device where
// the render node opens and the compositor offers zwp_linux_dmabuf_v1, the software device
// otherwise, and logs one line saying which and why.
void init_backend_choosing_device(Wayland_EGL_Backend* backend);
// Recomputes the window's device size and recreates the buffers that no longer match it.
void probably_create_buffers(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window);
// No frame callback pending, and the current buffer exists and is not held by the compositor.
bool can_draw(const Wayland_EGL_Window* window);
void update_backend(Wayland_EGL_Backend* backend, const Wayland_Event& event);

struct Device_Size {
    s64 width;
    s64 height;
};

// The buffer size for a logical size and scale: the scale in 120ths, rounded half up. A size
// that does not fit 64 bits comes out as -1.
Device_Size device_size(s32 logical_width, s32 logical_height, f64 scale);

// The largest buffer side either device renders; a window asking for more ends the program.
inline constexpr s64 MAX_BUFFER_SIDE = 16384;

}  // namespace tessary
