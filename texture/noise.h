// qmNoiseTables: the gradient-noise tables, filled once from a fixed
// pseudo-random sequence and read-only after; and the noise function Noise3,
// alone and four points at a time.
#pragma once

#include "core/vector.h"

struct qmNoiseTables {
    int perm[514];
    qmVector grad[514];
};

// The one set of tables, filled on first use (safely from any thread).
const qmNoiseTables& NoiseTables();

float Noise3(const qmNoiseTables& tables, const qmVector& p);
// Noise3 at four points at once: each lane takes Noise3's operations in
// Noise3's order, so out[k] is Noise3(tables, p[k]) to the last bit.
void Noise3x4(const qmNoiseTables& tables, const qmVector p[4], float out[4]);
inline float Noise3(const qmVector& p) { return Noise3(NoiseTables(), p); }
