// The program's one font, Inter 4.1 variable (opsz 14–32, wght 100–900), compiled in.
#pragma once

#include "tessary/base/string.h"

namespace tessary {

String compiled_in_font();

}  // namespace tessary
