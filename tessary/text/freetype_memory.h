// The FreeType library of a UI context, over a memory of its own. FreeType takes small blocks
// from its memory and gives them back within the same call in procedures the frame runs every
// time (the variation descriptor read by `set_weight`, the normalised coordinates of setting
// them); a few of the blocks it gave back are kept and handed out again, so those calls stop
// reaching the heap after their first use.
#pragma once

#include "tessary/base/allocator.h"

struct FT_LibraryRec_;

namespace tessary {

inline constexpr s64 RECYCLED_BLOCK_COUNT = 16;
inline constexpr s64 RECYCLED_BLOCK_LIMIT = 65536;  // larger blocks go straight back to the heap

// Blocks FreeType has freed, waiting to be handed out again; at most COUNT × LIMIT bytes.
struct Recycled_Blocks {
    void* blocks[RECYCLED_BLOCK_COUNT];
    s64 count;
};

// A library with FreeType's default modules and properties, as FT_Init_FreeType makes it; its
// memory records come from `allocator` and live as long as the library.
FT_LibraryRec_* create_freetype_library(Allocator allocator);

}  // namespace tessary
