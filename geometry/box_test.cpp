// The box primitive: corners in any order, entry-point-only hits (so it
// never shadows itself), zero-thickness boxes, and the normal table.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/box.h"
#include "geometry/test_ray.h"

namespace {

// The t of the hit, or NAN for a miss.
float HitT(const qmBox& box, const qmRay& ray, float tmin = 0.0f, float tmax = 2e30f) {
    qmRange range = {tmin, tmax};
    qmHit hit;
    if (!box.Intersect(ray, range, hit)) return NAN;
    EXPECT_EQ(hit.surface, &box);
    return hit.t;
}

TEST(Box, CornersInAnyOrderAndUnwidened) {
    qmBox box(qmVector(1, -1, 1), qmVector(-1, 1, -1), nullptr);
    EXPECT_EQ(box.min.x, -1.0f);
    EXPECT_EQ(box.min.y, -1.0f);
    EXPECT_EQ(box.min.z, -1.0f);
    EXPECT_EQ(box.max.x, 1.0f);
    EXPECT_EQ(box.max.y, 1.0f);
    EXPECT_EQ(box.max.z, 1.0f);

    qmBox flat(qmVector(0, 2, 0), qmVector(1, 2, 1), nullptr);
    EXPECT_EQ(flat.min.y, 2.0f);
    EXPECT_EQ(flat.max.y, 2.0f);
    qmBBox bounds = flat.GetBounds();  // only the bounds are widened
    EXPECT_LT(bounds.min.y, 2.0f);
    EXPECT_GT(bounds.max.y, 2.0f);
    qmTexCoord tc = box.GetTexCoords(qmVector(1, 0.5f, 0.25f));
    EXPECT_EQ(tc.u, 0.0f);
    EXPECT_EQ(tc.v, 0.0f);
}

TEST(BoxIntersect, EntryPointOnly) {
    const qmBox box(qmVector(-1, -1, -1), qmVector(1, 1, 1), nullptr);
    EXPECT_EQ(HitT(box, MakeRay({0.5f, 0.25f, 5}, {0, 0, -1})), 4.0f);  // zero x and y components
    EXPECT_EQ(HitT(box, MakeRay({0.5f, 0.25f, -5}, {-0.0f, 0, 2})), 2.0f);
    EXPECT_EQ(HitT(box, MakeRay({-3, -3, 0}, {1, 1, 0})), 2.0f);
    EXPECT_TRUE(std::isnan(HitT(box, MakeRay({0.5f, 0.25f, 5}, {0, 0, 1}))));  // box behind
    EXPECT_TRUE(std::isnan(HitT(box, MakeRay({3, 0.25f, 5}, {0, 0, -1}))));   // beside it
    // The exit is never reported: from inside, or with the entry excluded
    // by the range, the box is missed.
    EXPECT_TRUE(std::isnan(HitT(box, MakeRay({0, 0, 0}, {0, 0, -1}))));
    EXPECT_TRUE(std::isnan(HitT(box, MakeRay({0, 0, 5}, {0, 0, -1}), 4.0f)));
    EXPECT_TRUE(std::isnan(HitT(box, MakeRay({0, 0, 5}, {0, 0, -1}), 0.0f, 4.0f)));
}

TEST(BoxIntersect, NeverShadowsItsOwnSurface) {
    const qmBox box(qmVector(-1, -1, -1), qmVector(1, 1, 1), nullptr);
    const qmVector onTop(0.3f, 1, -0.2f), onSide(-1, 0.5f, 0.5f);
    for (qmVector toLight : {qmVector(0, 5, 0), qmVector(3, 2, 1), qmVector(0, -5, 0), qmVector(-2, -1, 0.5f)}) {
        EXPECT_TRUE(std::isnan(HitT(box, MakeRay(onTop, toLight), 0.0001f, 1.0f)));
        EXPECT_TRUE(std::isnan(HitT(box, MakeRay(onSide, toLight), 0.0001f, 1.0f)));
    }
}

TEST(BoxIntersect, ZeroThicknessIsNeverHit) {
    const qmBox flat(qmVector(-1, 0, -1), qmVector(1, 0, 1), nullptr);
    EXPECT_TRUE(std::isnan(HitT(flat, MakeRay({0, 5, 0}, {0, -1, 0}))));
    EXPECT_TRUE(std::isnan(HitT(flat, MakeRay({0.1f, 5, 0.2f}, {0.01f, -1, 0.02f}))));
    EXPECT_TRUE(std::isnan(HitT(flat, MakeRay({-5, 0, 0}, {1, 0, 0}))));
}

TEST(Box, NormalTable) {
    const qmBox box(qmVector(0, 0, 0), qmVector(2, 2, 2), nullptr);
    struct Case {
        qmVector p, n;
    } cases[] = {
        {{0, 1, 1}, {-1, 0, 0}},
        {{1, 0, 1}, {0, -1, 0}},
        {{1, 1, 0}, {0, 0, -1}},
        {{2, 1, 1}, {1, 0, 0}},
        {{1, 2, 1}, {0, 1, 0}},
        {{1, 1, 2}, {0, 0, 1}},
        {{0.00005f, 1, 1}, {-1, 0, 0}},  // within 0.0001 of the plane
        {{1.99995f, 1, 1}, {1, 0, 0}},
        {{0.0002f, 1, 1}, {0, 0, 1}},    // near no tested plane
        {{0, 0, 1}, {-1, 0, 0}},         // edge x = min, y = min
        {{1, 2, 2}, {0, 1, 0}},          // edge y = max, z = max
        {{2, 1, 0}, {0, 0, -1}},         // edge x = max, z = min
        {{2, 2, 2}, {1, 0, 0}},          // corner of the three upper faces
    };
    for (const Case& c : cases) {
        qmVector n = box.GetNormal(c.p);
        EXPECT_EQ(n.x, c.n.x) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(n.y, c.n.y) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(n.z, c.n.z) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

}  // namespace
