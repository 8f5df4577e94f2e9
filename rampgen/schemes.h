// The fifteen colour schemes of rampgen: each a list of colour stops that
// RampColor interpolates linearly, channel by channel.
#pragma once

#include "core/vector.h"

// The colour of scheme `type` at x, placed on the scheme as
// t = (x - lo) / (hi - lo) after clamping x to [lo, hi]. Numbers outside
// 1..15 give white. Computed in double, each channel rounded to float.
qmVector RampColor(float x, float lo, float hi, int type);

// The descriptions printed after the usage text, one line per entry,
// ending with the blank lines; null-terminated.
extern const char* const rampSchemeList[];
