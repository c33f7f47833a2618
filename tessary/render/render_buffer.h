// One of the window's two render buffers: the memory the frame is drawn into and the
// `wl_buffer` the compositor knows it by.
#pragma once

#include "tessary/base/types.h"

struct gbm_bo;

namespace tessary {

struct Wayland_EGL_Buffer {
    u32 wl_buffer_id;  // 0 = not created yet
    gbm_bo* gbm_buffer_object;
    void* egl_image;
    u32 texture;
    u32 fbo;
    bool busy;   // presented and not yet released by the compositor
    bool fresh;  // created since it was last drawn: nothing of its content is known
    // The software device draws into `texture` and reads each frame back into this wl_shm
    // memory, `width` × `height` pixels, top row first.
    u8* shm_memory;
    s64 shm_size;
    s32 width;
    s32 height;
};

}  // namespace tessary
