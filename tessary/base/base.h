// The project's base: numbers and vectors, strings and views, logging and fatal exits,
// assertions, allocators with the thread context, resizable arrays, the clock and the
// random source. Every other folder builds on these.
#pragma once

#include "tessary/base/allocator.h"
#include "tessary/base/array.h"
#include "tessary/base/assert.h"
#include "tessary/base/clock.h"
#include "tessary/base/flat_pool.h"
#include "tessary/base/log.h"
#include "tessary/base/random.h"
#include "tessary/base/string.h"
#include "tessary/base/types.h"
