// qmSphereDiscriminants: the first step of the sphere test (the quadratic's
// b and discriminant, and whether the discriminant passes) for a run of
// spheres at once, in SSE2 lanes (eight at a time in AVX code chosen at run
// time), each lane computing exactly what the sphere's own routine does.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/box_lanes.h"
#include "geometry/sphere.h"

// The quadratic's b and discriminant of n spheres (at most 32), by the
// sphere's own steps in its order, lane for lane; the spheres that pass (bit
// j for sphere j). The arrays are read in whole fours: up to three values
// past the n-th must be readable.
inline uint32_t qmSphereDiscriminants(const float* cx, const float* cy, const float* cz, const float* rr, int n,
                              const qmVector& o, const qmVector& d, float a, float* B, float* D) {
#if defined(__SSE2__)
    const __m128 ox = _mm_set1_ps(o.x), oy = _mm_set1_ps(o.y), oz = _mm_set1_ps(o.z);
    const __m128 dx = _mm_set1_ps(d.x), dy = _mm_set1_ps(d.y), dz = _mm_set1_ps(d.z);
    const __m128 two = _mm_set1_ps(2.0f), fourA = _mm_mul_ps(_mm_set1_ps(4.0f), _mm_set1_ps(a));
    const __m128 threshold = _mm_set1_ps(0.0001f);
    uint32_t passed = 0;
    for (int i = 0; i < n; i += 4) {
        const __m128 lx = _mm_sub_ps(ox, _mm_loadu_ps(cx + i));
        const __m128 ly = _mm_sub_ps(oy, _mm_loadu_ps(cy + i));
        const __m128 lz = _mm_sub_ps(oz, _mm_loadu_ps(cz + i));
        // SphereB: 2 (lx dx + ly dy + lz dz)
        const __m128 b =
            _mm_mul_ps(two, _mm_add_ps(_mm_add_ps(_mm_mul_ps(lx, dx), _mm_mul_ps(ly, dy)), _mm_mul_ps(lz, dz)));
        // SphereDiscriminant: b b - 4 a ((lx lx + ly ly + lz lz) - rr)
        const __m128 k = _mm_sub_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(lx, lx), _mm_mul_ps(ly, ly)), _mm_mul_ps(lz, lz)), _mm_loadu_ps(rr + i));
        const __m128 disc = _mm_sub_ps(_mm_mul_ps(b, b), _mm_mul_ps(fourA, k));
        _mm_storeu_ps(B + i, b);
        _mm_storeu_ps(D + i, disc);
        // SphereDiscriminantPasses: !(D < 0.0001)
        passed |= static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpnlt_ps(disc, threshold))) << i;
    }
    return passed & ((uint32_t{1} << n) - 1);
#else
    uint32_t passed = 0;
    for (int i = 0; i < n; ++i) {
        const float lx = o.x - cx[i], ly = o.y - cy[i], lz = o.z - cz[i];
        B[i] = SphereB(lx, ly, lz, d);
        D[i] = SphereDiscriminant(lx, ly, lz, B[i], a, rr[i]);
        if (SphereDiscriminantPasses(D[i])) passed |= uint32_t{1} << i;
    }
    return passed;
#endif
}

#if defined(QM_AVX_LANES)

// qmSphereDiscriminants eight at a time, on a processor with AVX; the arrays are
// read in whole eights.
[[gnu::target("avx")]] inline uint32_t qmSphereDiscriminants8(const float* cx, const float* cy, const float* cz,
                                                      const float* rr, int n, const qmVector& o, const qmVector& d,
                                                      float a, float* B, float* D) {
    const __m256 ox = _mm256_set1_ps(o.x), oy = _mm256_set1_ps(o.y), oz = _mm256_set1_ps(o.z);
    const __m256 dx = _mm256_set1_ps(d.x), dy = _mm256_set1_ps(d.y), dz = _mm256_set1_ps(d.z);
    const __m256 two = _mm256_set1_ps(2.0f), fourA = _mm256_mul_ps(_mm256_set1_ps(4.0f), _mm256_set1_ps(a));
    const __m256 threshold = _mm256_set1_ps(0.0001f);
    uint32_t passed = 0;
    for (int i = 0; i < n; i += 8) {
        const __m256 lx = _mm256_sub_ps(ox, _mm256_loadu_ps(cx + i));
        const __m256 ly = _mm256_sub_ps(oy, _mm256_loadu_ps(cy + i));
        const __m256 lz = _mm256_sub_ps(oz, _mm256_loadu_ps(cz + i));
        const __m256 b = _mm256_mul_ps(
            two, _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(lx, dx), _mm256_mul_ps(ly, dy)), _mm256_mul_ps(lz, dz)));
        const __m256 squares =
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(lx, lx), _mm256_mul_ps(ly, ly)), _mm256_mul_ps(lz, lz));
        const __m256 k = _mm256_sub_ps(squares, _mm256_loadu_ps(rr + i));
        const __m256 disc = _mm256_sub_ps(_mm256_mul_ps(b, b), _mm256_mul_ps(fourA, k));
        _mm256_storeu_ps(B + i, b);
        _mm256_storeu_ps(D + i, disc);
        passed |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(disc, threshold, _CMP_NLT_US))) << i;
    }
    return passed & ((uint32_t{1} << n) - 1);
}

#endif
