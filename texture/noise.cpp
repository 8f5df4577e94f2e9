#include "texture/noise.h"

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The fixed pseudo-random sequence behind the tables: never reseeded, so
// every run renders the same marble.
class qmNoiseRandom {
public:
    int Draw() {
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 0x7FFFu);
    }

private:
    std::uint32_t state = 1;
};

// The single-precision value nearest to 1/32767.
const float kInvRandMax = 3.0518509e-05f;

qmNoiseTables MakeNoiseTables() {
    qmNoiseTables t;
    int* noisePerm = t.perm;
    qmVector* noiseGrad = t.grad;
    qmNoiseRandom random;
    for (int i = 0; i < 1280; ++i) random.Draw();

    for (int i = 0; i < 256; ++i) {
        float c[3];
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k) {
            double d = random.Draw() * static_cast<double>(kInvRandMax) * 2.0 - 1.0;
            c[k] = static_cast<float>(d);
            sum = static_cast<float>(sum + d * d);
        }
        double inv = 1.0 / std::sqrt(static_cast<double>(sum));
        noiseGrad[i] = qmVector(static_cast<float>(c[0] * inv), static_cast<float>(c[1] * inv),
                                static_cast<float>(c[2] * inv));
    }

    for (int i = 0; i < 256; ++i) noisePerm[i] = i;
    for (int i = 0; i < 256; ++i) {
        int j = static_cast<int>(random.Draw() * static_cast<double>(kInvRandMax) * 255.0 + 0.5);
        int t = noisePerm[i];
        noisePerm[i] = noisePerm[j];
        noisePerm[j] = t;
    }

    for (int i = 0; i < 258; ++i) {
        noisePerm[256 + i] = noisePerm[i];
        noiseGrad[256 + i] = noiseGrad[i];
    }
    return t;
}

// The low eight bits of an integral float, two's complement. Floats of
// magnitude 2^31 and above are multiples of 256; NaN and infinities get
// lattice cell 0 rather than an undefined conversion.
int LatticeIndex(float fl) {
    double d = fl;
    if (d >= -2147483648.0 && d < 2147483648.0) return static_cast<int>(fl) & 255;
    return 0;
}

}  // namespace

const qmNoiseTables& NoiseTables() {
    static const qmNoiseTables tables = MakeNoiseTables();
    return tables;
}

float Noise3(const qmNoiseTables& tables, const qmVector& p) {
    const int* noisePerm = tables.perm;
    const qmVector* noiseGrad = tables.grad;
    const float pk[3] = {p.x, p.y, p.z};
    int i[3];
    // The offsets are one single-precision array that the corner loops
    // lower and raise in place, so later corners see the rounded values.
    float f[3];
    float s[3];
    for (int k = 0; k < 3; ++k) {
        float fl = std::floor(pk[k]);
        i[k] = LatticeIndex(fl);
        // The fade weight is evaluated in double from the unrounded offset
        // and rounded once; float evaluation would differ in the last bit
        // for about a third of all offsets.
        double t = static_cast<double>(pk[k]) - fl;
        f[k] = static_cast<float>(t);
        s[k] = static_cast<float>(t * t * (3.0 - 2.0 * t));
    }

    auto corner = [&](int cx, int cy, int cz) {
        int h = noisePerm[noisePerm[noisePerm[i[0] + cx] + i[1] + cy] + i[2] + cz];
        const qmVector& g = noiseGrad[h];
        return g.x * f[0] + g.y * f[1] + g.z * f[2];
    };
    auto blendZ = [&](int cx, int cy) {
        float a = corner(cx, cy, 0);
        f[2] -= 1.0f;
        float b = corner(cx, cy, 1);
        f[2] += 1.0f;
        return (1.0f - s[2]) * a + s[2] * b;
    };
    auto blendY = [&](int cx) {
        float a = blendZ(cx, 0);
        f[1] -= 1.0f;
        float b = blendZ(cx, 1);
        f[1] += 1.0f;
        return (1.0f - s[1]) * a + s[1] * b;
    };

    float a = blendY(0);
    f[0] -= 1.0f;
    float b = blendY(1);
    return (1.0f - s[0]) * a + s[0] * b;
}

#if defined(__SSE2__)

namespace {

// floor of each lane, as std::floor gives it: truncation corrected
// downwards where it rounded up; lanes of magnitude 2^23 and above (and
// NaN) are integral already and pass through; -0 stays -0.
__m128 Floor4(__m128 x) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(x));
    const __m128 lowered =
        _mm_sub_ps(truncated, _mm_and_ps(_mm_cmpgt_ps(truncated, x), _mm_set1_ps(1.0f)));
    const __m128 signedZero =
        _mm_or_ps(lowered, _mm_and_ps(_mm_and_ps(x, sign), _mm_cmpeq_ps(lowered, _mm_setzero_ps())));
    const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(sign, x), _mm_set1_ps(8388608.0f));
    return _mm_or_ps(_mm_and_ps(small, signedZero), _mm_andnot_ps(small, x));
}

// (1 - s) * a + s * b, lane by lane.
__m128 Blend4(__m128 s, __m128 a, __m128 b) {
    return _mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_set1_ps(1.0f), s), a), _mm_mul_ps(s, b));
}

}  // namespace

void Noise3x4(const qmNoiseTables& tables, const qmVector p[4], float out[4]) {
    const int* noisePerm = tables.perm;
    const qmVector* noiseGrad = tables.grad;
    const __m128 pk[3] = {_mm_setr_ps(p[0].x, p[1].x, p[2].x, p[3].x), _mm_setr_ps(p[0].y, p[1].y, p[2].y, p[3].y),
                          _mm_setr_ps(p[0].z, p[1].z, p[2].z, p[3].z)};
    alignas(16) int i[3][4];
    __m128 f[3], s[3];
    for (int k = 0; k < 3; ++k) {
        const __m128 fl = Floor4(pk[k]);
        // Out of int range and NaN convert to 0x80000000, whose low
        // bits are 0: LatticeIndex's answer for them.
        _mm_store_si128(reinterpret_cast<__m128i*>(i[k]),
                        _mm_and_si128(_mm_cvttps_epi32(fl), _mm_set1_epi32(255)));
        // As in Noise3: the offset and the fade weight in double, each
        // rounded once; two lanes per double register.
        const __m128d three = _mm_set1_pd(3.0), two = _mm_set1_pd(2.0);
        const __m128d tLo = _mm_sub_pd(_mm_cvtps_pd(pk[k]), _mm_cvtps_pd(fl));
        const __m128d tHi = _mm_sub_pd(_mm_cvtps_pd(_mm_movehl_ps(pk[k], pk[k])), _mm_cvtps_pd(_mm_movehl_ps(fl, fl)));
        f[k] = _mm_movelh_ps(_mm_cvtpd_ps(tLo), _mm_cvtpd_ps(tHi));
        const __m128d sLo = _mm_mul_pd(_mm_mul_pd(tLo, tLo), _mm_sub_pd(three, _mm_mul_pd(two, tLo)));
        const __m128d sHi = _mm_mul_pd(_mm_mul_pd(tHi, tHi), _mm_sub_pd(three, _mm_mul_pd(two, tHi)));
        s[k] = _mm_movelh_ps(_mm_cvtpd_ps(sLo), _mm_cvtpd_ps(sHi));
    }

    const __m128 one = _mm_set1_ps(1.0f);
    auto corner = [&](int cx, int cy, int cz) {
        const qmVector* g[4];
        for (int l = 0; l < 4; ++l)
            g[l] = &noiseGrad[noisePerm[noisePerm[noisePerm[i[0][l] + cx] + i[1][l] + cy] + i[2][l] + cz]];
        const __m128 gx = _mm_setr_ps(g[0]->x, g[1]->x, g[2]->x, g[3]->x);
        const __m128 gy = _mm_setr_ps(g[0]->y, g[1]->y, g[2]->y, g[3]->y);
        const __m128 gz = _mm_setr_ps(g[0]->z, g[1]->z, g[2]->z, g[3]->z);
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(gx, f[0]), _mm_mul_ps(gy, f[1])), _mm_mul_ps(gz, f[2]));
    };
    // The offsets move in place exactly as Noise3 moves them, so every
    // corner sees the same rounded values.
    auto blendZ = [&](int cx, int cy) {
        const __m128 a = corner(cx, cy, 0);
        f[2] = _mm_sub_ps(f[2], one);
        const __m128 b = corner(cx, cy, 1);
        f[2] = _mm_add_ps(f[2], one);
        return Blend4(s[2], a, b);
    };
    auto blendY = [&](int cx) {
        const __m128 a = blendZ(cx, 0);
        f[1] = _mm_sub_ps(f[1], one);
        const __m128 b = blendZ(cx, 1);
        f[1] = _mm_add_ps(f[1], one);
        return Blend4(s[1], a, b);
    };
    const __m128 a = blendY(0);
    f[0] = _mm_sub_ps(f[0], one);
    const __m128 b = blendY(1);
    _mm_storeu_ps(out, Blend4(s[0], a, b));
}

#else

void Noise3x4(const qmNoiseTables& tables, const qmVector p[4], float out[4]) {
    for (int l = 0; l < 4; ++l) out[l] = Noise3(tables, p[l]);
}

#endif
