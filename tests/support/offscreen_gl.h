// A GL context without a window and a framebuffer to draw into and read back, for pixel tests
// of the renderer on Mesa's software rasteriser.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <vector>

#include "tessary/render/egl_context.h"
#include "tessary/render/gl.h"

namespace tessary::testing_support {

struct Offscreen_Target {
    s32 width, height;
    GLuint texture, fbo;
};

inline void ensure_gl_context() {
    static bool created = false;
    if (!created) create_egl_context(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY);
    created = true;
}

// An RGBA framebuffer flipped like the render buffers: its memory holds the top row first.
inline Offscreen_Target make_offscreen_target(s32 width, s32 height) {
    Offscreen_Target target{width, height, 0, 0};
    gl.glGenTextures(1, &target.texture);
    gl.glBindTexture(GL_TEXTURE_2D, target.texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.glGenFramebuffers(1, &target.fbo);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
    gl.glFramebufferParameteri(GL_FRAMEBUFFER, GL_FRAMEBUFFER_FLIP_Y_MESA, 1);
    gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
    return target;
}

struct Pixels {
    s32 width, height;
    std::vector<u8> rgba;
    const u8* at(s32 x, s32 y) const { return &rgba[size_t((y * width + x) * 4)]; }
};

// Reading through the flipped framebuffer gives GL's bottom-first rows; turned so row 0 is the top.
inline Pixels read_back(const Offscreen_Target& target) {
    Pixels pixels{target.width, target.height, std::vector<u8>(size_t(target.width * target.height * 4))};
    std::vector<u8> bottom_first(pixels.rgba.size());
    gl.glFinish();
    gl.glReadPixels(0, 0, target.width, target.height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_first.data());
    size_t row = size_t(target.width) * 4;
    for (s32 y = 0; y < target.height; y += 1) {
        memcpy(&pixels.rgba[size_t(y) * row], &bottom_first[size_t(target.height - 1 - y) * row], row);
    }
    return pixels;
}

}  // namespace tessary::testing_support
