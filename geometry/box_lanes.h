// qmBoxLanes: four boxes against one ray at a time, in SSE2 lanes where
// the target has them, with SlabTouch's operations in its order lane for
// lane, and the trees' pass-over by BoxSlack. For boxes that only bound
// other surfaces: a box the ray misses, or touches only outside the range
// by more than the slack, holds no hit of theirs.
#pragma once

#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
// Processors with AVX take eight lanes at a time (chosen at run time).
#define QM_AVX_LANES 1
#endif

#include "geometry/bbox.h"

struct qmBoxLanes {
    // No ray: meets no box.
    qmBoxLanes() : valid(false) {}
    explicit qmBoxLanes(const qmSlabRay& slab) {
        for (int a = 0; a < 3; ++a) {
            o[a] = slab.o[a];
            inv[a] = slab.inv[a];
            sign[a] = slab.sign[a];
            if (sign[a] == 2) valid = false;
            if (sign[a] == 0) zero = true;
#if defined(__SSE2__)
            o4[a] = _mm_set1_ps(o[a]);
            inv4[a] = _mm_set1_ps(inv[a]);
#endif
        }
    }
    float o[3], inv[3];
    int sign[3];        // as qmSlabRay's
    bool valid = true;  // false for a direction that is not a number: no box is met
    bool zero = false;  // a direction component is zero
#if defined(__SSE2__)
    __m128 o4[3], inv4[3];
#endif

    // The lanes (bit k for box k) whose box the ray touches where a hit
    // could lie inside (tmin, limit). lo[a] and hi[a] point at four
    // consecutive values of the boxes' lower and upper planes on axis a.
    // Only for a valid ray; kZero when it has a zero component.
    template <bool kZero>
    int Touch(const float* const lo[3], const float* const hi[3], float tmin, float limit) const;
#if defined(QM_AVX_LANES)
    // The same for eight boxes, on a processor with AVX.
    template <bool kZero>
    [[gnu::target("avx")]] int Touch8(const float* const lo[3], const float* const hi[3], float tmin,
                                      float limit) const;
#endif
};

#if defined(__SSE2__)

template <bool kZero>
inline int qmBoxLanes::Touch(const float* const lo[3], const float* const hi[3], float tmin, float limit) const {
    __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
    __m128 near[3], far[3];
    for (int a = 0; a < 3; ++a) {
        const __m128 l = _mm_loadu_ps(lo[a]), h = _mm_loadu_ps(hi[a]);
        if (kZero && sign[a] == 0) {
            const __m128 p = o4[a];
            inside = _mm_and_ps(inside, _mm_and_ps(_mm_and_ps(_mm_cmple_ps(l, p), _mm_cmple_ps(p, h)),
                                                  _mm_cmpneq_ps(l, h)));
            near[a] = _mm_set1_ps(-std::numeric_limits<float>::infinity());
            far[a] = _mm_set1_ps(std::numeric_limits<float>::infinity());
            continue;
        }
        const __m128 first = sign[a] < 0 ? h : l, second = sign[a] < 0 ? l : h;
        near[a] = _mm_mul_ps(_mm_sub_ps(first, o4[a]), inv4[a]);
        far[a] = _mm_mul_ps(_mm_sub_ps(second, o4[a]), inv4[a]);
    }
    __m128 n = near[0], f = far[0];
    __m128 miss = _mm_setzero_ps();
    for (int a = 1; a < 3; ++a) {
        miss = _mm_or_ps(miss, _mm_or_ps(_mm_cmpgt_ps(n, far[a]), _mm_cmplt_ps(f, near[a])));
        n = _mm_max_ps(near[a], n);  // near[a] > n ? near[a] : n
        f = _mm_min_ps(far[a], f);   // far[a] < f ? far[a] : f
    }
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 slack = _mm_mul_ps(_mm_add_ps(_mm_and_ps(n, absMask), _mm_and_ps(f, absMask)), _mm_set1_ps(kBoxSlack));
    const __m128 key = _mm_sub_ps(n, slack);
    const __m128 worth =
        _mm_and_ps(_mm_cmpnlt_ps(_mm_add_ps(f, slack), _mm_set1_ps(tmin)), _mm_cmpngt_ps(key, _mm_set1_ps(limit)));
    if (!kZero) return _mm_movemask_ps(_mm_andnot_ps(miss, worth));
    return _mm_movemask_ps(_mm_andnot_ps(miss, _mm_and_ps(inside, worth)));
}

#else

template <bool kZero>
inline int qmBoxLanes::Touch(const float* const lo[3], const float* const hi[3], float tmin, float limit) const {
    int mask = 0;
    for (int lane = 0; lane < 4; ++lane) {
        float nears[3], fars[3];
        bool in = true;
        for (int a = 0; a < 3; ++a)
            in = in && qmSlab::AxisInterval(lo[a][lane], hi[a][lane], o[a], inv[a], sign[a], nears[a], fars[a]);
        if (!in) continue;
        float near = nears[0], far = fars[0];
        bool miss = false;
        for (int a = 1; a < 3; ++a) {
            miss = miss || near > fars[a] || far < nears[a];
            if (nears[a] > near) near = nears[a];
            if (fars[a] < far) far = fars[a];
        }
        if (miss) continue;
        const float slack = BoxSlack(near, far);
        if (!(far + slack < tmin) && !(near - slack > limit)) mask |= 1 << lane;
    }
    return mask;
}

#endif

#if defined(QM_AVX_LANES)

template <bool kZero>
[[gnu::target("avx")]] inline int qmBoxLanes::Touch8(const float* const lo[3], const float* const hi[3], float tmin,
                                                     float limit) const {
    __m256 inside = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    __m256 near[3], far[3];
    for (int a = 0; a < 3; ++a) {
        const __m256 l = _mm256_loadu_ps(lo[a]), h = _mm256_loadu_ps(hi[a]);
        const __m256 p = _mm256_set1_ps(o[a]);
        if (kZero && sign[a] == 0) {
            inside = _mm256_and_ps(inside, _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(l, p, _CMP_LE_OS),
                                                                       _mm256_cmp_ps(p, h, _CMP_LE_OS)),
                                                         _mm256_cmp_ps(l, h, _CMP_NEQ_UQ)));
            near[a] = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
            far[a] = _mm256_set1_ps(std::numeric_limits<float>::infinity());
            continue;
        }
        const __m256 first = sign[a] < 0 ? h : l, second = sign[a] < 0 ? l : h;
        const __m256 reciprocal = _mm256_set1_ps(inv[a]);
        near[a] = _mm256_mul_ps(_mm256_sub_ps(first, p), reciprocal);
        far[a] = _mm256_mul_ps(_mm256_sub_ps(second, p), reciprocal);
    }
    __m256 n = near[0], f = far[0];
    __m256 miss = _mm256_setzero_ps();
    for (int a = 1; a < 3; ++a) {
        const __m256 apart = _mm256_or_ps(_mm256_cmp_ps(n, far[a], _CMP_GT_OS), _mm256_cmp_ps(f, near[a], _CMP_LT_OS));
        miss = _mm256_or_ps(miss, apart);
        n = _mm256_max_ps(near[a], n);  // near[a] > n ? near[a] : n
        f = _mm256_min_ps(far[a], f);   // far[a] < f ? far[a] : f
    }
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 slack =
        _mm256_mul_ps(_mm256_add_ps(_mm256_and_ps(n, absMask), _mm256_and_ps(f, absMask)), _mm256_set1_ps(kBoxSlack));
    const __m256 key = _mm256_sub_ps(n, slack);
    // !(far + slack < tmin) and !(key > limit)
    const __m256 worth = _mm256_and_ps(_mm256_cmp_ps(_mm256_add_ps(f, slack), _mm256_set1_ps(tmin), _CMP_NLT_US),
                                       _mm256_cmp_ps(key, _mm256_set1_ps(limit), _CMP_NGT_US));
    if (!kZero) return _mm256_movemask_ps(_mm256_andnot_ps(miss, worth));
    return _mm256_movemask_ps(_mm256_andnot_ps(miss, _mm256_and_ps(inside, worth)));
}

#endif
