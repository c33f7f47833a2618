// layout() shares its walks over the node array between passes; that must give exactly what
// running the six passes one after the other gives, on a real page, in wide and narrow windows
// where text wraps and rows shrink.
#include <cstring>
#include <vector>

#include "demo/demo_fixture.h"

using namespace demo;

namespace {

struct Laid_Out {
    std::vector<Node> nodes;
    std::vector<Layout_Box> boxes;
    std::vector<Glyphs> glyphs;
    std::vector<Vector2> glyph_positions;
};

Laid_Out snapshot(const Array<Node>& tree) {
    Laid_Out result;
    result.nodes.resize(size_t(tree.count));
    memcpy(static_cast<void*>(result.nodes.data()), tree.data, size_t(tree.count) * sizeof(Node));
    const Array<Layout_Box>& boxes = current_tessary->layout_boxes;
    result.boxes.resize(size_t(boxes.count));
    memcpy(static_cast<void*>(result.boxes.data()), boxes.data, size_t(boxes.count) * sizeof(Layout_Box));
    const Array<Glyphs>& glyphs = current_tessary->glyphs;
    result.glyphs.assign(glyphs.data, glyphs.data + glyphs.count);
    for (const Node& node : tree) {
        for (const Glyph& g : glyphs_of(node).array) result.glyph_positions.push_back(g.position);
    }
    return result;
}

// Where the glyphs live (lent by the cache, or a copy of the frame's) is no result of layout;
// their positions are compared on their own.
std::vector<Glyphs> comparable(std::vector<Glyphs> glyphs) {
    for (Glyphs& g : glyphs) g.array = {g.array.count, nullptr, 0, {}};
    return glyphs;
}

void restore(Array<Node>* tree, const Laid_Out& built) {
    memcpy(static_cast<void*>(tree->data), built.nodes.data(), built.nodes.size() * sizeof(Node));
    memcpy(static_cast<void*>(current_tessary->layout_boxes.data), built.boxes.data(),
           built.boxes.size() * sizeof(Layout_Box));
    memcpy(static_cast<void*>(current_tessary->glyphs.data), built.glyphs.data(), built.glyphs.size() * sizeof(Glyphs));
}

}  // namespace

TEST(LayoutWalks, SharedWalksGiveExactlyWhatTheSixPassesGive) {
    struct Size {
        s32 width, height;
    } sizes[] = {{1200, 720}, {700, 500}, {420, 900}};
    for (Size size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        Demo& d = fresh_demo();
        Wayland_EGL_Window& window = d.ui.window;
        window.width = window.logical_width = size.width;
        window.height = window.logical_height = size.height;
        d.frame();
        d.frame();

        flat_pool_reset(&d.ui.frame_pool, false);
        begin_frame();
        COMPONENT(App);
        Array<Node>& tree = d.ui.tessary.node_tree;
        Laid_Out built = snapshot(tree);

        fit_sizes();
        grow_and_shrink();
        wrap_text();
        refit_heights();
        grow_heights();
        place();
        Laid_Out by_passes = snapshot(tree);

        restore(&tree, built);
        layout();
        Laid_Out by_walks = snapshot(tree);
        end_frame();

        ASSERT_EQ(by_walks.nodes.size(), by_passes.nodes.size());
        EXPECT_EQ(memcmp(by_walks.nodes.data(), by_passes.nodes.data(), by_passes.nodes.size() * sizeof(Node)), 0);
        ASSERT_EQ(by_walks.glyphs.size(), by_passes.glyphs.size());
        std::vector<Glyphs> walked = comparable(by_walks.glyphs), passed = comparable(by_passes.glyphs);
        EXPECT_EQ(memcmp(walked.data(), passed.data(), passed.size() * sizeof(Glyphs)), 0);
        ASSERT_EQ(by_walks.boxes.size(), by_passes.boxes.size());
        EXPECT_EQ(memcmp(by_walks.boxes.data(), by_passes.boxes.data(), by_passes.boxes.size() * sizeof(Layout_Box)), 0);
        EXPECT_EQ(by_walks.glyph_positions.size(), by_passes.glyph_positions.size());
        EXPECT_EQ(memcmp(by_walks.glyph_positions.data(), by_passes.glyph_positions.data(),
                         by_passes.glyph_positions.size() * sizeof(Vector2)), 0);
        // The narrowest window does wrap text: some text element is taller than one line.
        bool wrapped = false;
        for (const Node& node : tree) {
            if (glyphs_of(node).array.count == 0) continue;
            f32 line = glyphs_of(node).line_height * node.style.font_size / 2048;
            wrapped = wrapped || node.size.y > line * 1.5f;
        }
        if (size.width == 420) {
            EXPECT_TRUE(wrapped);
        }
    }
}
