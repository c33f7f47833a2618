// The OpenGL entry points the renderer uses, resolved by name through eglGetProcAddress into
// one table of the project's own, so no GL library is linked.
#pragma once

#include <GL/glcorearb.h>

#include "tessary/base/types.h"

#ifndef GL_FRAMEBUFFER_FLIP_Y_MESA
// glcorearb.h headers that lack this Mesa enum get it here. glFramebufferParameteri can then ask
// for the flipped framebuffer that makes the buffer's memory hold the top row first.
#define GL_FRAMEBUFFER_FLIP_Y_MESA 0x8BBB
#endif

namespace tessary {

// Each entry is (return type, name, parenthesised parameter list). The list is expanded twice: in
// Gl_Procedures into one function-pointer field per entry, and in load_gl_procedures into a lookup
// by the stringified name plus a fatal check. Adding a procedure takes one line here. The name
// must be the exact GL symbol, since it is what eglGetProcAddress is asked for. The parameter list
// must match GL's signature, since the returned pointer is cast to it. The last entry carries no
// trailing backslash, so a new entry placed after it needs one added.
#define TESSARY_GL_PROCEDURES(X)                                                                          \
    X(void, glEnable, (GLenum cap))                                                                       \
    X(void, glDisable, (GLenum cap))                                                                      \
    X(void, glScissor, (GLint x, GLint y, GLsizei width, GLsizei height))                                 \
    X(void, glBlendFunc, (GLenum sfactor, GLenum dfactor))                                                \
    X(void, glGenVertexArrays, (GLsizei n, GLuint* arrays))                                               \
    X(void, glBindVertexArray, (GLuint array))                                                            \
    X(void, glGenBuffers, (GLsizei n, GLuint* buffers))                                                   \
    X(void, glBindBuffer, (GLenum target, GLuint buffer))                                                 \
    X(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))              \
    X(void, glEnableVertexAttribArray, (GLuint index))                                                    \
    X(void, glVertexAttribPointer,                                                                        \
      (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer)) \
    X(void, glVertexAttribIPointer, (GLuint index, GLint size, GLenum type, GLsizei stride, const void* p)) \
    X(void, glVertexAttribDivisor, (GLuint index, GLuint divisor))                                        \
    X(GLuint, glCreateShader, (GLenum type))                                                              \
    X(void, glShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length)) \
    X(void, glCompileShader, (GLuint shader))                                                             \
    X(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint* params))                                  \
    X(void, glGetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog))       \
    X(GLuint, glCreateProgram, (void))                                                                    \
    X(void, glAttachShader, (GLuint program, GLuint shader))                                              \
    X(void, glLinkProgram, (GLuint program))                                                              \
    X(void, glGetProgramiv, (GLuint program, GLenum pname, GLint* params))                                \
    X(void, glGetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog))     \
    X(void, glDeleteShader, (GLuint shader))                                                              \
    X(void, glUseProgram, (GLuint program))                                                               \
    X(GLint, glGetUniformLocation, (GLuint program, const GLchar* name))                                  \
    X(void, glUniform2f, (GLint location, GLfloat v0, GLfloat v1))                                        \
    X(void, glUniform1i, (GLint location, GLint v0))                                                      \
    X(void, glUniform1f, (GLint location, GLfloat v0))                                                    \
    X(void, glGenTextures, (GLsizei n, GLuint* textures))                                                 \
    X(void, glBindTexture, (GLenum target, GLuint texture))                                               \
    X(void, glTexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, \
                           GLint border, GLenum format, GLenum type, const void* pixels))                 \
    X(void, glTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,     \
                              GLsizei height, GLenum format, GLenum type, const void* pixels))            \
    X(void, glTexParameteri, (GLenum target, GLenum pname, GLint param))                                  \
    X(void, glPixelStorei, (GLenum pname, GLint param))                                                   \
    X(void, glActiveTexture, (GLenum texture))                                                            \
    X(void, glGenFramebuffers, (GLsizei n, GLuint* framebuffers))                                         \
    X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer))                                       \
    X(void, glFramebufferParameteri, (GLenum target, GLenum pname, GLint param))                          \
    X(void, glFramebufferTexture2D,                                                                       \
      (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level))                  \
    X(GLenum, glCheckFramebufferStatus, (GLenum target))                                                  \
    X(void, glViewport, (GLint x, GLint y, GLsizei width, GLsizei height))                                \
    X(void, glClearColor, (GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha))                      \
    X(void, glClear, (GLbitfield mask))                                                                   \
    X(void, glDrawArraysInstanced, (GLenum mode, GLint first, GLsizei count, GLsizei instancecount))      \
    X(void, glFlush, (void))                                                                              \
    X(void, glFinish, (void))                                                                             \
    X(void, glReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,   \
                           void* pixels))                                                                 \
    X(void, glCopyTexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y, \
                                  GLsizei width, GLsizei height))                                         \
    X(void, glDeleteTextures, (GLsizei n, const GLuint* textures))                                        \
    X(void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers))                                \
    X(void, glGetIntegerv, (GLenum pname, GLint* data))                                                   \
    X(void, glGenRenderbuffers, (GLsizei n, GLuint* renderbuffers))                                       \
    X(void, glBindRenderbuffer, (GLenum target, GLuint renderbuffer))                                     \
    X(void, glRenderbufferStorage, (GLenum target, GLenum internalformat, GLsizei width, GLsizei height)) \
    X(void, glFramebufferRenderbuffer,                                                                    \
      (GLenum target, GLenum attachment, GLenum renderbuffertarget, GLuint renderbuffer))                 \
    X(void, glClearStencil, (GLint s))                                                                    \
    X(void, glStencilFunc, (GLenum func, GLint ref, GLuint mask))                                         \
    X(void, glStencilMask, (GLuint mask))                                                                 \
    X(void, glStencilOp, (GLenum fail, GLenum zfail, GLenum zpass))

// One pointer per listed entry, named like the GL function, so calls read `gl.glEnable(GL_BLEND)`.
// The field order follows the list. glEGLImageTargetTexture2DOES sits outside the list, so
// load_gl_procedures neither looks it up nor ends the program without it. Only a device that
// imports EGL images resolves and checks it. Until load_gl_procedures has run, every field of the
// global `gl` is null, because it is a zero-initialised namespace-scope object. Calling through it
// earlier would jump to address zero.
struct Gl_Procedures {
// For example, `X(void, glEnable, (GLenum cap))` expands to `void(*glEnable)(GLenum cap);`. The
// parentheses around `*name` make it a pointer to a function and not a function returning a
// pointer.
#define TESSARY_GL_FIELD(result, name, parameters) result(*name) parameters;
    TESSARY_GL_PROCEDURES(TESSARY_GL_FIELD)
#undef TESSARY_GL_FIELD
    void (*glEGLImageTargetTexture2DOES)(GLenum target, void* image);
};

// The process-wide table, filled once the GL context is current.
extern Gl_Procedures gl;

// Resolves every entry point of the table; a missing one is fatal, since drawing cannot work
// without it. `glEGLImageTargetTexture2DOES` is left to the render device that needs it.
void load_gl_procedures();

}  // namespace tessary
