#include "texture/noise.h"

#include <cmath>
#include <cstdint>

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
