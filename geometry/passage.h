// qmCrossings: what a shadow ray meets on its way through surfaces that let
// light through, gathered in one walk of an accelerator (qmSurface::Pass),
// and the order in which they are met.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/vector.h"

class qmSurface;

// Whether the primitive a ray crossed lets light through; the caller's
// answer, since geometry knows no materials.
using qmPassTest = bool (*)(const qmSurface& primitive);

// What a Pass query found: the ray was Blocked by a primitive that does not
// let light through, or it is Open and every crossing in the range was
// gathered, or the list was Full before the walk was done (the crossings
// then are not all there).
enum class qmPassage { Open, Blocked, Full };

// One crossing: where (t), which primitive, and its rank among crossings
// at the same t, the smaller winning as the nearest-hit query's own rule
// would pick it. The high half is the rank the answering surface gives the
// crossing (an accelerator its leaf's); where that leaf is itself a
// surface with crossings of its own (a mesh), the low half is the leaf's
// rank of them, so both levels' rules hold.
struct qmCrossing {
    float t;
    uint64_t rank;
    const qmSurface* primitive;
};

class qmCrossings {
public:
    static const int kMax = 32;

    // Adds a crossing unless the same primitive is already there at the
    // same t (a surface listed in several cells, or a leaf's repeated
    // lane, is met more than once); false when the list is full.
    bool Add(float t, uint64_t rank, const qmSurface* primitive) {
        for (int i = 0; i < count; ++i)
            if (list[i].primitive == primitive && list[i].t == t) return true;
        if (count == kMax) return false;
        list[count++] = qmCrossing{t, rank, primitive};
        return true;
    }
    int Count() const { return count; }
    static uint64_t Rank(uint32_t own) { return uint64_t{own} << 32; }
    // Puts the crossings from `from` on, which a surface asked gave with
    // its own ranks, under the asking accelerator's rank of that surface.
    void RankUnder(int from, uint32_t outer) {
        for (int i = from; i < count; ++i) list[i].rank = Rank(outer) | (list[i].rank >> 32);
    }
    // The crossings in the order of successive nearest-hit queries, each
    // from the last one's t: by t and rank, and of those at the same t only
    // the first, since the next query starts beyond it. Returns how many.
    int InOrder() {
        std::sort(list, list + count, [](const qmCrossing& a, const qmCrossing& b) {
            return a.t < b.t || (a.t == b.t && a.rank < b.rank);
        });
        int kept = 0;
        for (int i = 0; i < count; ++i)
            if (kept == 0 || list[kept - 1].t < list[i].t) list[kept++] = list[i];
        count = kept;
        return kept;
    }
    const qmCrossing& operator[](int i) const { return list[i]; }

private:
    int count = 0;
    qmCrossing list[kMax];
};
