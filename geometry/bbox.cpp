/*
 * Widens thin boxes and passes ray tests to the inline slab test, preparing a qmSlabRay per call.
 */
#include "geometry/bbox.h"

#include <cmath>
#include <limits>

namespace {

void FixAxis(float& lo, float& hi) {
    float e = hi - lo;
    // A flat axis from 2 to 2 becomes 1.99995 to 2.00005.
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

bool SlabTest(const qmVector& min, const qmVector& max, const qmRay& ray, float& nearOut, float& farOut) {
    return SlabTest(min, max, qmSlabRay(ray), nearOut, farOut);
}
