// The GPU device: the DRM render node, a GBM device, EGL on GBM, and render buffers that are
// GBM buffer objects shared with the compositor as single-plane ABGR8888 linux-dmabufs.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <errno.h>
#include <fcntl.h>
#include <gbm.h>
#include <stdio.h>
#include <unistd.h>

#include "tessary/render/egl_context.h"
#include "tessary/render/gl.h"
#include "tessary/render/render_device.h"

namespace tessary {

// Only this one render node is tried; no other node under /dev/dri is looked for.
static const char* const RENDER_NODE = "/dev/dri/renderD128";

void init_gpu_device(Wayland_EGL_Backend* backend) {
    // O_CLOEXEC keeps the descriptor out of any child process started later.
    backend->dri_fd = open(RENDER_NODE, O_RDWR | O_CLOEXEC);
    if (backend->dri_fd == -1) {
        fatal("could not open /dev/dri/renderD128: %\n"
              "without a GPU, run with TESSARY_RENDERER=software to render on the CPU\n",
              errno);
    }
    // The GBM device on the render node is also the native display EGL is created on below.
    backend->device = gbm_create_device(backend->dri_fd);
    if (!backend->device) fatal("could not create the gbm device\n");

    Egl_Context egl = create_egl_context(EGL_PLATFORM_GBM_KHR, backend->device);
    backend->egl_display = egl.display;
    backend->egl_context = egl.context;
    // Resolved here and not in load_gl_procedures, since only this device binds EGL images to
    // textures. The context is already current at this point.
    gl.glEGLImageTargetTexture2DOES = reinterpret_cast<void (*)(GLenum, void*)>(
        eglGetProcAddress("glEGLImageTargetTexture2DOES"));
    if (!gl.glEGLImageTargetTexture2DOES) fatal("glEGLImageTargetTexture2DOES is not supported\n");

    // GBM's own plane count decides which announced modifiers are usable.
    collect_dmabuf_modifiers(backend, gbm_device_get_format_modifier_plane_count);
}

void collect_dmabuf_modifiers(Wayland_EGL_Backend* backend, Modifier_Plane_Count plane_count) {
    // Modifiers are announced from version 3 on; before, the driver would have to guess.
    u32 version = object_version(&backend->connection, backend->connection.zwp_dmabuf_id);
    if (version < 3) {
        fatal("the compositor offers zwp_linux_dmabuf_v1 at version %, the gpu renderer needs version 3 "
              "(TESSARY_RENDERER=software draws through wl_shm)",
              version);
    }
    // The modifiers arrive during this round trip. Only ABGR8888 ones that need a single plane are
    // kept, which is why an empty list below ends the program.
    second_round_trip(backend, plane_count);
    if (backend->dmabuf_modifiers.count == 0) {
        fatal("the compositor doesn't accept ABGR8888 dmabufs or all modifiers require more than one plane, so "
              "tessary can't render to it.\n");
    }
}

// A buffer without a GBM object yet never matches, so the caller creates one.
bool gpu_buffer_has_size(const Wayland_EGL_Buffer* buffer, s64 width, s64 height) {
    return buffer->gbm_buffer_object && gbm_bo_get_width(buffer->gbm_buffer_object) == width &&
           gbm_bo_get_height(buffer->gbm_buffer_object) == height;
}

// Returns as soon as the implicit modifier is among the offered ones. Otherwise it writes the
// offered modifiers as a comma-separated hex list into `offered` for the fatal message.
void require_implicit_modifier(const Wayland_EGL_Backend* backend) {
    char offered[512] = {};
    s64 used = 0;
    for (u64 modifier : backend->dmabuf_modifiers) {
        if (modifier == DRM_FORMAT_MOD_INVALID) return;
        // snprintf returns the length it would have written, so after truncation `used` can pass
        // 512. This guard then stops further writes. The length passed below is clamped to 511,
        // the characters snprintf actually stored before its terminator.
        if (used < s64(sizeof offered)) {
            int n = snprintf(offered + used, sizeof offered - size_t(used), "%s0x%llx", used ? ", " : "",
                             static_cast<unsigned long long>(modifier));
            used += n > 0 ? n : 0;
        }
    }
    fatal("the gpu driver cannot create buffers with a list of modifiers, and the compositor offered ABGR8888 only "
          "with %, not with the implicit modifier",
          String(used < s64(sizeof offered) ? used : s64(sizeof offered) - 1, offered));
}

// Drivers and compositors that only know implicit modifiers get a buffer the way they expect
// one: created without a modifier list and described without modifier attributes.
static gbm_bo* create_buffer_object(Wayland_EGL_Backend* backend, u32 width, u32 height, bool* implicit) {
    // The list lives in the temporary allocator, since it is needed only for this call.
    Array<u64> explicit_modifiers = {};
    explicit_modifiers.allocator = temporary_allocator();
    for (u64 modifier : backend->dmabuf_modifiers) {
        if (modifier != DRM_FORMAT_MOD_INVALID) array_add(&explicit_modifiers, modifier);
    }
    *implicit = explicit_modifiers.count == 0;
    gbm_bo* object = nullptr;
    if (!*implicit) {
        // errno is cleared so that an ENOSYS seen afterwards comes from this call. ENOSYS is taken
        // to mean the driver cannot take a modifier list. The implicit path is then used, but only
        // if the compositor offered it; otherwise require_implicit_modifier ends the program.
        errno = 0;
        object = gbm_bo_create_with_modifiers2(backend->device, width, height, FORMAT_ABGR8888,
                                               explicit_modifiers.data, u32(explicit_modifiers.count),
                                               GBM_BO_USE_RENDERING);
        *implicit = !object && errno == ENOSYS;
        if (*implicit) require_implicit_modifier(backend);
    }
    if (*implicit) object = gbm_bo_create(backend->device, width, height, FORMAT_ABGR8888, GBM_BO_USE_RENDERING);
    if (!object) fatal("failed to create gbm buffer object\n");
    return object;
}

void create_gpu_buffer(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, Wayland_EGL_Buffer* buffer) {
    EGLDisplay display = backend->egl_display;
    // The old EGL image is destroyed before the old buffer object, since the image was made from
    // that object's memory.
    if (buffer->egl_image) {
        if (eglDestroyImage(display, buffer->egl_image) != EGL_TRUE) {
            fatal("failed to destroy previous egl image: %\n", eglGetError());
        }
        buffer->egl_image = nullptr;
    }
    if (buffer->gbm_buffer_object) gbm_bo_destroy(buffer->gbm_buffer_object);

    bool implicit = false;
    buffer->gbm_buffer_object = create_buffer_object(backend, u32(window->width), u32(window->height), &implicit);
    gbm_bo* object = buffer->gbm_buffer_object;
    // An implicit buffer keeps DRM_FORMAT_MOD_INVALID. The same value goes to the compositor,
    // split into high and low halves, in share_dmabuf.
    u64 modifier = implicit ? DRM_FORMAT_MOD_INVALID : gbm_bo_get_modifier(object);
    // Only plane 0 is described to EGL and to the compositor, so a second plane would be dropped.
    ASSERT(gbm_bo_get_plane_count(object) == 1, "expecting the buffer to have only one plane");
    Dmabuf_Plane plane = {gbm_bo_get_fd_for_plane(object, 0), gbm_bo_get_offset(object, 0),
                          gbm_bo_get_stride_for_plane(object, 0), modifier};

    EGLAttrib attributes[] = {EGL_WIDTH, window->width, EGL_HEIGHT, window->height,
                              EGL_LINUX_DRM_FOURCC_EXT, FORMAT_ABGR8888,
                              EGL_DMA_BUF_PLANE0_FD_EXT, plane.fd,
                              EGL_DMA_BUF_PLANE0_OFFSET_EXT, plane.offset,
                              EGL_DMA_BUF_PLANE0_PITCH_EXT, plane.stride,
                              EGL_DMA_BUF_PLANE0_MODIFIER_LO_EXT, EGLAttrib(modifier & 0xFFFFFFFF),
                              EGL_DMA_BUF_PLANE0_MODIFIER_HI_EXT, EGLAttrib(modifier >> 32),
                              EGL_NONE};
    // Index 12 is EGL_DMA_BUF_PLANE0_MODIFIER_LO_EXT (six name-value pairs precede it). Writing
    // EGL_NONE there ends the list before both modifier pairs, so an implicit buffer is described
    // without them.
    if (implicit) attributes[12] = EGL_NONE;
    buffer->egl_image = eglCreateImage(display, EGL_NO_CONTEXT, EGL_LINUX_DMA_BUF_EXT, nullptr, attributes);
    if (buffer->egl_image == EGL_NO_IMAGE) fatal("failed to create frame buffer: %\n", eglGetError());

    // `texture` and `fbo` must already be generated. Binding the image to the texture and
    // attaching the texture to the framebuffer makes drawing into `fbo` write the dmabuf memory
    // itself.
    gl.glBindTexture(GL_TEXTURE_2D, buffer->texture);
    gl.glEGLImageTargetTexture2DOES(GL_TEXTURE_2D, buffer->egl_image);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, buffer->fbo);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, buffer->texture, 0);
    ASSERT(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);

    share_dmabuf(backend, window, buffer, plane);
}

void share_dmabuf(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, Wayland_EGL_Buffer* buffer,
                  Dmabuf_Plane plane) {
    Wayland_Connection* connection = &backend->connection;
    // A fresh params object per buffer. It is destroyed once the buffer is created below, and the
    // id kept on the window is cleared again.
    window->wl_buffer_params_id = new_wayland_client_object(connection, Interface_Id::ZWP_LINUX_BUFFER_PARAMS_V1);
    u32 params = window->wl_buffer_params_id;
    send_wayland_message(connection, connection->zwp_dmabuf_id,
                         Zwp_Linux_Dmabuf_V1_Request_Create_Params{.params_id = params});
    send_wayland_message(connection, params,
                         Zwp_Linux_Buffer_Params_V1_Request_Add{.fd = plane.fd,
                                                                .plane_idx = 0,
                                                                .offset = plane.offset,
                                                                .stride = plane.stride,
                                                                .modifier_hi = u32(plane.modifier >> 32),
                                                                .modifier_lo = u32(plane.modifier & 0xFFFFFFFF)});
    // The new id must exist before create_immed names it. The old id is kept so map_new_buffer can
    // destroy the old wl_buffer after mapping the new one.
    u32 old_id = renew_wl_buffer_id(connection, buffer);
    send_wayland_message(connection, params,
                         Zwp_Linux_Buffer_Params_V1_Request_Create_Immed{.buffer_id = buffer->wl_buffer_id,
                                                                         .width = window->width,
                                                                         .height = window->height,
                                                                         .format = FORMAT_ABGR8888,
                                                                         .flags = {}});
    send_wayland_message(connection, params, Zwp_Linux_Buffer_Params_V1_Request_Destroy{});
    window->wl_buffer_params_id = 0;
    map_new_buffer(backend, window, old_id);
    // The plane's descriptor is closed last, after every request that names it has been sent.
    close(plane.fd);
}

}  // namespace tessary
