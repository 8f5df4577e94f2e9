// qmVector, qmRay, qmRange, qmHit: the plain value records every
// geometric and shading computation passes around. All single precision.
#pragma once

#include <cmath>

struct qmVector {
    float x, y, z;

    qmVector() : x(0.0f), y(0.0f), z(0.0f) {}
    qmVector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    qmVector Scale(float s) const { return qmVector(x * s, y * s, z * s); }
    float Dot(const qmVector& b) const { return x * b.x + y * b.y + z * b.z; }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    // Multiplies by the reciprocal of the length (not a division per
    // component); the zero vector stays zero.
    qmVector Normalized() const {
        float len = Length();
        if (len == 0.0f) return qmVector();
        return Scale(1.0f / len);
    }
    // Each component divided by the length, which can differ from
    // Normalized in the last place; the zero vector stays zero.
    qmVector DividedByLength() const {
        float len = Length();
        if (len == 0.0f) return qmVector();
        return qmVector(x / len, y / len, z / len);
    }
    qmVector Add(const qmVector& b) const { return qmVector(x + b.x, y + b.y, z + b.z); }
    qmVector Mul(const qmVector& b) const { return qmVector(x * b.x, y * b.y, z * b.z); }
    qmVector Clamp() const { return qmVector(Clamp01(x), Clamp01(y), Clamp01(z)); }

    static float Clamp01(float c) {
        if (!(c == c)) return 0.0f;  // not a number
        if (c < 0.0f) return 0.0f;
        if (c > 1.0f) return 1.0f;
        return c;
    }
};

inline qmVector Sub(const qmVector& a, const qmVector& b) { return qmVector(a.x - b.x, a.y - b.y, a.z - b.z); }
inline qmVector Cross(const qmVector& a, const qmVector& c) {
    return qmVector(a.y * c.z - a.z * c.y, a.z * c.x - a.x * c.z, a.x * c.y - a.y * c.x);
}

struct qmRay {
    qmVector origin;
    qmVector direction;
};

// Hits are accepted strictly inside (tmin, tmax).
struct qmRange {
    float tmin;
    float tmax;
};

class qmSurface;

struct qmHit {
    float t = 0.0f;
    const qmSurface* surface = nullptr;
};
