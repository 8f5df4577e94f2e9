// The gradient-noise tables, filled before main from a fixed pseudo-random
// sequence, and the noise function Noise3.
#pragma once

#include "core/vector.h"

extern int noisePerm[514];
extern qmVector noiseGrad[514];

float Noise3(const qmVector& p);
