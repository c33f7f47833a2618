/*
 * Lays out per-node state in the current half of two alternating buffers, and opens and closes
 * scope nodes. take_state_slot appends slots to one contiguous run per node. It points each slot
 * at last frame's value at the same position in that node's run in the other buffer, which
 * last_measurement locates. open_scope appends a SCOPE node and layout box and makes it the
 * parent; close_scope checks the state size against last frame and restores the parent and scope
 * key.
 */
#include "tessary/core/state.h"

#include <new>

namespace tessary {

State_Slot take_state_slot(s64 type_size, String name) {
    Tessary* t = current_tessary;
    ASSERT(t->parent_index != -1, "state(initial: %) must be called from inside an element", name);
    Node* node = &t->node_tree.data[t->parent_index];
    if (node->state_size == 0) node->state_offset = t->state_used;
    ASSERT(node->state_offset + node->state_size == t->state_used,
           "call state() before any child element that uses state");
    // Rounds up to a multiple of 8: a 13-byte type takes 16.
    s64 size = (type_size + 7) & ~s64(7);
    if (t->state_used + size > STATE_BUFFER_SIZE) {
        fatal("state buffer is full: % bytes used, % more requested", t->state_used, size);
    }
    State_Slot slot = {(*t->state_buffers)[t->state_current] + t->state_used, nullptr};
    const Node_Measurement* last = last_measurement();
    // An old value exists only if last frame's run reached this far: a third 8-byte slot needs a
    // last state_size of at least 24.
    if (last && node->state_size + size <= last->state_size) {
        slot.previous = (*t->state_buffers)[1 - t->state_current] + last->state_offset + node->state_size;
    }
    node->state_size += size;
    t->state_used += size;
    return slot;
}

Scope_Opening open_scope(u64 key) {
    Tessary* t = current_tessary;
    Scope_Opening opening{t->parent_index, t->scope_key, t->node_tree.count};
    if (t->node_tree.allocator.kind == Allocator_Kind::NONE) t->node_tree.allocator = t->persistent_allocator;
    array_grow_for(&t->node_tree, opening.node_index + 1);
    t->node_tree.count = opening.node_index + 1;
    // Made in place: a node is large, and a copy from a local costs as much as making it.
    Node* scope = new (&t->node_tree.data[opening.node_index]) Node{};
    scope->kind = Kind::SCOPE;
    scope->parent = s32(t->parent_index);
    scope->key = key;
    append_layout_box()->kind = Kind::SCOPE;
    t->parent_index = opening.node_index;
    t->scope_key = key;
    return opening;
}

void close_scope(const Scope_Opening& opening) {
    Tessary* t = current_tessary;
    const Node_Measurement* last = last_measurement();
    ASSERT(!last || last->state_size == t->node_tree.data[opening.node_index].state_size,
           "scope called state() a different number of times than last frame");
    t->parent_index = opening.parent_index;
    t->scope_key = opening.scope_key;
}

}  // namespace tessary
