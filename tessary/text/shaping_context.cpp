/*
 * Builds the UI context's shaping state in the long-lived allocator: a zeroed context holding one
 * HarfBuzz buffer that every shaping call reuses.
 */
#include "tessary/text/shaping_context.h"

#include <hb.h>

#include "tessary/core/tessary.h"

namespace tessary {

Shaping_Context* create_shaping_context() {
    Allocator allocator = current_tessary->persistent_allocator;
    Shaping_Context* context = allocate_zeroed<Shaping_Context>(1, allocator);
    context->buffer = hb_buffer_create();
    // The weight-instance array grows from the same allocator as the context.
    context->instances.allocator = allocator;
    return context;
}

}  // namespace tessary
