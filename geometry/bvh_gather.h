// qmHalfGather: what a hierarchy's partition walk gathers of the two
// halves it sides, so that a half's box needs no pass of its own over its
// surfaces' boxes.
//
// A node's box is the union of its boxes from the first on (qmBBox::Union
// item by item). That union depends on the order of the boxes only
// through the first box (a component of it that is not a number stays)
// and through which of equal values it keeps (the first met); equal
// numbers differ in their bits only as +0 and -0. So it equals the first
// box unioned with the least and greatest numbers of each component,
// gathered in any order, wherever that union's component is not zero
// (qmSettledUnion). A zero component is left to a pass in the half's
// order.
#pragma once

#include <cstddef>

#include "geometry/bbox.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

static_assert(sizeof(qmBBox) == 6 * sizeof(float) && offsetof(qmBBox, max) == 3 * sizeof(float),
              "a box is its six components in a row");

// A gathered box: per component the least (min) and greatest (max) value
// that is a number over the boxes taken in, in any order; qmBBox::Empty()
// for none. Unions started from Empty() gather exactly this.
class qmHalfGather {
public:
    // Takes a box into half 0 when left is 1, into half 1 when it is 0.
    void Add(const qmBBox& b, int left);
    // What half 0 (left) or 1 (right) gathered.
    qmBBox Half(int side) const;

private:
#if defined(__SSE2__)
    // Lanes 0 to 2 of lo hold min x, y, z; lanes 1 to 3 of hi max x, y, z.
    __m128 lo[2] = {_mm_set1_ps(qmBBox::Empty().min.x), _mm_set1_ps(qmBBox::Empty().min.x)};
    __m128 hi[2] = {_mm_set1_ps(qmBBox::Empty().max.x), _mm_set1_ps(qmBBox::Empty().max.x)};
#else
    qmBBox box[2] = {qmBBox::Empty(), qmBBox::Empty()};
#endif
};

#if defined(__SSE2__)
inline void qmHalfGather::Add(const qmBBox& b, int left) {
    const float* p = &b.min.x;
    const __m128 mins = _mm_loadu_ps(p);      // min x, y, z, max x
    const __m128 maxs = _mm_loadu_ps(p + 2);  // min z, max x, y, z
    // All ones is not a number, and minps and maxps keep their second
    // operand when the first is not a number: a box goes to one half only
    // and a component that is not a number to none, without a branch.
    const __m128 toRight = _mm_castsi128_ps(_mm_set1_epi32(left - 1));
    const __m128 toLeft = _mm_castsi128_ps(_mm_set1_epi32(-left));
    lo[0] = _mm_min_ps(_mm_or_ps(mins, toRight), lo[0]);
    hi[0] = _mm_max_ps(_mm_or_ps(maxs, toRight), hi[0]);
    lo[1] = _mm_min_ps(_mm_or_ps(mins, toLeft), lo[1]);
    hi[1] = _mm_max_ps(_mm_or_ps(maxs, toLeft), hi[1]);
}

inline qmBBox qmHalfGather::Half(int side) const {
    float l[4], h[4];
    _mm_storeu_ps(l, lo[side]);
    _mm_storeu_ps(h, hi[side]);
    return qmBBox{qmVector(l[0], l[1], l[2]), qmVector(h[1], h[2], h[3])};
}
#else
inline void qmHalfGather::Add(const qmBBox& b, int left) { box[1 - left].Union(b); }

inline qmBBox qmHalfGather::Half(int side) const { return box[side]; }
#endif

// The union of boxes from the first on, from the first box and what was
// gathered of all of them: true, with u set, when that settles it.
inline bool qmSettledUnion(const qmBBox& first, const qmBBox& gathered, qmBBox& u) {
    u = first;
    u.Union(gathered);
    return u.min.x != 0.0f && u.min.y != 0.0f && u.min.z != 0.0f && u.max.x != 0.0f && u.max.y != 0.0f &&
           u.max.z != 0.0f;
}
