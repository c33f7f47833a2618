// Every element of every frame is a Node, copied into the tree and walked by each layout pass,
// so its size is a budget: it may shrink, but growing it is a decision to make on purpose, with
// the figure here and in docs/performance.md updated together.
#include <gtest/gtest.h>

#include "tessary/core/tessary.h"

TEST(NodeSize, TheNodeRecordDoesNotGrowUnnoticed) {
    EXPECT_LE(sizeof(tessary::Node), 528u);
    EXPECT_LE(sizeof(tessary::Node_Measurement), 64u);
}
