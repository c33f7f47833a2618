// Layout: the sizes and positions of the frame's element tree, in logical pixels.
//
// Called once per frame, after the components have built the tree and before drawing:
//
//     begin_frame();
//     COMPONENT(App);
//     layout();        // every element's size and position, text broken into lines
//     draw({0, 0, 0, 1});
//
// Layout has six passes over the layout boxes (`Tessary::layout_boxes`, one per node at the
// node's index); the first runs while the tree is built, as each element closes (its children
// are complete then), and `layout()` runs the other five; the last one writes each element's
// size, position and clipping rectangle back to its node. A node's children always come after
// it, so walking the array backwards reaches children before parents (fitting content) and walking it
// forwards reaches parents before children (handing out space, placing):
//
//     1. fit_sizes            backwards  content sizes of FIT and GROW containers (at close)
//     2. grow_and_shrink      forwards   root from the window, stretch across, share along
//     3. wrap_text            backwards  text into lines at the widths now known, text heights
//     4. refit_heights        backwards  pass 1 on heights, taking in the text heights
//     5. grow_heights         forwards   pass 2 on heights, without shrinking
//     6. place                forwards   positions and justification
#pragma once

#include "tessary/core/tessary.h"

namespace tessary {

void layout();

// Border and padding at both ends of an axis.
f32 fitting_base(const Node* node, Direction direction);
// `size` along the axis without the fitting base.
f32 inner_size(const Node* node, Direction direction);
// Margin, `size` and margin along the axis.
f32 outer_size(const Node* node, Direction direction);
// Within 0.001.
inline bool approximately_equal(f32 a, f32 b) {
    f32 difference = a - b;
    return difference < 0.001f && difference > -0.001f;
}
// The layout box of a node that has just closed, from its node; then fit_node.
void fill_layout_box(Layout_Box* box, const Node& node);

// The passes, in the order `layout()` runs them; each works on the current UI context's tree.
void fit_sizes();
void grow_and_shrink();
void wrap_text();
void refit_heights();
void grow_heights();
void place();

// The passes one node at a time. `layout()` walks the array three times, not five: passes 3 and
// 4 both go backwards and pass 4 at a node reads only what pass 3 has finished at the nodes
// after it, so they share one walk, and passes 5 and 6 share one forwards. Once a tree outgrows
// the caches, each walk costs a read of the whole array.
void fit_node(Layout_Box* box);
void refit_node(Layout_Box* box);

struct Growing {
    Vector2 window_size;  // logical pixels
    Array<Layout_Box*> list;  // scratch: the children growing or shrinking
    bool heights_only;
};
Growing start_growing(bool heights_only);
void grow_node(Layout_Box* box, Growing* growing);
void finish_growing(Growing* growing);

// Glyph indices, both inclusive.
struct Line {
    s64 start;
    s64 end;
};

struct Wrapping {
    Array<Line> lines;  // scratch: the lines of one text element
};
Wrapping start_wrapping();
// Wraps a node's text at the width in its `size`, and sets its height.
void wrap_node(s64 index, Node* node, Wrapping* wrapping);
// wrap_node for the node at `index` of the tree, with the width and height of its layout box.
void wrap_box(s64 index, Wrapping* wrapping);
void finish_wrapping(Wrapping* wrapping);

void place_node(s64 index);

}  // namespace tessary
