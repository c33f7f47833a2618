// The UI context's shaping state, private to the text folder.
#pragma once

#include "tessary/base/array.h"
#include "tessary/base/types.h"

struct hb_buffer_t;
struct hb_font_t;
struct hb_face_t;

namespace tessary {

// One HarfBuzz font per font and applied weight. Re-applying a variation makes HarfBuzz
// allocate and recompute its coordinates, so every weight in use keeps an instance of its own,
// made on its first use and shared by all later calls.
struct Weight_Instance {
    hb_font_t* font;  // the font's `shaping_font`: the default instance
    u16 weight;
    hb_font_t* instance;
};

struct Shaping_Context {
    hb_buffer_t* buffer;  // reused by every call; it keeps its storage
    Array<Weight_Instance> instances;
};

Shaping_Context* create_shaping_context();
// A HarfBuzz font over `face` whose positions come out in font units, unhinted.
hb_font_t* create_unhinted_font(hb_face_t* face);

}  // namespace tessary
