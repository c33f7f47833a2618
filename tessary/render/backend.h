// The render device and the window's render buffers.
//
// Two devices sit behind one interface: the GPU device (the DRM render node, GBM, EGL on GBM,
// buffers shared as linux-dmabuf) and the software device (EGL surfaceless on Mesa's software
// rasteriser, frames read back into wl_shm buffers), chosen at run time by TESSARY_RENDERER.
//
// Order: `init_backend` once (connects, binds the globals, brings the GL context up), then the
// window (tessary/wayland), whose configure and scale events call `probably_create_buffers`;
// the frame loop waits on `can_draw` and hands every event to `update_backend`.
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
};

void init_backend(Wayland_EGL_Backend* backend);
void probably_create_buffers(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window);
bool can_draw(const Wayland_EGL_Window* window);
void update_backend(Wayland_EGL_Backend* backend, const Wayland_Event& event);

}  // namespace tessary
