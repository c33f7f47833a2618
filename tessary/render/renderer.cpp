#include "tessary/render/renderer.h"

#include "tessary/render/gl.h"

namespace tessary {

u32 compile_shader(u32 kind, String source) {
    GLuint shader = gl.glCreateShader(kind);
    const GLchar* text = source.data;
    GLint length = GLint(source.count);
    gl.glShaderSource(shader, 1, &text, &length);
    gl.glCompileShader(shader);
    GLint compiled = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        char log[1024] = {};
        GLsizei written = 0;
        gl.glGetShaderInfoLog(shader, sizeof log, &written, log);
        fatal("failed to compile shader: %\n", String(written, log));
    }
    return shader;
}

struct Instance_Attribute {
    GLint components;
    s64 offset;
};

static u32 make_atlas_texture(s32 side) {
    GLuint texture = 0;
    gl.glGenTextures(1, &texture);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, side, side, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

// The atlas grew: the larger texture takes the old one's texels at the same place, so every
// entry stays valid, before this frame's uploads go in.
static void grow_atlas_texture(Glyph_Atlas* atlas, s32 side) {
    u32 larger = make_atlas_texture(side);
    GLint bound = 0;
    gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    GLuint reading = 0;
    gl.glGenFramebuffers(1, &reading);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, reading);
    gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atlas->texture, 0);
    gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, atlas->texture_side, atlas->texture_side);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(bound));
    gl.glDeleteFramebuffers(1, &reading);
    gl.glDeleteTextures(1, &atlas->texture);
    atlas->texture = larger;
    atlas->texture_side = side;
}

void init_renderer(Tessary* t) {
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // the shaders premultiply

    gl.glGenVertexArrays(1, &t->shader_vao);
    gl.glBindVertexArray(t->shader_vao);
    gl.glGenBuffers(1, &t->node_vbo);
    gl.glBindBuffer(GL_ARRAY_BUFFER, t->node_vbo);
    const Instance_Attribute attributes[] = {
        {2, offsetof(Draw_Instance, position)},     {2, offsetof(Draw_Instance, size)},
        {4, offsetof(Draw_Instance, color)},        {4, offsetof(Draw_Instance, border_width)},
        {4, offsetof(Draw_Instance, border_color)}, {1, offsetof(Draw_Instance, border_radius)},
        {2, offsetof(Draw_Instance, uv_min)},       {2, offsetof(Draw_Instance, uv_max)},
    };
    const GLsizei stride = sizeof(Draw_Instance);
    for (GLuint location = 0; location < 8; location += 1) {
        gl.glEnableVertexAttribArray(location);
        gl.glVertexAttribPointer(location, attributes[location].components, GL_FLOAT, GL_FALSE, stride,
                                 reinterpret_cast<const void*>(attributes[location].offset));
        gl.glVertexAttribDivisor(location, 1);
    }
    gl.glEnableVertexAttribArray(8);
    gl.glVertexAttribIPointer(8, 1, GL_UNSIGNED_INT, stride, reinterpret_cast<const void*>(offsetof(Draw_Instance, kind)));
    gl.glVertexAttribDivisor(8, 1);

    GLuint vertex = compile_shader(GL_VERTEX_SHADER, vertex_shader_source);
    GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, fragment_shader_source);
    t->shader_program = gl.glCreateProgram();
    gl.glAttachShader(t->shader_program, vertex);
    gl.glAttachShader(t->shader_program, fragment);
    gl.glLinkProgram(t->shader_program);
    GLint linked = 0;
    gl.glGetProgramiv(t->shader_program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[1024] = {};
        GLsizei written = 0;
        gl.glGetProgramInfoLog(t->shader_program, sizeof log, &written, log);
        fatal("failed to link program: %\n", String(written, log));
    }

    t->glyph_atlas.texture = make_atlas_texture(GLYPH_ATLAS_FIRST_SIDE);
    t->glyph_atlas.texture_side = GLYPH_ATLAS_FIRST_SIDE;

    gl.glDeleteShader(fragment);
    gl.glDeleteShader(vertex);
}

void draw_instances(const Draw_List& list, s32 width, s32 height, f32 scale, Vector4 clearing_color) {
    Tessary* t = current_tessary;
    gl.glViewport(0, 0, width, height);
    gl.glClearColor(clearing_color.x, clearing_color.y, clearing_color.z, clearing_color.w);
    gl.glClear(GL_COLOR_BUFFER_BIT);

    if (list.atlas_side > t->glyph_atlas.texture_side) grow_atlas_texture(&t->glyph_atlas, list.atlas_side);
    if (list.uploads.count > 0) {
        gl.glBindTexture(GL_TEXTURE_2D, t->glyph_atlas.texture);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (const Atlas_Upload& upload : list.uploads) {
            gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, upload.row_length);
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, upload.x, upload.y, upload.width, upload.rows, GL_RED,
                               GL_UNSIGNED_BYTE, upload.bitmap);
        }
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    gl.glUseProgram(t->shader_program);
    gl.glUniform2f(gl.glGetUniformLocation(t->shader_program, "viewport"), f32(width) / scale, f32(height) / scale);
    gl.glBindVertexArray(t->shader_vao);
    gl.glBindBuffer(GL_ARRAY_BUFFER, t->node_vbo);
    gl.glBufferData(GL_ARRAY_BUFFER, list.instances.count * s64(sizeof(Draw_Instance)), list.instances.data,
                    GL_STREAM_DRAW);
    gl.glActiveTexture(GL_TEXTURE0);
    gl.glBindTexture(GL_TEXTURE_2D, t->glyph_atlas.texture);
    gl.glDrawArraysInstanced(GL_TRIANGLES, 0, 6, GLsizei(list.instances.count));
    gl.glFlush();
}

}  // namespace tessary
