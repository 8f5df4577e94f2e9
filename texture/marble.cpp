#include "texture/marble.h"

#include <cmath>

#include "texture/noise.h"

qmColorRamp::qmColorRamp(const qmVector* list, int n) : count(n > 0 ? n : 0) {
    if (count == 0) return;
    entries.reset(new qmVector[count]);
    for (int k = 0; k < count; ++k) entries[k] = list[k];
}

qmVector qmColorRamp::Lookup(float x) const {
    if (!(x >= 0.0f))
        x = 0.0f;  // negative or not a number
    else if (x > 1.0f)
        x = 1.0f;
    // A ramp without entries has nothing to look up: it shows the value
    // as grey, like a marble without a ramp.
    if (count <= 0 || !entries) return qmVector(x, x, x);

    double t = static_cast<double>(x) * (count - 1);
    double lower = std::floor(t);
    int i0 = static_cast<int>(lower);
    int i1 = static_cast<int>(std::ceil(t));
    float d = static_cast<float>(t) - static_cast<float>(lower);
    float e = 1.0f - d;
    const qmVector& a = entries[i0];
    const qmVector& b = entries[i1];
    return qmVector(a.x * e + b.x * d, a.y * e + b.y * d, a.z * e + b.z * d);
}

// Octaves from the 32nd on would need 2^31 and more as the frequency
// factor; their contribution is below float resolution, so the sum stops
// there instead.
static const int kMaxOctaves = 31;

qmVector qmMarbleTexture::GetColor(const qmHitRecord& hit) const {
    const qmVector& point = hit.point;
    qmVector q(scale * point.x, scale * point.y, scale * point.z);
    int n = octaves < kMaxOctaves ? octaves : kMaxOctaves;
    const qmNoiseTables& tables = NoiseTables();
    // The octaves' noise four at a time, summed in octave order as one at
    // a time would sum them.
    float sum = 0.0f;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        qmVector points[4];
        float noise[4];
        for (int l = 0; l < 4; ++l) {
            const float m = static_cast<float>(1 << (i + l));
            points[l] = qmVector(m * q.x, m * q.y, m * q.z);
        }
        Noise3x4(tables, points, noise);
        for (int l = 0; l < 4; ++l) sum = sum + noise[l] / static_cast<float>(1 << (i + l));
    }
    for (; i < n; ++i) {
        const float m = static_cast<float>(1 << i);
        sum = sum + Noise3(tables, qmVector(m * q.x, m * q.y, m * q.z)) / m;
    }
    float t = period * q.x + distortion * sum;
    const float deg = 180.0f, pi = 3.1415927f, perDeg = 0.0055555557f;
    double angle = static_cast<double>(t) * deg * pi * perDeg;
    float value = static_cast<float>(std::fabs(std::sin(angle)));
    if (ramp) return ramp->Lookup(value);
    return qmVector(value, value, value);
}

