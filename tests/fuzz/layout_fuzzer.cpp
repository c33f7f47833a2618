// Random element trees with random styles and texts through the layout and text passes: two
// frames per input (the second one sees the first one's measurements), then every node must
// have a position and size that are numbers, as long as the input's own numbers were finite.
//
// Input: a stream of bytes read as needed; each element takes one byte that says what comes
// next (a child, a sibling, a text, the end of the parent), a few style bytes that pick among
// interesting values, and text elements take up to 48 bytes as their content, valid UTF-8 or
// not. Running out of bytes closes everything.
#include <stdlib.h>

#include <cmath>
#include <cstdio>

#include "tessary/core/tessary.h"
#include "tessary/layout/layout.h"
#include "tessary/text/font_data.h"
#include "tessary/text/text.h"
#include "tessary/wayland/window.h"

using namespace tessary;

namespace {

struct Reader {
    const u8* data;
    size_t size;
    size_t at;

    u8 byte() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
};

// Finite lengths from small to absurd, negative ones included: styles come from code, and code
// can compute anything.
constexpr f32 lengths[] = {0, 1, 2.5f, 8, 16, 40, 150, 380, 1200, 1e4f, 1e6f, -1, -40, 0.001f, 1e-30f, 3e9f};
// Font sizes stay within what the text element accepts (a negative one or one past 65535 pixels
// is an assertion by design).
constexpr f32 font_sizes[] = {16, 14, 20, 0, 1, 0.25f, 72, 200, 1000, 0.5f};
constexpr u16 weights[] = {600, 100, 400, 900, 0, 1, 65534, 1000};
constexpr f32 line_heights[] = {1.0f, 0.0f, 1.5f, 3.0f, -1.0f, 0.01f};

template <typename T, s64 N>
T pick(Reader* reader, const T (&values)[N]) {
    return values[reader->byte() % N];
}

f32 length(Reader* reader) { return pick(reader, lengths); }

Sizing sizing(Reader* reader) {
    switch (reader->byte() % 5) {
        case 0: return {Sizing_Kind::FIT, 0};
        case 1: return fixed(length(reader));
        case 2: return grow(pick(reader, lengths));
        default: return {};  // unset
    }
}

Sides sides(Reader* reader) {
    u8 choice = reader->byte();
    if (choice % 3 == 0) return {};
    f32 a = length(reader), b = choice % 3 == 1 ? a : length(reader);
    return {{a, b}, {b, a}};
}

Style random_style(Reader* reader) {
    Style style = {};
    u8 flags = reader->byte();
    style.width = sizing(reader);
    style.height = sizing(reader);
    if (flags & 1) style.padding = sides(reader);
    if (flags & 2) style.margin = sides(reader);
    if (flags & 4) style.border_width = sides(reader);
    if (flags & 8) {
        style.min_width = length(reader);
        style.max_width = length(reader);
    }
    if (flags & 16) {
        style.min_height = length(reader);
        style.max_height = length(reader);
    }
    if (flags & 32) {
        style.direction = Direction(reader->byte() % 2);
        style.x_justification = Alignment(reader->byte() % 3);
        style.y_justification = Alignment(reader->byte() % 3);
        style.overflow = Overflow(reader->byte() % 6);
    }
    if (flags & 64) {
        style.text_wrapping = Text_Wrapping(reader->byte() % 3);
        style.font_size = pick(reader, font_sizes);
        style.font_weight = pick(reader, weights);
        style.line_height = pick(reader, line_heights);
    }
    if (flags & 128) {
        u8 kind = reader->byte() % 3;
        style.placement = {Placement_Kind(kind), {length(reader), length(reader)}};
        style.translate = {length(reader), length(reader)};
    }
    return style;
}

constexpr s64 MAX_NODES = 400;
constexpr s64 MAX_DEPTH = 24;

void build(Reader* reader, s64 depth, s64* nodes) {
    while (!reader->done() && *nodes < MAX_NODES) {
        u8 what = reader->byte();
        *nodes += 1;
        switch (what % 4) {
            case 0: return;  // end of this parent
            case 1: {
                size_t count = reader->byte() % 49;
                if (count > reader->size - reader->at) count = reader->size - reader->at;
                String content = {s64(count), reinterpret_cast<const char*>(reader->data + reader->at)};
                reader->at += count;
                text(content, random_style(reader), format("%", *nodes));
                break;
            }
            default: {
                Element_Block block(random_style(reader), format("%", *nodes));
                if (what % 4 == 2 && depth < MAX_DEPTH) build(reader, depth + 1, nodes);
                break;
            }
        }
    }
}

struct World {
    Wayland_EGL_Window window;
    Tessary tessary;
    Font font;
    Flat_Pool frame_pool;
};

World* world;

void check_tree() {
    const Array<Node>& tree = world->tessary.node_tree;
    for (s64 i = 0; i < tree.count; i += 1) {
        const Node& node = tree.data[i];
        if (std::isnan(node.position.x) || std::isnan(node.position.y) || std::isnan(node.size.x) ||
            std::isnan(node.size.y)) {
            fprintf(stderr, "node %lld of %lld: position (%g, %g), size (%g, %g)\n", (long long)i,
                    (long long)tree.count, node.position.x, node.position.y, node.size.x, node.size.y);
            abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world = new World;
    world->window.logical_width = 1200;
    world->window.logical_height = 720;
    world->window.width = 1200;
    world->window.height = 720;
    init_keyboard_state(&world->window.keyboard_state);
    world->window.text = {0, world->window.text_buffer};
    Push_Allocator heap(heap_allocator());
    world->font = create_font(compiled_in_font());
    Base_Style base = {.font = &world->font};
    init_tessary(&world->tessary, &world->window, nullptr, &base);
    init_font(&world->font);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The window's scale and size are part of the input: 1 to 3 in steps, sizes down to zero.
    world->window.scale = 1.0 + (data[0] % 9) * 0.25;
    world->window.logical_width = s32(data[0] / 9 % 4 == 0 ? 0 : 1200 / (data[0] / 9 % 4));
    world->window.width = s32(world->window.logical_width * world->window.scale + 0.5);
    Allocator previous = context.allocator;
    context.allocator = flat_pool_allocator(&world->frame_pool);
    for (s32 frame = 0; frame < 2; frame += 1) {
        Reader reader = {data, size, 1};
        s64 nodes = 0;
        begin_frame();
        build(&reader, 0, &nodes);
        layout();
        check_tree();
        end_frame();
        reset_temporary_storage();
        flat_pool_reset(&world->frame_pool, false);
    }
    context.allocator = previous;
    return 0;
}
