#include "tessary/render/renderer.h"

namespace tessary {

// Compiled three times, after a first line that defines CLIP_LEVELS and DEEP_CLIPS: a software
// rasteriser shades both sides of every branch and the first round of every loop, so a frame
// without clips uses a program that cuts by none, the usual frame with clips one that has no
// loop and cuts by at most two levels, and only a frame with deeper chains one that follows them
// to any depth.
//
// Each instance is two triangles whose corners come from gl_VertexID, so no vertex or index
// buffer describes the quad. Colours are premultiplied here, once per vertex, and everything
// else that is one per instance is worked out here too, including the clip levels, which
// would otherwise be fetched per pixel.
const String vertex_shader_source = R"(
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 size;
layout(location = 2) in vec4 color;
layout(location = 3) in vec4 border_width;
layout(location = 4) in vec4 border_color;
layout(location = 5) in float border_radius;
layout(location = 6) in uvec4 texels;  // shares its bytes with border_width
layout(location = 7) in uint kind;
layout(location = 8) in uint clip;

uniform vec2 viewport;
uniform float scale;  // device pixels per logical pixel
uniform sampler2D clips;

noperspective out vec2 v_position;
flat out vec2 v_size;
flat out vec4 v_color;
flat out vec4 v_border_width;
flat out vec4 v_border_color;
flat out float v_border_radius;
noperspective out vec2 v_uv;  // atlas texels
flat out uint v_kind;
noperspective out vec2 v_window;
flat out vec4 v_clip_box[2];    // centre, half size
flat out vec4 v_clip_edges[2];  // left, top, right, bottom, on device pixel boundaries
flat out vec2 v_clip_radius;
flat out uint v_clip_rest;  // 1 + the clip entry around those two, or 0

const int CLIP_TEXTURE_WIDTH = 1024;
const vec2 corners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(0, 1), vec2(1, 0), vec2(1, 1));

// A box's left, top, right and bottom to the nearest boundaries between device pixels, as the
// rasteriser takes pixels for a box: from its vertices on the grid of 1/256 pixel, and a pixel
// whose centre lies on an edge inside the left and bottom edges, outside the top and right ones
// (GL's top-left rule, the framebuffer being flipped).
vec4 snapped(vec4 box) {
    vec4 device = floor(box * scale * 256.0 + 0.5) / 256.0;
    return vec4(ceil(device.x - 0.5), floor(device.y + 0.5), ceil(device.z - 0.5), floor(device.w + 0.5)) / scale;
}

void main() {
    vec2 corner = corners[gl_VertexID];
    v_position = corner * size;
    v_size = size;
    v_color = vec4(color.rgb * color.a, color.a);
    v_border_color = vec4(border_color.rgb * border_color.a, border_color.a);
    v_border_width = border_width;
    v_border_radius = border_radius;
    v_uv = mix(vec2(texels.xy), vec2(texels.zw), corner);
    v_kind = kind;
    v_window = position + corner * size;
    // A level that cuts nothing: a box far larger than any window.
    int entry = int(clip);
    for (int level = 0; level < 2; level += 1) {
        v_clip_box[level] = vec4(0.0, 0.0, 1e30, 1e30);
        v_clip_edges[level] = vec4(-1e30, -1e30, 1e30, 1e30);
        v_clip_radius[level] = 0.0;
        if (entry == 0) continue;
        int texel = 2 * (entry - 1);
        ivec2 at = ivec2(texel % CLIP_TEXTURE_WIDTH, texel / CLIP_TEXTURE_WIDTH);
        vec4 box = texelFetch(clips, at, 0);
        vec4 more = texelFetch(clips, at + ivec2(1, 0), 0);
        v_clip_box[level] = vec4((box.xy + box.zw) * 0.5, (box.zw - box.xy) * 0.5);
        v_clip_edges[level] = snapped(box);
        v_clip_radius[level] = more.x;
        entry = int(more.y + 0.5);
    }
    v_clip_rest = uint(entry);
    vec2 device = v_window / viewport * 2.0 - 1.0;
    gl_Position = vec4(device.x, -device.y, 0.0, 1.0);
    // A box with neither fill nor border to show (rows, spacers, the boxes of text) would blend
    // nothing into every pixel it covers; all six corners at one point rasterise no pixel at all.
    bool no_border = border_color.a == 0.0 || border_width == vec4(0.0);
    if (kind == 1u && color.a == 0.0 && no_border) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
}
)";

// A rounded box with a border of four widths: anti-aliased round outer corners, elliptical inner
// corners where the side widths differ, hard straight edges. Glyphs scale the colour by coverage.
// Every instance is then cut by the chain of clips around it: the two innermost levels come
// from the vertex shader, any further ones from the clip table (entries in a float texture, two
// texels each: the box, then the radius and the entry around it).
//
// Only curves are anti-aliased. A straight edge takes a pixel whole or not at all, by whether
// the pixel's centre is inside, for boxes (the rasteriser decides, the quad being the box) and
// clips alike: blending both sides of an edge that two boxes or two clips share, each over what
// is behind, would let that show through between them.
const String fragment_shader_source = R"(
noperspective in vec2 v_position;
flat in vec2 v_size;
flat in vec4 v_color;
flat in vec4 v_border_width;
flat in vec4 v_border_color;
flat in float v_border_radius;
noperspective in vec2 v_uv;
flat in uint v_kind;
noperspective in vec2 v_window;
flat in vec4 v_clip_box[2];
flat in vec4 v_clip_edges[2];
flat in vec2 v_clip_radius;
flat in uint v_clip_rest;

uniform sampler2D atlas;
uniform sampler2D clips;
uniform float scale;

out vec4 out_color;

const int CLIP_TEXTURE_WIDTH = 1024;
const int CLIP_DEPTH = 32;

// 1 inside the rounded box, 0 outside, in between on its round corners. The straight edges are
// `edges`, the box's on pixel boundaries: a centre is never within half a pixel of one, so
// two clips that meet share their edge exactly, however the position was interpolated.
float clip_level(vec2 centre, vec2 half_size, vec4 edges, float r, float pixel) {
    vec2 d = abs(v_window - centre) - half_size + r;
    if (r > 0.0 && d.x > 0.0 && d.y > 0.0) return clamp(0.5 - (length(d) - r) / pixel, 0.0, 1.0);
    return float(all(greaterThanEqual(v_window, edges.xy)) && all(lessThan(v_window, edges.zw)));
}

// 1 inside every clip around the fragment, 0 outside one, in between on a rounded edge.
float clip_coverage(float pixel) {
    float covered = 1.0;
#if CLIP_LEVELS > 0
    covered *= clip_level(v_clip_box[0].xy, v_clip_box[0].zw, v_clip_edges[0], v_clip_radius[0], pixel);
    covered *= clip_level(v_clip_box[1].xy, v_clip_box[1].zw, v_clip_edges[1], v_clip_radius[1], pixel);
#endif
#if DEEP_CLIPS
    int entry = int(v_clip_rest);
    for (int depth = 2; depth < CLIP_DEPTH && entry > 0; depth += 1) {
        int texel = 2 * (entry - 1);
        ivec2 at = ivec2(texel % CLIP_TEXTURE_WIDTH, texel / CLIP_TEXTURE_WIDTH);
        vec4 box = texelFetch(clips, at, 0);
        vec4 more = texelFetch(clips, at + ivec2(1, 0), 0);
        vec4 device = floor(box * scale * 256.0 + 0.5) / 256.0;  // snapped as in the vertex shader
        vec4 edges = vec4(ceil(device.x - 0.5), floor(device.y + 0.5), ceil(device.z - 0.5), floor(device.w + 0.5)) / scale;
        covered *= clip_level((box.xy + box.zw) * 0.5, (box.zw - box.xy) * 0.5, edges, more.x, pixel);
        entry = int(more.y + 0.5);
    }
#endif
    return covered;
}

float coverage(float distance) {
    return clamp(0.5 - distance / max(fwidth(distance), 1e-6), 0.0, 1.0);
}

void main() {
    float pixel = max(fwidth(v_window.x), 1e-6);
    float clipped = clip_coverage(pixel);
    if (clipped == 0.0) discard;
    if (v_kind == 2u) {
        out_color = v_color * texelFetch(atlas, ivec2(v_uv), 0).r * clipped;
        return;
    }
    out_color = v_color;
    float r = v_border_radius;
    vec2 p = v_position - v_size * 0.5;
    vec2 q = abs(p);
    vec2 corner_centre = v_size * 0.5 - r;
    float horizontal = p.x < 0.0 ? v_border_width.x : v_border_width.y;
    float vertical = p.y < 0.0 ? v_border_width.z : v_border_width.w;
    float a = max(r - horizontal, 0.0);
    float b = max(r - vertical, 0.0);
    vec2 d = q - corner_centre;
    float outer = coverage(length(d) - r);
    bool elliptical = a != 0.0 && b != 0.0;
    vec2 e = elliptical ? d / vec2(a, b) : vec2(0.0);
    float inner = coverage(length(e) - 1.0);
    if (r > 0.0 && d.x > 0.0 && d.y > 0.0) {
        vec4 colour = elliptical ? mix(v_border_color, v_color, inner) : v_border_color;
        out_color = colour * outer;
    } else {
        float to_left = v_position.x;
        float to_top = v_position.y;
        float to_right = v_size.x - v_position.x;
        float to_bottom = v_size.y - v_position.y;
        // A pixel whose centre lies on the box's edge (the rasteriser gives it to one of the two
        // boxes that share the edge) is the box's fill, not a border of no width.
        vec4 w = v_border_width;
        if ((w.x > 0.0 && to_left <= w.x) || (w.y > 0.0 && to_right <= w.y) || (w.z > 0.0 && to_top <= w.z) ||
            (w.w > 0.0 && to_bottom <= w.w)) {
            out_color = v_border_color;
        }
    }
    out_color *= clipped;
}
)";

}  // namespace tessary
