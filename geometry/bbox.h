// qmBBox: the axis-aligned bounding box every surface reports, with the
// thin-extent widening Fix, the union operations the accelerators build
// their boxes with, and the slab test shared with qmBox; the coordinate
// helper and the trees' slack.
#pragma once

#include <cmath>
#include <limits>

#include "core/vector.h"

// A plain value: qmBBox{min, max} stores the corners as given (no
// reordering, no widening).
struct qmBBox {
    qmVector min;
    qmVector max;

    // Widens every extent thinner than 0.0001 by that much, half on each
    // side, so that flat surfaces still have a box a ray can enter.
    void Fix();
    // Slab test; the range is not consulted.
    bool Intersect(const qmRay& ray, const qmRange& range) const;

    // Grows to take in the other box, or the point: a corner component
    // moves only where the other one compares below (for min) or above
    // (for max), so a component that is not a number on either side is
    // left as it is. Boxes with min above max on an axis are not
    // reordered.
    qmBBox& Union(const qmBBox& b) {
        // Every component stored, changed or not: the compiler can then
        // keep the box in registers over a loop of unions.
        min.x = b.min.x < min.x ? b.min.x : min.x;
        max.x = b.max.x > max.x ? b.max.x : max.x;
        min.y = b.min.y < min.y ? b.min.y : min.y;
        max.y = b.max.y > max.y ? b.max.y : max.y;
        min.z = b.min.z < min.z ? b.min.z : min.z;
        max.z = b.max.z > max.z ? b.max.z : max.z;
        return *this;
    }
    qmBBox& Include(const qmVector& p) { return Union(qmBBox{p, p}); }

    // The box every union moves on every axis whose components are
    // numbers: unions of boxes started from it and then unioned into a
    // running box give what unioning them one by one into that box gives.
    // It holds min above max on every axis, so no ray enters it.
    static qmBBox Empty() {
        const float inf = std::numeric_limits<float>::infinity();
        return qmBBox{qmVector(inf, inf, inf), qmVector(-inf, -inf, -inf)};
    }
    // min <= max on every axis (false where a component is not a number).
    bool Ordered() const { return min.x <= max.x && min.y <= max.y && min.z <= max.z; }
};

// Component a of v: 0 x, 1 y, 2 z.
inline float qmCoord(const qmVector& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

// The trees' slack: the hits of the surfaces below a box lie in it up to
// the rounding of their own ray tests, which is far below this share of
// the box's extent along the ray. A tree passes over a box only when it
// misses the interval that still matters by more than BoxSlack of its
// entry and exit.
constexpr float kBoxSlack = 1.0f / 2048.0f;
inline float BoxSlack(float near, float far) { return (std::fabs(near) + std::fabs(far)) * kBoxSlack; }

// The box a primitive reports: its own box, widened by Fix twice. The
// second pass changes only an extent that the first left a hair under the
// threshold after rounding; grids and hierarchies are laid out from these
// exact values, so both passes stay.
inline qmBBox PrimitiveBounds(qmBBox box) {
    box.Fix();
    box.Fix();
    return box;
}

// The slab test on two corners. Returns false on a miss; otherwise the
// entry and exit parameters of the running interval.
bool SlabTest(const qmVector& min, const qmVector& max, const qmRay& ray, float& nearOut, float& farOut);

// A ray prepared for many slab tests: the reciprocals are formed once.
// SlabTest(min, max, SlabRay(ray), ...) gives exactly what SlabTest(min,
// max, ray, ...) gives. Inline: every ray an accelerator is asked builds one.
struct qmSlabRay {
    explicit qmSlabRay(const qmRay& ray) {
        for (int a = 0; a < 3; ++a) {
            const float d = qmCoord(ray.direction, a);
            o[a] = qmCoord(ray.origin, a);
            inv[a] = 0.0f;
            if (d > 0.0f) {
                sign[a] = 1;
                inv[a] = 1.0f / d;
            } else if (d < 0.0f) {
                sign[a] = -1;
                inv[a] = 1.0f / d;
            } else if (d == 0.0f) {
                sign[a] = 0;
            } else {
                sign[a] = 2;
            }
        }
    }
    float o[3];
    float inv[3];
    signed char sign[3];  // +1, -1, 0 for a zero component, 2 for not a number
};

// Inline, since the hierarchy runs it for every node it visits.
namespace qmSlab {

// Entry and exit of one slab. A zero direction component never crosses the
// planes: the whole line lies inside the slab or outside it. A slab of zero
// thickness counts as outside, since an overlap of zero length is a miss.
inline bool AxisInterval(float lo, float hi, float o, float inv, int sign, float& near, float& far) {
    switch (sign) {
    case 1:
        near = (lo - o) * inv;
        far = (hi - o) * inv;
        return true;
    case -1:
        near = (hi - o) * inv;
        far = (lo - o) * inv;
        return true;
    case 0:
        if (!(lo <= o && o <= hi) || lo == hi) return false;
        near = -std::numeric_limits<float>::infinity();
        far = std::numeric_limits<float>::infinity();
        return true;
    default:
        return false;  // direction not a number
    }
}

inline void Fold(float& near, float& far, float nearA, float farA) {
    if (near > farA || far < nearA) {
        near = 0.0f;
        far = 0.0f;
    } else {
        if (nearA > near) near = nearA;
        if (farA < far) far = farA;
    }
}

}  // namespace qmSlab

// The slab test for boxes that only bound other surfaces (hierarchy
// nodes): a ray that touches such a box in a single point or along an
// edge still reaches it, since a surface inside may be hit exactly there.
inline bool SlabTouch(const qmVector& min, const qmVector& max, const qmSlabRay& ray, float& nearOut,
                      float& farOut) {
    float near, far, nearA, farA;
    if (!qmSlab::AxisInterval(min.x, max.x, ray.o[0], ray.inv[0], ray.sign[0], near, far)) return false;
    if (!qmSlab::AxisInterval(min.y, max.y, ray.o[1], ray.inv[1], ray.sign[1], nearA, farA)) return false;
    if (near > farA || far < nearA) return false;
    if (nearA > near) near = nearA;
    if (farA < far) far = farA;
    if (!qmSlab::AxisInterval(min.z, max.z, ray.o[2], ray.inv[2], ray.sign[2], nearA, farA)) return false;
    if (near > farA || far < nearA) return false;
    if (nearA > near) near = nearA;
    if (farA < far) far = farA;
    nearOut = near;
    farOut = far;
    return true;
}

inline bool SlabTest(const qmVector& min, const qmVector& max, const qmSlabRay& ray, float& nearOut,
                     float& farOut) {
    float near, far, nearA, farA;
    if (!qmSlab::AxisInterval(min.x, max.x, ray.o[0], ray.inv[0], ray.sign[0], near, far)) return false;
    if (!qmSlab::AxisInterval(min.y, max.y, ray.o[1], ray.inv[1], ray.sign[1], nearA, farA)) return false;
    qmSlab::Fold(near, far, nearA, farA);
    if (near == far) return false;
    if (!qmSlab::AxisInterval(min.z, max.z, ray.o[2], ray.inv[2], ray.sign[2], nearA, farA)) return false;
    qmSlab::Fold(near, far, nearA, farA);
    if (near == far) return false;
    nearOut = near;
    farOut = far;
    return true;
}


// SlabTest for a ray with no direction component zero or not a number
// (every sign +1 or -1): the same operations on the same values, each
// axis's near and far plane taken by its sign.
inline bool SlabTestSigned(const qmVector& min, const qmVector& max, const qmSlabRay& ray, float& nearOut,
                           float& farOut) {
    const bool upX = ray.sign[0] > 0, upY = ray.sign[1] > 0, upZ = ray.sign[2] > 0;
    float near = ((upX ? min.x : max.x) - ray.o[0]) * ray.inv[0];
    float far = ((upX ? max.x : min.x) - ray.o[0]) * ray.inv[0];
    qmSlab::Fold(near, far, ((upY ? min.y : max.y) - ray.o[1]) * ray.inv[1],
                 ((upY ? max.y : min.y) - ray.o[1]) * ray.inv[1]);
    if (near == far) return false;
    qmSlab::Fold(near, far, ((upZ ? min.z : max.z) - ray.o[2]) * ray.inv[2],
                 ((upZ ? max.z : min.z) - ray.o[2]) * ray.inv[2]);
    if (near == far) return false;
    nearOut = near;
    farOut = far;
    return true;
}
