/*
 * Tests per-element state and node pools by driving Test_UI frame by frame and checking what
 * survives between frames. state<T>(initial) returns a slot that keeps its value across frames
 * while the same element, found by its key, asks for it. Slots are sized in 8-byte steps and
 * counted in state_used. Misuse, a changed slot count or a full buffer ends the process with a
 * message. node_pool gives an element an allocator from a pool slot; the element keeps that slot
 * while it asks each frame, and loses it at the start of the frame after one where it did not ask.
 */
#include <gtest/gtest.h>

#include "support/ui_context.h"

using namespace tessary;
using namespace tessary::testing_support;

static s64 Counter() {
    // The initial value 100 is written only when the slot is new; later frames get the stored
    // count back, so the first call yields 101.
    s64* count = state<s64>(100);
    *count += 1;
    return *count;
}

TEST(State, ValuesPersistAcrossFramesAndNewKeysStartFromTheirInitialValue) {
    Test_UI ui;
    s64 seen[3] = {};
    for (int frame = 0; frame < 3; frame += 1) {
        // The same default key each frame finds the same slot, giving 101, 102, 103.
        ui.frame([&] { seen[frame] = COMPONENT(Counter); });
    }
    EXPECT_EQ(seen[0], 101);
    EXPECT_EQ(seen[1], 102);
    EXPECT_EQ(seen[2], 103);

    s64 fresh = 0;
    // A keyed component is a different node, so its slot starts again from 100 and its first frame
    // returns 101.
    ui.frame([&] { fresh = COMPONENT(String("another"), Counter); });
    EXPECT_EQ(fresh, 101) << "a key that did not exist last frame starts from the initial value";
}

TEST(State, ARowThatMovesKeepsItsStateBecauseLookupGoesByKey) {
    Test_UI ui;
    // Builds one frame with a keyed row per id in the given order; each row seeds its slot with id
    // * 10 on first sight, reports it, then adds one.
    auto rows = [&](std::initializer_list<int> order, s64* out) {
        ui.frame([&] {
            ELEMENT() {
                for (int id : order) {
                    ELEMENT({}, format("row-%", id)) {
                        s64* value = state<s64>(0);
                        if (*value == 0) *value = id * 10;
                        out[id] = *value;
                        *value += 1;
                    }
                }
            }
        });
    };
    s64 seen[4] = {};
    rows({1, 2, 3}, seen);
    // Reordered rows still find their own slots, so each reports its seed plus one (11, 21, 31)
    // rather than a neighbour's value.
    rows({3, 1, 2}, seen);
    EXPECT_EQ(seen[1], 11);
    EXPECT_EQ(seen[2], 21);
    EXPECT_EQ(seen[3], 31);
    // Rows 1 and 3 vanish and row 0 is new; its seed of 0 * 10 leaves the slot at 0, so it reports
    // 0, while row 2 goes on to 22.
    rows({0, 2}, seen);
    EXPECT_EQ(seen[0], 0) << "a new row starts fresh";
    EXPECT_EQ(seen[2], 22);
}

TEST(State, SlotsAreRoundedUpToEightBytes) {
    Test_UI ui;
    ui.frame([&] {
        ELEMENT() {
            bool* a = state<bool>();
            bool* b = state<bool>(true);
            // The array slot is used here only for its address.
            char* text = reinterpret_cast<char*>(state<Array<int>>());
            // Consecutive calls sit back to back, and each bool takes a full 8-byte slot.
            EXPECT_EQ(reinterpret_cast<u8*>(b) - reinterpret_cast<u8*>(a), 8);
            EXPECT_EQ(reinterpret_cast<u8*>(text) - reinterpret_cast<u8*>(b), 8);
            EXPECT_TRUE(*b);
        }
    });
    // 8 + 8 for the two bools plus 40 for the array slot; only this element uses state, so the
    // global total is the same 56.
    EXPECT_EQ(ui.node(0).state_size, 16 + 40);
    EXPECT_EQ(ui.tessary.state_used, 56);
}

struct Item {
    s64 id;
    char label[12];
};

TEST(State, AGrowableArrayKeepsItsItemsInTheNodesPool) {
    Test_UI ui;
    for (int frame = 0; frame < 4; frame += 1) {
        ui.frame([&] {
            ELEMENT() {
                Array<Item>* items = state<Array<Item>>();
                Node* node = get_node();
                // An Array held in state draws its items from the node's pool, so a slot is
                // claimed and the array uses that slot's allocator.
                EXPECT_NE(node->pool_slot, -1);
                EXPECT_EQ(items->allocator, ui.tessary.pool_slots[node->pool_slot].allocator);
                // One item was added on each earlier frame and each id matches its index, so the
                // items outlive the frame that added them.
                ASSERT_EQ(items->count, frame);
                for (s64 i = 0; i < items->count; i += 1) EXPECT_EQ((*items)[i].id, i);
                array_add(items, Item{frame, "item"});
            }
        });
    }
}

static void Leaf() {
    // A child element with its own slot, placed between a parent's state calls.
    ELEMENT() { state<s64>(); }
}

TEST(StateDeathTest, MisuseStopsWithTheMessage) {
    Test_UI ui;
    // Asking for state outside any element stops, and the message names the requested type.
    EXPECT_DEATH(ui.frame([] { state<f32>(); }), "state\\(initial: float\\) must be called from inside an element");
    // The parent's second state<bool> comes after a child has taken its own slot. An element's
    // slots lie consecutively, so this order is refused.
    EXPECT_DEATH(ui.frame([] {
        ELEMENT() {
            state<bool>();
            COMPONENT(Leaf);
            state<bool>();
        }
    }),
                 "call state\\(\\) before any child element that uses state");
}

TEST(StateDeathTest, ADifferentNumberOfSlotsThanLastFrameStops) {
    Test_UI ui;
    auto element_frame = [&](int slots) {
        ui.frame([&] {
            ELEMENT() {
                // The slot count must match the previous frame for the same element, so going from
                // 1 to 2 is fatal.
                for (int i = 0; i < slots; i += 1) state<s64>();
            }
        });
    };
    element_frame(1);
    EXPECT_DEATH(element_frame(2), "element called state\\(\\) a different number of times than last frame");

    auto scope_frame = [&](int slots) {
        ui.frame([&] {
            // A keyed component without an element holds its state as a scope and follows the same
            // count rule, here 1 then 0.
            COMPONENT(String("scope"), [&] {
                for (int i = 0; i < slots; i += 1) state<s64>();
            });
        });
    };
    scope_frame(1);
    EXPECT_DEATH(scope_frame(0), "scope called state\\(\\) a different number of times than last frame");
}

TEST(StateDeathTest, AFullBufferIsFatal) {
    Test_UI ui;
    struct Chunk {
        u8 bytes[8192];
    };
    EXPECT_EXIT(ui.frame([] {
        ELEMENT() {
            // The 8192-byte chunks fill the buffer, so the bool's 8-byte slot does not fit; the
            // exit code must be 255 and the message must match exactly.
            for (s64 i = 0; i < STATE_BUFFER_SIZE / 8192; i += 1) state<Chunk>();
            state<bool>();
        }
    }),
                testing::ExitedWithCode(255), "^state buffer is full: 16777216 bytes used, 8 more requested\n$");
}

TEST(Pools, AnElementKeepsItsSlotAndDataWhileItAsks) {
    Test_UI ui;
    s64 slots[2] = {};
    u8* memory = nullptr;
    for (int frame = 0; frame < 2; frame += 1) {
        ui.frame([&] {
            ELEMENT() {
                // Asking each frame keeps the same slot, so memory written on frame 0 is still
                // intact on frame 1.
                Allocator pool = node_pool();
                slots[frame] = get_node()->pool_slot;
                if (frame == 0) {
                    memory = static_cast<u8*>(allocate(64, pool));
                    memset(memory, 7, 64);
                }
            }
        });
    }
    EXPECT_EQ(slots[0], slots[1]);
    EXPECT_EQ(memory[63], 7);
}

TEST(Pools, AFrameWithoutTheCallFreesTheSlotAtTheNextFrameStart) {
    Test_UI ui;
    auto frame = [&](bool a, bool b, s64* slot_a, s64* slot_b) {
        ui.frame([&] {
            if (a) {
                ELEMENT({}, "a") {
                    node_pool();
                    *slot_a = get_node()->pool_slot;
                }
            }
            if (b) {
                ELEMENT({}, "b") {
                    node_pool();
                    *slot_b = get_node()->pool_slot;
                }
            }
        });
    };
    s64 a = -1, b = -1;
    frame(true, true, &a, &b);
    // Free slots are handed out lowest index first.
    EXPECT_EQ(a, 0) << "lowest index first";
    EXPECT_EQ(b, 1);
    Flat_Pool& pool_a = ui.tessary.pool_slots[0].pool;
    // Data is put into slot 0 from outside the frame, to check that releasing the slot empties it.
    allocate(100, ui.tessary.pool_slots[0].allocator);
    frame(false, true, &a, &b);  // frame n + 1 without "a"
    EXPECT_TRUE(ui.tessary.pool_slots[0].used) << "released only at the start of the following frame";
    frame(false, true, &a, &b);
    // After two frames without "a" the slot is free and its pool is rewound to the start of its
    // memory, but the memory stays reserved.
    EXPECT_FALSE(ui.tessary.pool_slots[0].used);
    EXPECT_EQ(pool_a.current_point, pool_a.memory_base);
    EXPECT_NE(pool_a.memory_base, nullptr) << "the reservation is kept";
    a = -1;
    // When "a" returns it again takes the lowest free index, 0, while "b" keeps 1.
    frame(true, true, &a, &b);
    EXPECT_EQ(a, 0) << "a fresh, empty slot";
    EXPECT_EQ(b, 1);
}

TEST(PoolsDeathTest, The257thClaimInOneFrameIsFatal) {
    Test_UI ui;
    EXPECT_EXIT(ui.frame([] {
        // 257 distinct keyed elements each claim a slot in one frame; the 257th exceeds the 256
        // slots and exits with code 255 and the full message.
        for (int i = 0; i < 257; i += 1) {
            ELEMENT({}, format("pool-%", i)) { node_pool(); }
        }
    }),
                testing::ExitedWithCode(255),
                "There are no more pool slots available \\(256\\)\\. This means one of three things:\n"
                "1\\) you have a bug in your code using more pools than you need;\n"
                "2\\) you're abusing pools, and you should not;\n"
                "3\\) we should increase our pool count to more than 256\\.\n\n"
                "If you think it is 3\\), get in touch with us to know if we should\\.\n$");
}
