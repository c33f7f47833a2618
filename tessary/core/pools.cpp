/*
 * Hands each element an allocator over a flat pool from a fixed table of slots, and frees the
 * slots no element claimed during the frame. node_pool keeps the slot the node already holds, else
 * the slot its measurement from last frame recorded, else the first unused one, reserving that
 * pool's memory only on its first use. Each claim stamps the slot with the current frame, and
 * release_idle_pools frees every used slot with an older stamp, so an element keeps its pool only
 * by calling node_pool every frame.
 */
#include "tessary/core/state.h"

namespace tessary {

static const char POOLS_EXHAUSTED[] =
    "There are no more pool slots available (256). This means one of three things:\n"
    "1) you have a bug in your code using more pools than you need;\n"
    "2) you're abusing pools, and you should not;\n"
    "3) we should increase our pool count to more than 256.\n"
    "\n"
    "If you think it is 3), get in touch with us to know if we should.\n";

Allocator node_pool() {
    Tessary* t = current_tessary;
    ASSERT(t->parent_index != -1, "node_pool() must be called from inside an element");
    Node* node = &t->node_tree.data[t->parent_index];
    s64 slot = node->pool_slot;
    if (slot == -1) {
        Measurement_Lookup last = get_measurement();
        if (last.found && last.measurement.pool_slot != -1) slot = last.measurement.pool_slot;
    }
    if (slot == -1) {
        for (s64 i = 0; i < POOL_SLOT_COUNT; i += 1) {
            if (!t->pool_slots[i].used) {
                slot = i;
                break;
            }
        }
        if (slot == -1) fatal(POOLS_EXHAUSTED);
        Pool_Slot& claimed = t->pool_slots[slot];
        if (!claimed.pool.memory_base && !flat_pool_reserve(&claimed.pool, POOL_RESERVATION)) {
            // Without its reservation the pool has nothing to hand out; carrying on would lose data.
            fatal("a node pool could not reserve its % bytes", POOL_RESERVATION);
        }
        claimed.allocator = flat_pool_allocator(&claimed.pool);
        claimed.used = true;
    }
    node->pool_slot = slot;
    t->pool_slots[slot].last_frame = t->frame;
    return t->pool_slots[slot].allocator;
}

void release_idle_pools() {
    Tessary* t = current_tessary;
    for (Pool_Slot& slot : t->pool_slots) {
        // An older stamp means no node asked for this slot during the frame.
        if (!slot.used || slot.last_frame == t->frame) continue;
        flat_pool_reset(&slot.pool, true);
        slot.used = false;
    }
}

}  // namespace tessary
