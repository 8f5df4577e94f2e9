// qmNoiseTables: the gradient-noise tables, filled once from a fixed
// pseudo-random sequence and read-only after; and the noise function Noise3.
#pragma once

#include "core/vector.h"

struct qmNoiseTables {
    int perm[514];
    qmVector grad[514];
};

// The one set of tables, filled on first use (safely from any thread).
const qmNoiseTables& NoiseTables();

float Noise3(const qmNoiseTables& tables, const qmVector& p);
inline float Noise3(const qmVector& p) { return Noise3(NoiseTables(), p); }
