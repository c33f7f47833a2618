/*
 * Checks where layout() places nodes. Each case builds a tree with ELEMENT blocks, the test lays
 * it out, and each listed node's position is compared with the expected one. The cases cover flow
 * order with border, padding and margins, root placement, justification on both axes, RELATIVE and
 * FIXED placement, translate and children_offset. Node indices in the expectations follow the
 * order in which each build function opens its ELEMENT blocks, so adding or reordering a block
 * shifts every index after it.
 */
#include "layout_fixture.h"

using namespace tessary;

namespace {

// One table row: build opens a fresh tree, and positions lists the nodes to check, by opening
// order.
struct Placement_Case {
    const char* name;
    void (*build)();
    std::vector<Expected_Box> positions;
};

// Both helpers return a Placement of the given kind with the offset as its x and y.
constexpr Placement relative(f32 x, f32 y) { return {Placement_Kind::RELATIVE, {x, y}}; }
constexpr Placement fixed_at(f32 x, f32 y) { return {Placement_Kind::FIXED, {x, y}}; }

const Placement_Case placement_cases[] = {
    {"flow children follow each other inside border and padding, margins along only",
     [] {
         // Child 1 lands at (7, 7): border 1 plus left padding 4 plus left margin 2, and border 1
         // plus top padding 6. Its 9/9 vertical margins cross the row and are not applied. Child 2
         // starts at 7 + 50 + 3 = 60.
         ELEMENT({.border_width = all(1), .padding = {{4, 0}, {6, 0}}}) {
             ELEMENT({.width = fixed(50), .height = fixed(10), .margin = {{2, 3}, {9, 9}}}) {}
             ELEMENT({.width = fixed(50), .height = fixed(10)}) {}
         }
         ELEMENT({.padding = all(2), .direction = Direction::VERTICAL}) {
             ELEMENT({.width = fixed(50), .height = fixed(10), .margin = {{8, 0}, {3, 4}}}) {}
             ELEMENT({.width = fixed(50), .height = fixed(10)}) {}
         }
     },
     {{0, 0, 0}, {1, 7, 7}, {2, 60, 7}, {3, 0, 0}, {4, 2, 5}, {5, 2, 19}}},
    {"roots by placement: FLOW at its margins, FIXED at its offset, RELATIVE at both, all translated",
     [] {
         // The FLOW root sits at its margins plus translate, (3 + 1, 4 + 2). The FIXED root
         // ignores its margins and lands at (101, 202). The RELATIVE root adds both, giving (104,
         // 206). Roots do not stack after each other.
         ELEMENT({.width = fixed(10), .translate = {1, 2}, .margin = {{3, 0}, {4, 0}}}) {}
         ELEMENT({.placement = fixed_at(100, 200), .width = fixed(10), .translate = {1, 2},
                  .margin = {{3, 0}, {4, 0}}}) {}
         ELEMENT({.placement = relative(100, 200), .width = fixed(10), .translate = {1, 2},
                  .margin = {{3, 0}, {4, 0}}}) {}
     },
     {{0, 4, 6}, {1, 101, 202}, {2, 104, 206}}},
    {"END row narrower than its inner width sits flush right",
     [] {
         // The inner width is 300 - 20 = 280 and the children take 120, so the first child starts
         // at 10 + 160 = 170.
         ELEMENT({.width = fixed(300), .height = fixed(50), .padding = all(10), .x_justification = Alignment::END}) {
             ELEMENT({.width = fixed(50), .height = fixed(10)}) {}
             ELEMENT({.width = fixed(70), .height = fixed(10)}) {}
         }
     },
     {{1, 170, 10}, {2, 220, 10}}},
    {"END row wider than its inner width starts left of the inner box",
     [] {
         // The children need 140 of 100, so the start is 100 - 140 = -40, left of the box.
         ELEMENT({.width = fixed(100), .height = fixed(50), .x_justification = Alignment::END}) {
             ELEMENT({.width = fixed(80), .height = fixed(10)}) {}
             ELEMENT({.width = fixed(60), .height = fixed(10)}) {}
         }
     },
     {{1, -40, 0}, {2, 40, 0}}},
    {"CENTER column centres each child by its own width",
     [] {
         ELEMENT({.width = fixed(200), .height = fixed(100), .x_justification = Alignment::CENTER,
                  .direction = Direction::VERTICAL}) {
             ELEMENT({.width = fixed(50), .height = fixed(10)}) {}
             ELEMENT({.width = fixed(100), .height = fixed(20)}) {}
         }
     },
     {{1, 75, 0}, {2, 50, 10}}},
    {"a column's y_justification moves the stack, a row's moves each child across",
     [] {
         ELEMENT({.width = fixed(100), .height = fixed(100), .y_justification = Alignment::CENTER,
                  .direction = Direction::VERTICAL}) {
             ELEMENT({.width = fixed(10), .height = fixed(10)}) {}
             ELEMENT({.width = fixed(10), .height = fixed(30)}) {}
         }
         // In this row each child is aligned alone: 100 - 10 = 90 and 100 - 30 = 70. In the column
         // above, the 40-high stack is centred as one, starting at 30.
         ELEMENT({.width = fixed(100), .height = fixed(100), .y_justification = Alignment::END}) {
             ELEMENT({.width = fixed(10), .height = fixed(10)}) {}
             ELEMENT({.width = fixed(10), .height = fixed(30)}) {}
         }
     },
     {{1, 0, 30}, {2, 0, 40}, {3, 0, 0}, {4, 0, 90}, {5, 10, 70}}},
    {"RELATIVE from the parent's justified position, FIXED from the window; no sibling moves",
     [] {
         // The parent centres node 1 at (400 - 100) / 2 = 150. Node 2 adds (10, 20) and its
         // translate to get (161, 22). Node 3 still starts at 150, because the RELATIVE sibling
         // takes no space. Node 5 follows node 3 at 180.
         ELEMENT({.width = fixed(400), .height = fixed(300), .x_justification = Alignment::CENTER}) {
             ELEMENT({.width = fixed(100), .height = fixed(100)}) {
                 ELEMENT({.placement = relative(10, 20), .width = fixed(5), .translate = {1, 2}}) {}
                 ELEMENT({.width = fixed(30), .height = fixed(30)}) {}
                 ELEMENT({.placement = fixed_at(5, 6), .width = fixed(500), .translate = {1, 1}}) {}
                 ELEMENT({.width = fixed(30), .height = fixed(30)}) {}
             }
         }
     },
     {{1, 150, 0}, {2, 161, 22}, {3, 150, 0}, {4, 6, 7}, {5, 180, 0}}},
    {"translate moves a flow child and its descendants, not its siblings",
     [] {
         ELEMENT({}) {
             ELEMENT({.width = fixed(50), .height = fixed(50)}) {}
             // This element is 50 wide from its child, so node 4 still starts at 100 although node
             // 2 is translated.
             ELEMENT({.translate = {5, 7}}) {
                 ELEMENT({.width = fixed(50), .height = fixed(50)}) {}
             }
             ELEMENT({.width = fixed(50), .height = fixed(50)}) {}
         }
     },
     {{1, 0, 0}, {2, 55, 7}, {3, 55, 7}, {4, 100, 0}}},
    {"children_offset shifts the flow children only",
     [] {
         ELEMENT({}) {
             // Only the flow child moves by (-20, 3); the RELATIVE child stays at (0, 0).
             get_node()->children_offset = {-20, 3};
             ELEMENT({.width = fixed(50), .height = fixed(50)}) {}
             ELEMENT({.placement = relative(0, 0), .width = fixed(50), .height = fixed(50)}) {}
         }
     },
     {{1, -20, 3}, {2, 0, 0}}},
};

TEST_F(Layout_Test, Placement) {
    for (const Placement_Case& c : placement_cases) {
        // Each case opens a new frame, so node indices start again at 0.
        open_frame(800, 600, 1.0);
        c.build();
        layout();
        expect_boxes(c.positions, true, c.name);
    }
}

}  // namespace
