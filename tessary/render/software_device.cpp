// The software device: for machines without a render node. The same GL context runs on Mesa's
// surfaceless platform (its software rasteriser), and every frame is read back into a wl_shm
// buffer that the compositor copies from.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include "tessary/render/egl_context.h"
#include "tessary/render/gl.h"
#include "tessary/render/render_device.h"

namespace tessary {

void init_software_device(Wayland_EGL_Backend* backend) {
    Egl_Context egl = create_egl_context(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
    backend->egl_display = egl.display;
    backend->egl_context = egl.context;
    // The formats come in answer to the bind of wl_shm, after the first round trip.
    second_round_trip(backend, nullptr);
    // ABGR8888 has the byte order GL reads natively; every compositor has ARGB8888.
    const Wayland_Connection& connection = backend->connection;
    backend->shm_format = u32(connection.shm_abgr8888 ? Wl_Shm_Format::ABGR8888 : Wl_Shm_Format::ARGB8888);
}

void create_software_buffer(Wayland_EGL_Backend* backend, Wayland_EGL_Window* window, Wayland_EGL_Buffer* buffer) {
    if (buffer->shm_memory) munmap(buffer->shm_memory, size_t(buffer->shm_size));
    buffer->shm_memory = nullptr;
    buffer->width = window->width;
    buffer->height = window->height;

    gl.glBindTexture(GL_TEXTURE_2D, buffer->texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, window->width, window->height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, buffer->fbo);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, buffer->texture, 0);
    ASSERT(gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);

    s32 stride = window->width * 4;
    buffer->shm_size = s64(stride) * window->height;
    s32 fd = memfd_create("tessary-render-buffer", MFD_CLOEXEC);
    if (fd == -1 || ftruncate(fd, buffer->shm_size) != 0) {
        fatal("could not create the shared memory of a % x % buffer: %\n", window->width, window->height, errno);
    }
    void* memory = mmap(nullptr, size_t(buffer->shm_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        fatal("could not map the shared memory of a % x % buffer: %\n", window->width, window->height, errno);
    }
    buffer->shm_memory = static_cast<u8*>(memory);

    Wayland_Connection* connection = &backend->connection;
    u32 pool = new_wayland_client_object(connection, Interface_Id::WL_SHM_POOL);
    send_wayland_message(connection, connection->wl_shm_id,
                         Wl_Shm_Request_Create_Pool{.id = pool, .fd = fd, .size = s32(buffer->shm_size)});
    u32 old_id = renew_wl_buffer_id(connection, buffer);
    send_wayland_message(connection, pool,
                         Wl_Shm_Pool_Request_Create_Buffer{.id = buffer->wl_buffer_id,
                                                           .offset = 0,
                                                           .width = window->width,
                                                           .height = window->height,
                                                           .stride = stride,
                                                           .format = Wl_Shm_Format(backend->shm_format)});
    // The buffer keeps the pool's memory alive on both sides.
    send_wayland_message(connection, pool, Wl_Shm_Pool_Request_Destroy{});
    map_new_buffer(backend, window, old_id);
    close(fd);
}

void read_back_software_buffer(const Wayland_EGL_Backend* backend, const Wayland_EGL_Buffer* buffer,
                               View<Damage_Rectangle> rectangles) {
    // ARGB8888 is B, G, R, A in memory.
    GLenum format = backend->shm_format == u32(Wl_Shm_Format::ABGR8888) ? GL_RGBA : GL_BGRA;
    gl.glBindFramebuffer(GL_FRAMEBUFFER, buffer->fbo);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, buffer->width);
    s64 stride = s64(buffer->width) * 4;
    u8* row = static_cast<u8*>(allocate(stride, current_allocator()));
    for (const Damage_Rectangle& r : rectangles) {
        // Reading through the flipped framebuffer yields GL's rows, bottom first, into the
        // rectangle's rows of the memory; the compositor wants the top row first.
        u8* corner = buffer->shm_memory + s64(r.y) * stride + s64(r.x) * 4;
        gl.glReadPixels(r.x, buffer->height - r.y - r.height, r.width, r.height, format, GL_UNSIGNED_BYTE, corner);
        s64 bytes = s64(r.width) * 4;
        for (s64 top = 0, bottom = r.height - 1; top < bottom; top += 1, bottom -= 1) {
            u8* upper = corner + top * stride;
            u8* lower = corner + bottom * stride;
            memcpy(row, upper, size_t(bytes));
            memcpy(upper, lower, size_t(bytes));
            memcpy(lower, row, size_t(bytes));
        }
    }
    gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    release(row, current_allocator());
}

}  // namespace tessary
