#include "geometry/bbox.h"

#include <cmath>
#include <limits>

namespace {

void FixAxis(float& lo, float& hi) {
    float e = hi - lo;
    if (std::fabs(e) < 0.0001f) {
        lo -= 0.00005f;
        hi += 0.00005f;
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
        float d = qmCoord(ray.direction, a);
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

bool SlabTest(const qmVector& min, const qmVector& max, const qmRay& ray, float& nearOut, float& farOut) {
    return SlabTest(min, max, qmSlabRay(ray), nearOut, farOut);
}
