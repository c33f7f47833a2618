/*
 * Turns a draw list into one instanced GL draw. `init_renderer` sets up premultiplied blending, a
 * vertex array whose nine attributes advance once per instance, three programs built from the same
 * sources with different clip defines, the glyph atlas texture and the clip table texture. Each
 * frame, `draw_instances` grows the atlas if the list asks for a larger side, uploads new glyph
 * bitmaps and clip entries, then either clears and draws the whole buffer or filters the instances
 * and uses a stencil to draw only inside the damage rectangles. `init_renderer` must run first
 * with the GL context current, and `draw_instances` finds its state through `current_tessary`.
 */
#include "tessary/render/renderer.h"

#include <algorithm>

#include "tessary/render/gl.h"
#include "tessary/wayland/window.h"

namespace tessary {

// The prelude goes in as the first of two strings so its #version line leads the source. The
// explicit lengths mean neither string needs a terminating zero. A failed compile passes at most
// 1024 bytes of the info log to `fatal`.
u32 compile_shader(u32 kind, String source, String prelude) {
    GLuint shader = gl.glCreateShader(kind);
    const GLchar* texts[] = {prelude.data, source.data};
    GLint lengths[] = {GLint(prelude.count), GLint(source.count)};
    gl.glShaderSource(shader, 2, texts, lengths);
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


// One 8-bit channel per texel, with contents undefined until uploads fill them. The min filter
// must be set because the default one uses mipmaps, which would leave this mip-less texture
// incomplete, and a fetch from an incomplete texture reads zero. The texture stays bound on the
// active unit.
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
    // The read framebuffer binding is saved here and restored after the copy.
    gl.glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    GLuint reading = 0;
    gl.glGenFramebuffers(1, &reading);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, reading);
    // The old texture becomes the colour source of a temporary read framebuffer, so the copy below
    // reads it into the texture currently bound, which is the larger one bound by
    // `make_atlas_texture`.
    gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atlas->texture, 0);
    // The old square is copied to the origin of the new one. Growing from 512 to 1024, for
    // example, fills only texels 0–511 in both directions, and the rest stays undefined until
    // uploads write it.
    gl.glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, atlas->texture_side, atlas->texture_side);
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(bound));
    gl.glDeleteFramebuffers(1, &reading);
    gl.glDeleteTextures(1, &atlas->texture);
    atlas->texture = larger;
    atlas->texture_side = side;
}

// The instance attributes read from the vertex buffer starting at instance `first`: a
// rectangle's draw reads its own stretch of the buffer.
static void point_instance_attributes(s64 first) {
    // The "pointers" are byte offsets into the buffer bound to GL_ARRAY_BUFFER. With `first` 3,
    // every attribute starts 3 × sizeof(Draw_Instance) bytes further on.
    const GLsizei stride = sizeof(Draw_Instance);
    const s64 base = first * s64(sizeof(Draw_Instance));
    auto at = [base](s64 offset) { return reinterpret_cast<const void*>(base + offset); };
    gl.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(Draw_Instance, position)));
    gl.glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(Draw_Instance, size)));
    gl.glVertexAttribPointer(2, 4, GL_UNSIGNED_SHORT, GL_TRUE, stride, at(offsetof(Draw_Instance, color)));
    gl.glVertexAttribPointer(3, 4, GL_HALF_FLOAT, GL_FALSE, stride, at(offsetof(Draw_Instance, border_width)));
    gl.glVertexAttribPointer(4, 4, GL_UNSIGNED_SHORT, GL_TRUE, stride, at(offsetof(Draw_Instance, border_color)));
    gl.glVertexAttribPointer(5, 1, GL_FLOAT, GL_FALSE, stride, at(offsetof(Draw_Instance, border_radius)));
    gl.glVertexAttribIPointer(6, 4, GL_UNSIGNED_SHORT, stride, at(offsetof(Draw_Instance, texels)));
    gl.glVertexAttribIPointer(7, 1, GL_UNSIGNED_BYTE, stride, at(offsetof(Draw_Instance, kind)));
    gl.glVertexAttribIPointer(8, 1, GL_UNSIGNED_SHORT, stride, at(offsetof(Draw_Instance, clip)));
}

// Both stages use the same prelude, so their defines agree. Once linked, the shaders are only
// flagged for deletion and live as long as the program.
static u32 link_program(String prelude) {
    GLuint vertex = compile_shader(GL_VERTEX_SHADER, vertex_shader_source, prelude);
    GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, fragment_shader_source, prelude);
    GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vertex);
    gl.glAttachShader(program, fragment);
    gl.glLinkProgram(program);
    GLint linked = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[1024] = {};
        GLsizei written = 0;
        gl.glGetProgramInfoLog(program, sizeof log, &written, log);
        fatal("failed to link program: %\n", String(written, log));
    }
    gl.glDeleteShader(fragment);
    gl.glDeleteShader(vertex);
    // glUniform acts on the current program, so the program is made current before its samplers
    // are pointed at texture units 0 (atlas) and 1 (clip table). These bindings hold for the
    // program's lifetime.
    gl.glUseProgram(program);
    gl.glUniform1i(gl.glGetUniformLocation(program, "atlas"), 0);
    gl.glUniform1i(gl.glGetUniformLocation(program, "clips"), 1);
    return program;
}

void init_renderer(Tessary* t) {
    gl.glEnable(GL_BLEND);
    gl.glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);  // the shaders premultiply

    gl.glGenVertexArrays(1, &t->shader_vao);
    gl.glBindVertexArray(t->shader_vao);
    gl.glGenBuffers(1, &t->node_vbo);
    gl.glBindBuffer(GL_ARRAY_BUFFER, t->node_vbo);
    // All nine attribute locations get divisor 1, so the six vertices of each quad share one
    // instance's values.
    for (GLuint location = 0; location < 9; location += 1) {
        gl.glEnableVertexAttribArray(location);
        gl.glVertexAttribDivisor(location, 1);
    }
    // The VAO records these offsets with `node_vbo` as their source. `draw_instances` refills that
    // same buffer from offset 0, so the offsets stay valid every frame.
    point_instance_attributes(0);

    // Chosen in `draw_instances` by the list's clip depth: 0 uses this program, 1 or 2 uses
    // `shader_program`, and more than 2 uses `deep_clip_program`.
    t->unclipped_program = link_program(string("#version 330 core\n#define CLIP_LEVELS 0\n#define DEEP_CLIPS 0\n"));
    t->shader_program = link_program(string("#version 330 core\n#define CLIP_LEVELS 2\n#define DEEP_CLIPS 0\n"));
    t->deep_clip_program = link_program(string("#version 330 core\n#define CLIP_LEVELS 2\n#define DEEP_CLIPS 1\n"));

    // Without a window, the damage mode is left as it is.
    if (t->window) {
        t->window->damage.mode = damage_mode_from_environment();
        if (t->window->damage.mode == Damage_Mode::CHECK) {
            log_info("checking every frame drawn with damage against a full redraw");
        }
    }

    t->glyph_atlas.texture = make_atlas_texture(GLYPH_ATLAS_FIRST_SIDE);
    t->glyph_atlas.texture_side = GLYPH_ATLAS_FIRST_SIDE;

    // Room for the whole clip table; each frame writes only the rows it uses.
    gl.glGenTextures(1, &t->clip_texture);
    // Nearest filtering here also keeps the float texture complete without mipmaps for the vertex
    // and fragment shaders' texelFetch.
    gl.glBindTexture(GL_TEXTURE_2D, t->clip_texture);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, CLIP_TEXTURE_WIDTH, CLIP_TEXTURE_ROWS, 0, GL_RGBA, GL_FLOAT, nullptr);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// A single rectangle that covers the whole buffer is recognised by the other overload as "whole",
// so no stencil is used.
void draw_instances(const Draw_List& list, s32 width, s32 height, f32 scale, Vector4 clearing_color) {
    Damage_Rectangle everything = {0, 0, width, height};
    draw_instances(list, width, height, scale, clearing_color, {1, &everything});
}

void draw_instances(const Draw_List& list, s32 width, s32 height, f32 scale, Vector4 clearing_color,
                    View<Damage_Rectangle> rectangles) {
    Tessary* t = current_tessary;
    gl.glViewport(0, 0, width, height);
    gl.glClearColor(clearing_color.x, clearing_color.y, clearing_color.z, clearing_color.w);
    // The atlas grows before the uploads, so glyphs placed beyond the old side land in the new
    // texture.
    if (list.atlas_side > t->glyph_atlas.texture_side) grow_atlas_texture(&t->glyph_atlas, list.atlas_side);
    if (list.uploads.count > 0) {
        gl.glBindTexture(GL_TEXTURE_2D, t->glyph_atlas.texture);
        // Glyph rows are single bytes of any width, so rows get no padding. The row length lets
        // each upload come out of a wider bitmap, and it is reset to 0 afterwards so later unpacks
        // use the upload's own width.
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (const Atlas_Upload& upload : list.uploads) {
            gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, upload.row_length);
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, upload.x, upload.y, upload.width, upload.rows, GL_RED,
                               GL_UNSIGNED_BYTE, upload.bitmap);
        }
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }

    if (list.clips.count > 0) {
        // Two texels per entry: whole rows first, then the start of the last one.
        s64 texels = 2 * list.clips.count;
        // With the width of 1024 the shaders assume, 700 entries make 1400 texels: one full row,
        // then 376 texels at the start of row 1, read from float 1024 × 4 onward.
        s32 full_rows = s32(texels / CLIP_TEXTURE_WIDTH), rest = s32(texels % CLIP_TEXTURE_WIDTH);
        const f32* data = reinterpret_cast<const f32*>(list.clips.data);
        // Unit 1 is used for the upload so the atlas binding on unit 0 is untouched; unit 0 is
        // made active again afterwards.
        gl.glActiveTexture(GL_TEXTURE1);
        gl.glBindTexture(GL_TEXTURE_2D, t->clip_texture);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (full_rows > 0) {
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, CLIP_TEXTURE_WIDTH, full_rows, GL_RGBA, GL_FLOAT, data);
        }
        if (rest > 0) {
            gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, full_rows, rest, 1, GL_RGBA, GL_FLOAT,
                               data + s64(full_rows) * CLIP_TEXTURE_WIDTH * 4);
        }
        gl.glActiveTexture(GL_TEXTURE0);
    }

    // The uploads above still happen, but with no rectangles nothing is cleared or drawn.
    if (rectangles.count == 0) return;

    // One rectangle as large as the buffer draws the list as it is. Otherwise the rectangles are
    // cleared and marked in a stencil, and the instances that reach into any of them are drawn
    // once, in order, in one call that the stencil keeps inside them; rectangles may overlap.
    bool whole = rectangles.count == 1 && rectangles.data[0].x == 0 && rectangles.data[0].y == 0 &&
                 rectangles.data[0].width == width && rectangles.data[0].height == height;
    View<Draw_Instance> drawn = list.instances;
    Damage_Rectangle bounds = rectangles.data[0];
    if (!whole) {
        // Sized for the worst case, in which every instance is kept. The kept instances stay in
        // the list's order, so later ones still draw over earlier ones.
        Draw_Instance* kept = static_cast<Draw_Instance*>(
            allocate(list.instances.count * s64(sizeof(Draw_Instance)), current_allocator()));
        s64 count = 0;
        for (const Draw_Instance& instance : list.instances) {
            if (!draws_nothing(instance) && reaches(instance, rectangles, scale)) kept[count++] = instance;
        }
        drawn = {count, kept};
        // `bounds` becomes the box around all rectangles. For (10,10,20,20) and (50,0,10,10): x
        // 10, y 0, right 60, bottom 30, so width 50 and height 30.
        s32 right = bounds.x + bounds.width, bottom = bounds.y + bounds.height;
        for (const Damage_Rectangle& r : rectangles) {
            bounds.x = std::min(bounds.x, r.x);
            bounds.y = std::min(bounds.y, r.y);
            right = std::max(right, r.x + r.width);
            bottom = std::max(bottom, r.y + r.height);
        }
        bounds.width = right - bounds.x;
        bounds.height = bottom - bounds.y;

        // The depth-stencil renderbuffer is created on first use and reallocated only when the
        // buffer size changes.
        if (t->damage_mask == 0) gl.glGenRenderbuffers(1, &t->damage_mask);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, t->damage_mask);
        if (t->damage_mask_width != width || t->damage_mask_height != height) {
            gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
            t->damage_mask_width = width;
            t->damage_mask_height = height;
        }
        gl.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t->damage_mask);
        // Stencil writes must be enabled for the clear to reach the stencil. It is cleared to 0
        // only within `bounds`, since the test below is scissored to `bounds` too.
        gl.glStencilMask(0xFF);
        gl.glClearStencil(0);
        gl.glEnable(GL_SCISSOR_TEST);
        // GL counts rows from the bottom; the rectangles from the top.
        gl.glScissor(bounds.x, height - bounds.y - bounds.height, bounds.width, bounds.height);
        gl.glClear(GL_STENCIL_BUFFER_BIT);
        gl.glClearStencil(1);
        for (const Damage_Rectangle& r : rectangles) {
            // With a height of 600, a rectangle at y 100 and height 50 becomes GL rows 450 to 499.
            // Overlapping rectangles simply set the same pixels to 1 again.
            gl.glScissor(r.x, height - r.y - r.height, r.width, r.height);
            gl.glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
        // Drawing is scissored to `bounds` and then, by the stencil, limited to pixels marked 1.
        // The mask of 0 and KEEP leave the stencil unchanged while drawing.
        gl.glScissor(bounds.x, height - bounds.y - bounds.height, bounds.width, bounds.height);
        gl.glStencilMask(0);
        gl.glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
        gl.glStencilFunc(GL_EQUAL, 1, 0xFF);
        gl.glEnable(GL_STENCIL_TEST);
    } else {
        // The whole buffer needs neither scissor nor stencil.
        gl.glClear(GL_COLOR_BUFFER_BIT);
    }

    if (drawn.count > 0) {
        u32 program = list.clip_depth == 0 ? t->unclipped_program
                      : list.clip_depth > 2 ? t->deep_clip_program
                                            : t->shader_program;
        gl.glUseProgram(program);
        // The viewport is passed in logical pixels: 1920 device pixels at scale 2 become 960,
        // which the vertex shader divides positions by.
        gl.glUniform2f(gl.glGetUniformLocation(program, "viewport"), f32(width) / scale, f32(height) / scale);
        gl.glUniform1f(gl.glGetUniformLocation(program, "scale"), scale);
        gl.glBindVertexArray(t->shader_vao);
        gl.glBindBuffer(GL_ARRAY_BUFFER, t->node_vbo);
        // The buffer is refilled each frame with only the drawn instances, so instance 0 sits at
        // offset 0, where the attribute offsets point.
        gl.glBufferData(GL_ARRAY_BUFFER, drawn.count * s64(sizeof(Draw_Instance)), drawn.data, GL_STREAM_DRAW);
        // The units match the sampler bindings set in `link_program`: the clip table on 1 and the
        // atlas on 0.
        gl.glActiveTexture(GL_TEXTURE1);
        gl.glBindTexture(GL_TEXTURE_2D, t->clip_texture);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, t->glyph_atlas.texture);
        // Six vertices make the quad's two triangles, whose corners the vertex shader takes from
        // gl_VertexID.
        gl.glDrawArraysInstanced(GL_TRIANGLES, 0, 6, GLsizei(drawn.count));
    }
    if (!whole) {
        gl.glDisable(GL_STENCIL_TEST);
        gl.glDisable(GL_SCISSOR_TEST);
        // The stencil mask is restored to 0xFF so later stencil clears take effect again.
        gl.glStencilMask(0xFF);
        // The buffer's framebuffer is the device's; it takes back its own attachments.
        gl.glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        // Here `drawn` points at `kept`, allocated above with the same allocator.
        release(const_cast<Draw_Instance*>(drawn.data), current_allocator());
    }
    gl.glFlush();
}

}  // namespace tessary
