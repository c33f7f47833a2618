// TESSARY_DAMAGE=check: every frame drawn with damage is compared with the same frame drawn
// whole, pixel for pixel. It is how the tests prove the damage finder right over whole tours;
// it costs two full read-backs and a full draw per frame.
#include "tessary/render/gl.h"
#include "tessary/render/render_device.h"
#include "tessary/render/renderer.h"

namespace tessary {

static u8* read_whole(const Wayland_EGL_Buffer* buffer, GLenum format) {
    u8* pixels = static_cast<u8*>(allocate(s64(buffer->width) * buffer->height * 4, current_allocator()));
    gl.glBindFramebuffer(GL_FRAMEBUFFER, buffer->fbo);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.glReadPixels(0, 0, buffer->width, buffer->height, format, GL_UNSIGNED_BYTE, pixels);
    return pixels;
}

void check_damage(const Wayland_EGL_Backend* backend, const Wayland_EGL_Window* window, const Draw_List& list,
                  Vector4 clearing_color) {
    const Wayland_EGL_Buffer* buffer = &window->buffers[window->current];
    bool software = backend->device_kind == Render_Device_Kind::SOFTWARE;
    GLenum format = software && backend->shm_format != u32(Wl_Shm_Format::ABGR8888) ? GL_BGRA : GL_RGBA;
    u8* damaged = read_whole(buffer, format);
    draw_instances(list, window->width, window->height, f32(window->scale), clearing_color);
    u8* whole = read_whole(buffer, format);

    // Rows of the read-backs are GL's, bottom first; the shared memory's are top first.
    s64 stride = s64(buffer->width) * 4;
    s64 differing = 0, differing_shown = 0, first_x = -1, first_y = -1;
    for (s64 y = 0; y < buffer->height; y += 1) {
        const u8* expected = whole + (buffer->height - 1 - y) * stride;
        const u8* drawn = damaged + (buffer->height - 1 - y) * stride;
        const u8* shown = software ? buffer->shm_memory + y * stride : expected;
        for (s64 x = 0; x < buffer->width; x += 1) {
            bool wrong = memcmp(drawn + 4 * x, expected + 4 * x, 4) != 0;
            bool wrong_shown = memcmp(shown + 4 * x, expected + 4 * x, 4) != 0;
            if ((wrong || wrong_shown) && first_x < 0) {
                first_x = x;
                first_y = y;
            }
            differing += wrong;
            differing_shown += wrong_shown;
        }
    }
    if (differing > 0 || differing_shown > 0) {
        log_error("frame % drawn with damage differs from a full redraw in % pixels (% in the shared memory), the "
                  "first at % %",
                  window->damage.frame, differing, differing_shown, first_x, first_y);
    }
    release(whole, current_allocator());
    release(damaged, current_allocator());
}

}  // namespace tessary
