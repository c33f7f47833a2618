/*
 * Checks the sizes layout() gives. Each table case sets the window's size and scale, builds a
 * tree, lays it out and compares the listed nodes' sizes with the expected ones. The first table
 * covers grow factors, minimums, maximums, shrinking, a GROW root filling the window, GROW across
 * a row and out-of-flow children. The second table nests FIT and GROW over several levels. A last
 * test calls the axis helpers directly.
 */
#include "layout_fixture.h"

using namespace tessary;

namespace {

// Window width and height are in pixels before the scale: 1500 x 900 at 1.25 gives a logical 1200
// x 720.
struct Sizing_Case {
    const char* name;
    s32 window_width, window_height;
    f64 scale;
    void (*build)();
    std::vector<Expected_Box> sizes;
};

const Sizing_Case sizing_cases[] = {
    {"grow factors 1 and 3 share 400", 800, 600, 1.0,
     [] {
         // 400 split by factors 1 and 3 gives 100 and 300.
         ELEMENT({.width = fixed(400)}) {
             ELEMENT({.width = grow(1)}) {}
             ELEMENT({.width = grow(3)}) {}
         }
     },
     {{0, 400, NaN}, {1, 100, NaN}, {2, 300, NaN}}},
    {"a maximum hands the rest to the other child", 800, 600, 1.0,
     [] {
         ELEMENT({.width = fixed(400)}) {
             ELEMENT({.width = grow(1)}) {}
             // Capped at 50, this child leaves 350 for its sibling.
             ELEMENT({.max_width = 50, .width = grow(3)}) {}
         }
     },
     {{1, 350, NaN}, {2, 50, NaN}}},
    {"a minimum above the share is kept, the others share the rest", 800, 600, 1.0,
     [] {
         ELEMENT({.width = fixed(400)}) {
             // The first child keeps its minimum of 250; the other two split the remaining 150
             // into 75 each.
             ELEMENT({.min_width = 250, .width = grow(1)}) {}
             ELEMENT({.width = grow(1)}) {}
             ELEMENT({.width = grow(1)}) {}
         }
     },
     {{1, 250, NaN}, {2, 75, NaN}, {3, 75, NaN}}},
    {"an overflowing row shrinks its largest child first", 800, 600, 1.0,
     [] {
         ELEMENT({.width = fixed(300)}) {
             // The children take 400 of 300, so the 200-wide child shrinks to 100 to match the
             // others before any of them shrinks further.
             ELEMENT({.min_width = 0, .width = fixed(200)}) {}
             ELEMENT({.min_width = 0, .width = fixed(100)}) {}
             ELEMENT({.min_width = 0, .width = fixed(100)}) {}
         }
     },
     {{1, 100, NaN}, {2, 100, NaN}, {3, 100, NaN}}},
    {"a GROW root is the window's logical size", 1500, 900, 1.25,
     [] {
         ELEMENT({.width = grow(1), .height = grow(1), .padding = all(10)}) {
             ELEMENT({.width = fixed(10), .height = fixed(10)}) {}
         }
     },
     {{0, 1200, 720}}},
    {"GROW height in a row fills the inner height less the child's margins", 800, 600, 1.0,
     [] {
         // The inner height is 100 - 20 = 80. Child 1 gets 80 - 5 - 7 = 68, and child 2 stops at
         // its maximum of 30.
         ELEMENT({.height = fixed(100), .padding = block(10)}) {
             ELEMENT({.width = fixed(20), .height = grow(1), .margin = {{0, 0}, {5, 7}}}) {}
             ELEMENT({.width = fixed(20), .max_height = 30, .height = grow(1)}) {}
             ELEMENT({.width = fixed(20), .height = fixed(10)}) {}
         }
     },
     {{1, 20, 68}, {2, 20, 30}, {3, 20, 10}}},
    {"out-of-flow GROW children fill the parent and take no space", 800, 600, 1.0,
     [] {
         ELEMENT({.width = fixed(400), .padding = all(10)}) {
             // The inner width is 400 - 20 = 380. The RELATIVE child takes 380 less its 5 + 5
             // margins, which is 370. The flow child takes all 380, because the out-of-flow
             // children use no space.
             ELEMENT({.placement = {Placement_Kind::RELATIVE, {0, 0}}, .width = grow(1), .margin = {{5, 5}, {0, 0}}}) {}
             ELEMENT({.width = grow(1)}) {}
             ELEMENT({.placement = {Placement_Kind::FIXED, {0, 0}}, .width = grow(1)}) {}
         }
     },
     {{1, 370, NaN}, {2, 380, NaN}, {3, 380, NaN}}},
    {"a container with both axes FIXED ignores its children", 800, 600, 1.0,
     [] {
         ELEMENT({.width = fixed(100), .height = fixed(50)}) {
             ELEMENT({.width = fixed(300), .height = fixed(200)}) {}
         }
     },
     {{0, 100, 50}}},
};

TEST_F(Layout_Test, SizingEdgeCases) {
    for (const Sizing_Case& c : sizing_cases) {
        // Each case opens its own frame, with that case's window size and scale.
        open_frame(c.window_width, c.window_height, c.scale);
        c.build();
        layout();
        expect_boxes(c.sizes, false, c.name);
    }
}

// Each case fails when a pass runs in the wrong direction over the array or the passes run in
// the wrong order: content sizes must be known before space is shared, and a parent must have
// its share before its children split it.
const Sizing_Case nesting_cases[] = {
    {"FIT sizes add up from the leaves", 800, 600, 1.0,
     [] {
         // Row: 50 + (2 + 70 + 4) + 6 = 132 wide, and max(20, 30 + 1 + 1) + 6 = 38 high. Column:
         // max(132, 10) + 10 = 142 wide, and 38 + 10 + 10 = 58 high.
         ELEMENT({.padding = all(5), .direction = Direction::VERTICAL}) {
             ELEMENT({.padding = all(3)}) {
                 ELEMENT({.width = fixed(50), .height = fixed(20)}) {}
                 ELEMENT({.width = fixed(70), .height = fixed(30), .margin = {{2, 4}, {1, 1}}}) {}
             }
             ELEMENT({.width = fixed(10), .height = fixed(10)}) {}
         }
     },
     {{0, 142, 58}, {1, 132, 38}}},
    {"GROW splits a share that was itself grown", 600, 400, 1.0,
     [] {
         // Node 1 grows to the root's 600, and its 580 inner width is then split 290 and 290.
         ELEMENT({.width = grow(1), .height = grow(1)}) {
             ELEMENT({.width = grow(1), .padding = all(10)}) {
                 ELEMENT({.width = grow(1)}) {}
                 ELEMENT({.width = grow(1)}) {}
             }
         }
     },
     {{1, 600, NaN}, {2, 290, NaN}, {3, 290, NaN}}},
    {"a FIT column sized by one child stretches a GROW sibling across", 600, 400, 1.0,
     [] {
         // The column is 100 wide, from its fixed child, so its GROW child stretches to 100. The
         // sibling takes 600 - 100 = 500.
         ELEMENT({.width = grow(1)}) {
             ELEMENT({.direction = Direction::VERTICAL}) {
                 ELEMENT({.width = grow(1), .height = fixed(30)}) {}
                 ELEMENT({.width = fixed(100), .height = fixed(20)}) {}
             }
             ELEMENT({.width = grow(1)}) {}
         }
     },
     {{1, 100, 50}, {2, 100, 30}, {4, 500, NaN}}},
    {"a GROW child's content is its minimum and overflows a narrower row", 800, 600, 1.0,
     [] {
         // Node 1 keeps its content width of 300 inside a 200-wide row, which leaves node 3 with
         // 0.
         ELEMENT({.width = fixed(200)}) {
             ELEMENT({.width = grow(1)}) {
                 ELEMENT({.width = fixed(300)}) {}
             }
             ELEMENT({.width = grow(1)}) {}
         }
     },
     {{1, 300, NaN}, {3, 0, NaN}}},
    {"GROW heights in a column share what FIXED siblings leave", 800, 600, 1.0,
     [] {
         // 300 - 60 = 240 goes to node 2, and its children split that 1:3 into 60 and 180.
         ELEMENT({.height = fixed(300), .direction = Direction::VERTICAL}) {
             ELEMENT({.height = fixed(60)}) {}
             ELEMENT({.height = grow(1), .direction = Direction::VERTICAL}) {
                 ELEMENT({.height = grow(1)}) {}
                 ELEMENT({.height = grow(3)}) {}
             }
         }
     },
     {{2, NaN, 240}, {3, NaN, 60}, {4, NaN, 180}}},
};

TEST_F(Layout_Test, NestedFitAndGrow) {
    for (const Sizing_Case& c : nesting_cases) {
        open_frame(c.window_width, c.window_height, c.scale);
        c.build();
        layout();
        expect_boxes(c.sizes, false, c.name);
    }
}

TEST_F(Layout_Test, HelpersMeasureAlongAnAxis) {
    // All four sides differ on every box, so a helper that reads the wrong side or axis gives a
    // wrong sum.
    ELEMENT({.border_width = {{1, 2}, {3, 4}}, .width = fixed(100), .height = fixed(50),
             .padding = {{5, 6}, {7, 8}}, .margin = {{9, 10}, {11, 12}}}) {}
    const Node* n = &node(0);
    // fitting_base adds border and padding on both sides of the axis: 1 + 2 + 5 + 6 = 14.
    // inner_size subtracts that from the size: 100 - 14 = 86. outer_size adds the margins: 100 + 9
    // + 10 = 119.
    EXPECT_EQ(fitting_base(n, Direction::HORIZONTAL), 14);
    EXPECT_EQ(fitting_base(n, Direction::VERTICAL), 22);
    EXPECT_EQ(inner_size(n, Direction::HORIZONTAL), 86);
    EXPECT_EQ(inner_size(n, Direction::VERTICAL), 28);
    EXPECT_EQ(outer_size(n, Direction::HORIZONTAL), 119);
    EXPECT_EQ(outer_size(n, Direction::VERTICAL), 73);
    // A difference of 0.0009 counts as equal and 0.0011 does not.
    EXPECT_TRUE(approximately_equal(1.0f, 1.0009f));
    EXPECT_FALSE(approximately_equal(1.0f, 1.0011f));
}

}  // namespace
