// The sphere: its roots and discriminant threshold, bounds, normal and
// angular texture coordinates.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/sphere.h"
#include "geometry/test_ray.h"

namespace {

// The t of the hit, or NAN for a miss (which must leave the record alone).
float HitT(const qmSurface& s, const qmRay& ray, float tmin = 0.0f, float tmax = 2e30f) {
    qmRange range = {tmin, tmax};
    qmHit hit;
    hit.t = -123.0f;
    bool found = s.Intersect(ray, range, hit);
    EXPECT_EQ(range.tmin, tmin);
    EXPECT_EQ(range.tmax, tmax);
    if (!found) {
        EXPECT_EQ(hit.t, -123.0f);
        EXPECT_EQ(hit.surface, nullptr);
        return NAN;
    }
    EXPECT_EQ(hit.surface, &s);
    return hit.t;
}

TEST(SphereIntersect, RootsAndRange) {
    qmSphere s(qmVector(0, 0, 0), 1, nullptr);
    EXPECT_FLOAT_EQ(HitT(s, MakeRay({0, 0, 5}, {0, 0, -1})), 4.0f);
    EXPECT_FLOAT_EQ(HitT(s, MakeRay({0, 0, 5}, {0, 0, -2})), 2.0f);  // t in multiples of the direction
    // From inside, the far side; with the near root excluded by tmin too.
    EXPECT_FLOAT_EQ(HitT(s, MakeRay({0, 0, 0}, {0, 0, -1})), 1.0f);
    EXPECT_FLOAT_EQ(HitT(s, MakeRay({0, 0, 5}, {0, 0, -1}), 4.5f), 6.0f);
    // Both bounds are strict.
    EXPECT_TRUE(std::isnan(HitT(s, MakeRay({0, 0, 5}, {0, 0, -1}), 4.0f, 6.0f)));
    EXPECT_TRUE(std::isnan(HitT(s, MakeRay({0, 0, 5}, {0, 0, 1}))));  // sphere behind

    // Shadow rays leaving the surface: outward misses, inward finds the far side.
    const qmVector top(0, 1, 0);
    EXPECT_TRUE(std::isnan(HitT(s, MakeRay(top, {0, 10, 0}), 0.0001f, 1.0f)));
    EXPECT_FLOAT_EQ(HitT(s, MakeRay(top, {0, -4, 0}), 0.0001f, 1.0f), 0.5f);

    // A negative radius intersects like its absolute value.
    qmSphere negative(qmVector(0, 0, 0), -1, nullptr);
    EXPECT_FLOAT_EQ(HitT(negative, MakeRay({0, 0, 5}, {0, 0, -1})), 4.0f);
}

TEST(SphereIntersect, DiscriminantThresholdIsAbsolute) {
    qmSphere s(qmVector(0, 0, 0), 1, nullptr);
    // Touching: D is 0.
    EXPECT_TRUE(std::isnan(HitT(s, MakeRay({0, 1, 5}, {0, 0, -1}))));
    // D = 4 a (1 - y^2): about 8e-5 with a unit direction, a hundred
    // times more with a direction ten times longer along the same line.
    const float y = 0.99999f;
    EXPECT_TRUE(std::isnan(HitT(s, MakeRay({0, y, 5}, {0, 0, -1}))));
    EXPECT_FALSE(std::isnan(HitT(s, MakeRay({0, y, 5}, {0, 0, -10}))));
    // A sphere of radius 0 is never hit, not even through its centre.
    qmSphere dot(qmVector(0, 0, 0), 0, nullptr);
    EXPECT_TRUE(std::isnan(HitT(dot, MakeRay({0, 0, 5}, {0, 0, -1}))));
}

TEST(Sphere, BoundsAndNormal) {
    qmSphere s(qmVector(1, 2, 3), 0.5f, nullptr);
    qmBBox b = s.GetBounds();
    EXPECT_EQ(b.min.x, 0.5f);
    EXPECT_EQ(b.max.z, 3.5f);
    qmBBox flat = qmSphere(qmVector(1, 0, 3), 0, nullptr).GetBounds();
    EXPECT_EQ(flat.min.y, -0.00005f);
    EXPECT_EQ(flat.max.y, 0.00005f);
    qmBBox negative = qmSphere(qmVector(0, 0, 0), -1, nullptr).GetBounds();
    EXPECT_EQ(negative.min.x, 1.0f);
    EXPECT_EQ(negative.max.x, -1.0f);

    qmVector n = s.GetNormal(qmVector(1, 2, 1));  // the radius is not used
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.z, -1.0f);
    // Divided by the length, not multiplied by its reciprocal.
    n = qmSphere(qmVector(0, 0, 0), 1, nullptr).GetNormal(qmVector(3, 0, 14));
    EXPECT_EQ(n.x, 3.0f / std::sqrt(205.0f));
    n = s.GetNormal(qmVector(1, 2, 3));
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_EQ(n.z, 0.0f);
}

TEST(Sphere, TextureCoordinates) {
    const qmVector c(1, 2, 3);
    qmSphere s(c, 2, nullptr);
    struct Case {
        qmVector offset;
        float u, v;
    } cases[] = {
        {{0, 0, 2}, 0.0f, 0.5f},   {{2, 0, 0}, 0.25f, 0.5f}, {{0, 0, -2}, 0.5f, 0.5f},
        {{-2, 0, 0}, 0.75f, 0.5f}, {{0, 2, 0}, 0.0f, 1.0f},  {{0, -2, 0}, 0.0f, 0.0f},
    };
    for (const Case& k : cases) {
        qmTexCoord t = s.GetTexCoords(c.Add(k.offset));
        EXPECT_NEAR(t.u, k.u, 1e-6) << k.offset.x << " " << k.offset.y << " " << k.offset.z;
        EXPECT_NEAR(t.v, k.v, 1e-6) << k.offset.x << " " << k.offset.y << " " << k.offset.z;
    }

    // Points a hair beyond the poles, as rounding leaves hit points there:
    // the cosine is clamped, so the poles' values come out.
    qmTexCoord top = s.GetTexCoords(qmVector(1, 4.000001f, 3));
    EXPECT_EQ(top.v, 1.0f);
    qmTexCoord bottom = s.GetTexCoords(qmVector(1, -0.000001f, 3));
    EXPECT_FALSE(std::isnan(bottom.v));
    EXPECT_NEAR(bottom.v, 0.0f, 1e-6);

    // A negative radius turns v around.
    qmSphere negative(c, -2, nullptr);
    EXPECT_NEAR(negative.GetTexCoords(c.Add(qmVector(0, 2, 0))).v, 0.0f, 1e-6);
}

}  // namespace
