// Layout: the sizes and positions of the frame's element tree, in logical pixels.
//
// Called once per frame, after the components have built the tree and before drawing:
//
//     begin_frame();
//     component(App);
//     layout();        // every element's size and position, text broken into lines
//     draw({0, 0, 0, 1});
//
// `layout()` runs six passes over the node array. A node's children always come after it, so
// walking the array backwards reaches children before parents (fitting content) and walking it
// forwards reaches parents before children (handing out space, placing):
//
//     1. fit_sizes            backwards  content sizes of FIT and GROW containers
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
bool approximately_equal(f32 a, f32 b);
// Adds a flow child's size and minimum along `fit_direction` to its container.
void fit_child(Node* node, const Node* child, Direction fit_direction);

// The passes, in the order `layout()` runs them; each works on the current UI context's tree.
void fit_sizes();
void grow_and_shrink();
void wrap_text();
void refit_heights();
void grow_heights();
void place();

}  // namespace tessary
