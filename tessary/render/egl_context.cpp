/*
 * Brings up EGL on the given platform's native display, binds desktop OpenGL, creates a 3.3 core
 * context with no config and makes it current without surfaces, then fills the GL procedure table.
 * Each failing step ends the process with its own message, so callers get either a usable current
 * context or no return.
 */
#include "tessary/render/egl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "tessary/base/log.h"
#include "tessary/render/gl.h"

namespace tessary {

Egl_Context create_egl_context(u32 platform, void* native_display) {
    EGLDisplay display = eglGetPlatformDisplay(platform, native_display, nullptr);
    EGLint major = 0, minor = 0;
    // No separate check of `display` is needed: eglInitialize fails on EGL_NO_DISPLAY, so a
    // platform without a display ends here.
    if (eglInitialize(display, &major, &minor) != EGL_TRUE) fatal("could not initialize egl");
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) fatal("could not bind opengl through egl");
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,       3,
                                 EGL_CONTEXT_MINOR_VERSION,       3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    // With EGL_NO_CONFIG_KHR the context is tied to no surface format.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    // Without a current context every later GL call would crash; say so instead.
    if (context == EGL_NO_CONTEXT) fatal("could not create an opengl 3.3 core context: %", eglGetError());
    // Both surfaces are EGL_NO_SURFACE, so the context is made current surfaceless.
    if (eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
        fatal("could not make the opengl context current: %", eglGetError());
    }
    // The table is filled only once the context is current, as gl.h expects.
    load_gl_procedures();
    return {display, context};
}

}  // namespace tessary
