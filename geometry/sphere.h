// qmSphere: the sphere primitive, and its ray test on the packed record,
// which the grid and the hierarchy run in place.
#pragma once

#include <cmath>

#include "geometry/surface.h"

class qmSphere final : public qmSurface {
public:
    qmSphere(const qmVector& center, float radius, const qmMaterial* material);
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    qmBBox GetBounds() const override;
    qmVector GetNormal(const qmVector& point) const override;
    qmTexCoord GetTexCoords(const qmVector& point) const override;
    const qmMaterial* GetMaterial() const override { return material; }
    qmPacked Packed() const override { return Record(); }
    qmPackedSphere Record() const { return qmPackedSphere{center, radius * radius}; }

    qmVector center;
    float radius;
    const qmMaterial* material;
};

// The sphere's test in steps, so that the grid can take the discriminants
// of a block of spheres at once and the roots only of those that pass. For
// the ray o + t d with a = d . d and a sphere with squared radius rr, given
// L = o - centre by its components: the quadratic's b,
inline float SphereB(float lx, float ly, float lz, const qmVector& d) {
    return 2.0f * (lx * d.x + ly * d.y + lz * d.z);
}

// its discriminant,
inline float SphereDiscriminant(float lx, float ly, float lz, float b, float a, float rr) {
    const float k = (lx * lx + ly * ly + lz * lz) - rr;
    return b * b - 4.0f * a * k;
}

// whether that lets the ray through to the roots (the threshold is
// absolute; a value that is not a number passes, and its roots then fail
// the range),
inline bool SphereDiscriminantPasses(float D) { return !(D < 0.0001f); }

// and the nearer root inside the range, else the farther one.
inline bool SphereRoot(float b, float D, float a, const qmRange& range, float& t) {
    if (!SphereDiscriminantPasses(D)) return false;
    const float s = std::sqrt(D);
    t = (-b - s) / (2.0f * a);
    if (range.tmin < t && t < range.tmax) return true;
    t = (s - b) / (2.0f * a);
    return range.tmin < t && t < range.tmax;
}

// Every root inside the range, nearer first, as SphereRoot gives them when
// asked from tmin and then from the nearer root on (so equal roots count
// once); how many.
inline int SphereRoots(float b, float D, float a, const qmRange& range, float t[2]) {
    if (!SphereDiscriminantPasses(D)) return 0;
    const float s = std::sqrt(D);
    const float near = (-b - s) / (2.0f * a), far = (s - b) / (2.0f * a);
    int n = 0;
    if (range.tmin < near && near < range.tmax) t[n++] = near;
    if (range.tmin < far && far < range.tmax && (n == 0 || near < far)) t[n++] = far;
    return n;
}

// The whole test; a is d . d of the ray's direction. Gives t when the ray
// hits inside the range.
inline bool IntersectSphere(const qmPackedSphere& s, const qmRay& ray, float a, const qmRange& range, float& t) {
    const float lx = ray.origin.x - s.center.x, ly = ray.origin.y - s.center.y, lz = ray.origin.z - s.center.z;
    const float b = SphereB(lx, ly, lz, ray.direction);
    return SphereRoot(b, SphereDiscriminant(lx, ly, lz, b, a, s.rr), a, range, t);
}
