/*
 * Defines the process-wide GL table and fills it by expanding the procedure list once, looking up
 * each name through EGL.
 */
#include "tessary/render/gl.h"

#include <EGL/egl.h>

#include "tessary/base/log.h"

namespace tessary {

Gl_Procedures gl;

void load_gl_procedures() {
// `#name` turns each entry's name into the symbol string, so the field and the looked-up symbol
// cannot differ.
#define TESSARY_GL_LOAD(result, name, parameters)                                          \
    gl.name = reinterpret_cast<result(*) parameters>(eglGetProcAddress(#name));           \
    if (!gl.name) fatal("the OpenGL entry point % is not available", #name);
    TESSARY_GL_PROCEDURES(TESSARY_GL_LOAD)
#undef TESSARY_GL_LOAD
}

}  // namespace tessary
