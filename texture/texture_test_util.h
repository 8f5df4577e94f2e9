// Test helpers for textures: a hit record at a point, and a colour check
// with a tolerance.
#pragma once

#include <gtest/gtest.h>

#include "core/hit_record.h"

// A hit at point p; a marble reads nothing else.
inline qmHitRecord At(const qmVector& p) {
    qmHitRecord hit;
    hit.point = p;
    return hit;
}

inline void ExpectColor(const qmVector& c, float r, float g, float b, float tolerance = 0.0f) {
    EXPECT_NEAR(c.x, r, tolerance);
    EXPECT_NEAR(c.y, g, tolerance);
    EXPECT_NEAR(c.z, b, tolerance);
}
