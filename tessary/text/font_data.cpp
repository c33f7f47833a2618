/*
 * Wraps the font bytes linked in between two external symbols as one String.
 */
#include "tessary/text/font_data.h"

extern "C" const char tessary_font_data[];
extern "C" const char tessary_font_data_end[];

namespace tessary {

String compiled_in_font() { return {tessary_font_data_end - tessary_font_data, tessary_font_data}; }

}  // namespace tessary
