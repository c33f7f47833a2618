/*
 * Tests key hashing and element tree building through Test_UI, which runs each lambda as one frame
 * and exposes the resulting nodes by index. Keys fold FNV-1a hashes of key strings into the
 * enclosing key; elements without a key string get keys that differ by call site. The measurement
 * tests build several frames in a row, because get_measurement returns records from an earlier
 * frame, looked up first at the same index and then by key.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/ui_context.h"

using namespace tessary;
using namespace tessary::testing_support;

TEST(Keys, Fnv1aKnownVectors) {
    // Fixed expected values of the 64-bit hash over zero, one and six bytes.
    EXPECT_EQ(fnv1a("", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(fnv1a("a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(fnv1a("foobar", 6), 0x85944171f73967e8ull);
}

TEST(Keys, ARootTakesItsLocalHashAndChildrenCombineWithTheEnclosingKey) {
    Test_UI ui;
    ui.frame([&] {
        ELEMENT({}, "root") {
            ELEMENT({}, "child") {}
        }
    });
    u64 root = fnv1a("root", 4);
    EXPECT_EQ(ui.node(0).key, root);
    // A child's key xors its own hash into the parent's key and then multiplies by FNV_PRIME, so
    // the same name under different parents gives different keys.
    EXPECT_EQ(ui.node(1).key, (root ^ fnv1a("child", 5)) * FNV_PRIME);
    EXPECT_EQ(ui.node(0).parent, -1);
    // After the frame, the scope key is back to all ones and no parent is open, which shows that
    // each close undid its open.
    EXPECT_EQ(ui.tessary.scope_key, ~0ull) << "balanced closes restore the key";
    EXPECT_EQ(ui.tessary.parent_index, -1);
}

static void Keyed() { ELEMENT() {} }

TEST(Keys, ANumberedKeyIsTheKeyOfItsFormattedString) {
    Test_UI ui;  // its frame pool holds the formatted strings
    s64 numbers[] = {0, 7, 10, 63, 1000000, -5, INT64_MAX, INT64_MIN};
    for (s64 n : numbers) {
        String written = format("switch-%", n);
        // numbered_key must hash exactly like the formatted text, including negatives and the
        // 64-bit extremes, so the two spellings can be used interchangeably.
        EXPECT_EQ(numbered_key("switch-", n).hash, fnv1a(written.data, written.count)) << n;
    }
    static_assert(numbered_key("", 42).hash == fnv1a("42", 2), "made while compiling too");

    ui.frame([&] {
        ELEMENT({}, "page") {
            ELEMENT({}, format("row-%", 3)) {}
            ELEMENT({}, numbered_key("row-", 3)) {}
            COMPONENT(format("switch-%", 12), Keyed);
            COMPONENT(numbered_key("switch-", 12), Keyed);
        }
    });
    // Seven nodes: the page, two rows, and two components that each add a scope node and the
    // element it holds.
    ASSERT_EQ(ui.tessary.node_tree.count, 7);
    EXPECT_EQ(ui.node(1).key, ui.node(2).key) << "elements";
    EXPECT_EQ(ui.node(3).key, ui.node(5).key) << "component scopes";
    EXPECT_EQ(ui.node(4).key, ui.node(6).key) << "and what they hold";
}

TEST(Keys, OneCallSiteInALoopRepeatsItsKeyUnlessAKeyStringIsGiven) {
    Test_UI ui;
    ui.frame([&] {
        ELEMENT() {
            for (int i = 0; i < 2; i += 1) {
                ELEMENT() {}
            }
            for (int i = 0; i < 2; i += 1) {
                ELEMENT({}, format("row-%", i)) {}
            }
        }
    });
    // Both loop iterations of one call site share a key; a formatted key string makes each
    // iteration distinct.
    EXPECT_EQ(ui.node(1).key, ui.node(2).key);
    EXPECT_NE(ui.node(3).key, ui.node(4).key);
    EXPECT_NE(ui.node(1).key, ui.node(3).key);
    // Two call sites on different lines differ, and a call site keeps its key from frame to frame.
    u64 first_frame_key = ui.node(1).key;
    ui.frame([&] {
        ELEMENT() {
            for (int i = 0; i < 2; i += 1) {
                ELEMENT() {}
            }
        }
    });
    // The inner element in this frame sits on a different line, so its key differs even though its
    // index is the same.
    EXPECT_NE(ui.node(1).key, first_frame_key) << "a different call site";
}

static void Inner() {
    ELEMENT({.z_index = 4}) {}
    ELEMENT() {}
}

TEST(ElementTree, ElementsOpenedInsideAScopeAreChildrenOfTheEnclosingElement) {
    Test_UI ui;
    ui.frame([&] {
        ELEMENT({.z_index = 2}) {
            COMPONENT(Inner);
        }
    });
    // The component adds a SCOPE node under the open element, but the elements inside it attach to
    // that element directly, so node 0's children run from 2 to 3 and the scope is not in the
    // sibling chain.
    ASSERT_EQ(ui.tessary.node_tree.count, 4);
    EXPECT_EQ(ui.node(1).kind, Kind::SCOPE);
    EXPECT_EQ(ui.node(1).parent, 0) << "a scope's parent is the open node";
    EXPECT_EQ(ui.node(2).parent, 0) << "scopes are skipped when finding the element ancestor";
    EXPECT_EQ(ui.node(0).first_child, 2);
    EXPECT_EQ(ui.node(0).last_child, 3);
    EXPECT_EQ(ui.node(2).next_sibling, 3);
    EXPECT_EQ(ui.node(2).z, 4);
    EXPECT_EQ(ui.node(3).z, 2) << "65535 inherits the element ancestor's z";
    EXPECT_EQ(ui.node(0).z, 2);
}

TEST(ElementTree, OpeningAndClosingClampSizes) {
    Test_UI ui;
    Element_Opening_Data text_like;
    ui.frame([&] {
        ELEMENT({.max_width = 50, .width = fixed(100), .height = fixed(20)}) {}
        ELEMENT({.border_width = all(1), .padding = in_line(block(8), 12)}) {}
        ELEMENT({.min_width = 30, .width = grow(1), .padding = all(5)}) {}
        // Opening and closing by hand lets a size be set between the two calls; closing clamps the
        // 90 down to the maximum of 40.
        text_like = open_element(Style{.max_width = 40}, 7);
        get_node()->size = {90, 10};
        close_element(text_like);
    });
    // The limits are the layout boxes'.
    const Array<Layout_Box>& boxes = ui.tessary.layout_boxes;
    Node& fixed_node = ui.node(0);
    // The fixed width sets the box minimum to 100, but the explicit maximum of 50 also applies,
    // and the node size takes the maximum.
    EXPECT_EQ(fixed_node.size.x, 50) << "the explicit maximum wins over the fixed size";
    EXPECT_EQ(boxes[0].min_size.x, 100);
    EXPECT_EQ(boxes[0].max_size.x, 50);
    EXPECT_EQ(fixed_node.size.y, 20);
    EXPECT_EQ(boxes[0].min_size.y, 20);
    EXPECT_EQ(boxes[0].max_size.y, 20);

    Node& fit = ui.node(1);
    // Across the axis this is 1 + 12 + 12 + 1 = 26, and down it is 1 + 8 + 8 + 1 = 18.
    EXPECT_EQ(fit.size.x, 26) << "a FIT axis starts at border + padding";
    EXPECT_EQ(fit.size.y, 18);
    EXPECT_EQ(boxes[1].min_size.x, 26);
    EXPECT_TRUE(std::isinf(boxes[1].max_size.x));

    Node& grow_node = ui.node(2);
    // Padding of 5 on each side gives the height minimum of 10.
    EXPECT_EQ(boxes[2].min_size.x, 30) << "an explicit minimum is kept";
    EXPECT_EQ(boxes[2].min_size.y, 10);
    EXPECT_EQ(grow_node.size.x, 30);

    EXPECT_EQ(ui.node(3).size.x, 40) << "closing clamps what was set between opening and closing";
}

TEST(Measurements, FoundByIndexThenByKeyAndBlankWhenMissing) {
    Test_UI ui;
    auto build = [&](bool extra) {
        ui.frame([&] {
            ELEMENT({.width = fixed(300)}, "page") {
                if (extra) {
                    ELEMENT({.width = fixed(1)}, "new") {}
                }
                ELEMENT({.width = fixed(42)}, "card") {
                    Measurement_Lookup m = get_measurement();
                    EXPECT_EQ(m.found, ui.tessary.frame > 1);
                    if (m.found) {
                        EXPECT_EQ(m.measurement.size.x, 42);
                    }
                }
                if (extra) {
                    ELEMENT({}, "also-new") {
                        Measurement_Lookup m = get_measurement();
                        EXPECT_FALSE(m.found);
                        EXPECT_TRUE(std::isnan(m.measurement.size.x));
                        EXPECT_TRUE(std::isnan(m.measurement.position.y));
                        EXPECT_TRUE(std::isnan(m.measurement.clipping_rectangle.w));
                        // A failed lookup returns NaN geometry, a zero state offset, pool slot -1
                        // and an all-ones key.
                        EXPECT_EQ(m.measurement.state_offset, 0);
                        EXPECT_EQ(m.measurement.pool_slot, -1);
                        EXPECT_EQ(m.measurement.key, ~0ull);
                    }
                }
            }
        });
    };
    // The card is found from the second frame onward: at its old index while the shape is
    // unchanged, and by key once a new element shifts it.
    build(false);
    build(false);  // same shape: the fast path at the same index
    build(true);   // the card moved from index 1 to 2: found by its key
    EXPECT_FALSE(get_measurement().found) << "nothing open, nothing to measure";
}

TEST(Measurements, TwoNodesWithOneKeyShareTheFirstMeasurementOnceTheTreeShifts) {
    Test_UI ui;
    f32 seen[2] = {};
    auto build = [&](bool shifted) {
        ui.frame([&] {
            ELEMENT() {
                if (shifted) {
                    ELEMENT() {}
                }
                for (int i = 0; i < 2; i += 1) {
                    ELEMENT({.width = fixed(f32(10 + i))}) {
                        Measurement_Lookup m = get_measurement();
                        // `seen` records each child's width from the previous frame, or -1 when no
                        // record was found.
                        seen[i] = m.found ? m.measurement.size.x : -1;
                    }
                }
            }
        });
    };
    build(false);
    build(false);
    EXPECT_EQ(seen[0], 10);
    EXPECT_EQ(seen[1], 11);
    build(true);
    // Once the tree shifts, neither finds its own: the first hits its sibling's old record at its
    // new index, the second falls back to the scan, which finds the first node with that key.
    EXPECT_EQ(seen[0], 11);
    EXPECT_EQ(seen[1], 10);
}
