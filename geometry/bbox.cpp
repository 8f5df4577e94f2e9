#include "geometry/bbox.h"

#include <cmath>
#include <limits>

qmBBox::qmBBox(const qmVector& min_, const qmVector& max_) : min(min_), max(max_) { Fix(); }

namespace {

void FixAxis(float& lo, float& hi) {
    float e = hi - lo;
    if (std::fabs(e) < 0.0001f) {
        lo -= 0.00005f;
        hi += 0.00005f;
    }
}

float Axis(const qmVector& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

// Entry and exit of one slab. A zero direction component never crosses the
// planes: the whole line lies inside the slab or outside it. A slab of zero
// thickness counts as outside, since an overlap of zero length is a miss.
bool AxisInterval(float lo, float hi, float o, float inv, int sign, float& near, float& far) {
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

void Fold(float& near, float& far, float nearA, float farA) {
    if (near > farA || far < nearA) {
        near = 0.0f;
        far = 0.0f;
    } else {
        if (nearA > near) near = nearA;
        if (farA < far) far = farA;
    }
}

}  // namespace

void qmBBox::Fix() {
    FixAxis(min.x, max.x);
    FixAxis(min.y, max.y);
    FixAxis(min.z, max.z);
}

bool qmBBox::Intersect(const qmRay& ray, const qmRange&) const {
    float near, far;
    return SlabTest(min, max, ray, near, far);
}

qmSlabRay::qmSlabRay(const qmRay& ray) {
    for (int a = 0; a < 3; ++a) {
        float d = Axis(ray.direction, a);
        o[a] = Axis(ray.origin, a);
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

bool SlabTest(const qmVector& min, const qmVector& max, const qmSlabRay& ray, float& nearOut, float& farOut) {
    float near, far, nearA, farA;
    if (!AxisInterval(min.x, max.x, ray.o[0], ray.inv[0], ray.sign[0], near, far)) return false;
    if (!AxisInterval(min.y, max.y, ray.o[1], ray.inv[1], ray.sign[1], nearA, farA)) return false;
    Fold(near, far, nearA, farA);
    if (near == far) return false;
    if (!AxisInterval(min.z, max.z, ray.o[2], ray.inv[2], ray.sign[2], nearA, farA)) return false;
    Fold(near, far, nearA, farA);
    if (near == far) return false;
    nearOut = near;
    farOut = far;
    return true;
}

bool SlabTest(const qmVector& min, const qmVector& max, const qmRay& ray, float& nearOut, float& farOut) {
    return SlabTest(min, max, qmSlabRay(ray), nearOut, farOut);
}
