#include "tessary/core/state.h"

namespace tessary {

State_Slot begin_state_slot(s64 type_size, String name) {
    Tessary* t = current_tessary;
    ASSERT(t->parent_index != -1, "state(initial: %) must be called from inside an element", name);
    Node* node = &t->node_tree.data[t->parent_index];
    if (node->state_size == 0) node->state_offset = t->state_used;
    ASSERT(node->state_offset + node->state_size == t->state_used,
           "call state() before any child element that uses state");
    s64 size = (type_size + 7) & ~s64(7);
    if (t->state_used + size > STATE_BUFFER_SIZE) {
        fatal("state buffer is full: % bytes used, % more requested", t->state_used, size);
    }
    return {(*t->state_buffers)[t->state_current] + t->state_used, size};
}

void finish_state_slot(State_Slot slot) {
    Tessary* t = current_tessary;
    Node* node = &t->node_tree.data[t->parent_index];
    Measurement_Lookup last = get_measurement();
    if (last.found && node->state_size + slot.size <= last.measurement.state_size) {
        const u8* previous = (*t->state_buffers)[1 - t->state_current];
        memcpy(slot.memory, previous + last.measurement.state_offset + node->state_size, size_t(slot.size));
    }
    node->state_size += slot.size;
    t->state_used += slot.size;
}

Scope_Opening open_scope(u64 key) {
    Tessary* t = current_tessary;
    Scope_Opening opening{t->parent_index, t->scope_key, t->node_tree.count};
    Node scope;
    scope.kind = Kind::SCOPE;
    scope.parent = t->parent_index;
    scope.key = key;
    if (t->node_tree.allocator.kind == Allocator_Kind::NONE) t->node_tree.allocator = t->persistent_allocator;
    array_add(&t->node_tree, scope);
    append_layout_box()->kind = Kind::SCOPE;
    t->parent_index = opening.node_index;
    t->scope_key = key;
    return opening;
}

void close_scope(const Scope_Opening& opening) {
    Tessary* t = current_tessary;
    Measurement_Lookup last = get_measurement();
    ASSERT(!last.found || last.measurement.state_size == t->node_tree.data[opening.node_index].state_size,
           "scope called state() a different number of times than last frame");
    t->parent_index = opening.parent_index;
    t->scope_key = opening.scope_key;
}

}  // namespace tessary
