// MakeRay: a ray from an origin and a direction, for the geometry tests.
#pragma once

#include "core/vector.h"

inline qmRay MakeRay(qmVector origin, qmVector direction) {
    qmRay r;
    r.origin = origin;
    r.direction = direction;
    return r;
}
