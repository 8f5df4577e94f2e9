// The bounding box: thin-extent widening, unions, and the slab test,
// including rays with direction components of exactly zero.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/bbox.h"
#include "geometry/test_random.h"
#include "geometry/test_ray.h"

namespace {

const qmRange kAny = {0.0f, 2e30f};

TEST(BBoxFix, WidensOnlyExtentsBelowTheThreshold) {
    qmBBox point{qmVector(1, 2, 3), qmVector(1, 2, 3)};
    EXPECT_EQ(point.min.x, 1.0f);  // stored as given
    point.Fix();
    EXPECT_EQ(point.min.x, 1.0f - 0.00005f);
    EXPECT_EQ(point.max.x, 1.0f + 0.00005f);
    EXPECT_EQ(point.min.y, 2.0f - 0.00005f);
    EXPECT_EQ(point.max.z, 3.0f + 0.00005f);

    // An extent of exactly 0.0001 stays; one just below grows by 0.0001.
    const float below = 0.0000999f;
    qmBBox thin{qmVector(0, 0, 0), qmVector(0.0001f, below, 1)};
    thin.Fix();
    EXPECT_EQ(thin.min.x, 0.0f);
    EXPECT_EQ(thin.max.x, 0.0001f);
    EXPECT_EQ(thin.min.y, -0.00005f);
    EXPECT_EQ(thin.max.y, below + 0.00005f);
    EXPECT_EQ(thin.max.z, 1.0f);

    // The absolute extent decides, and corners are never swapped.
    qmBBox inverted{qmVector(1, 0.00002f, 0), qmVector(0, 0, 0)};
    inverted.Fix();
    EXPECT_EQ(inverted.min.x, 1.0f);
    EXPECT_EQ(inverted.max.x, 0.0f);
    EXPECT_EQ(inverted.min.y, 0.00002f - 0.00005f);
    EXPECT_EQ(inverted.max.y, 0.00005f);
}

TEST(BBoxFix, PrimitiveBoundsWidenAgainWhatRoundingLeftThin) {
    // Around 1 the widened extent rounds to a hair under 0.0001, so the
    // second pass widens it again; around 0 and 2 it does not.
    const qmBBox b = PrimitiveBounds(qmBBox{qmVector(1, 0, 2), qmVector(1, 0, 2)});
    EXPECT_EQ(b.min.x, (1.0f - 0.00005f) - 0.00005f);
    EXPECT_EQ(b.max.x, (1.0f + 0.00005f) + 0.00005f);
    EXPECT_EQ(b.min.y, -0.00005f);
    EXPECT_EQ(b.max.y, 0.00005f);
    EXPECT_EQ(b.min.z, 2.0f - 0.00005f);
    EXPECT_EQ(b.max.z, 2.0f + 0.00005f);
}

TEST(BBoxUnion, TakesLowerMinimaAndHigherMaxima) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float min, max;    // one axis of the box grown
        float bmin, bmax;  // and of the box taken in
        float wantMin, wantMax;
    } cases[] = {
        {"disjoint", 0, 1, 2, 3, 0, 3},
        {"inside", 0, 4, 1, 2, 0, 4},
        {"empty grows to the other", inf, -inf, 1, 2, 1, 2},
        {"inverted stays inverted", 3, 1, 2, 2, 2, 2},
        {"inverted other", 0, 1, 5, -5, 0, 1},
        // A component that is not a number compares false both ways.
        {"not a number kept", nan, nan, 1, 2, nan, nan},
        {"not a number ignored", 0, 1, nan, nan, 0, 1},
    };
    auto same = [](float p, float q) { return p == q || (std::isnan(p) && std::isnan(q)); };
    for (const Case& c : cases) {
        for (int axis = 0; axis < 3; ++axis) {
            // The case on one axis; the others hold [0, 1] and [0.5, 2].
            auto on = [axis](float v, float other) {
                return qmVector(axis == 0 ? v : other, axis == 1 ? v : other, axis == 2 ? v : other);
            };
            qmBBox box{on(c.min, 0), on(c.max, 1)};
            box.Union(qmBBox{on(c.bmin, 0.5f), on(c.bmax, 2)});
            const qmVector wantMin = on(c.wantMin, 0), wantMax = on(c.wantMax, 2);
            EXPECT_TRUE(same(box.min.x, wantMin.x) && same(box.min.y, wantMin.y) && same(box.min.z, wantMin.z))
                << c.what << ", axis " << axis;
            EXPECT_TRUE(same(box.max.x, wantMax.x) && same(box.max.y, wantMax.y) && same(box.max.z, wantMax.z))
                << c.what << ", axis " << axis;
        }
    }

    // A point is a box of no extent.
    qmBBox box{qmVector(0, 0, 0), qmVector(1, 1, 1)};
    box.Include(qmVector(-1, 0.5f, 3)).Include(qmVector(nan, 2, -2));
    EXPECT_EQ(box.min.x, -1.0f);
    EXPECT_EQ(box.max.x, 1.0f);
    EXPECT_EQ(box.min.y, 0.0f);
    EXPECT_EQ(box.max.y, 2.0f);
    EXPECT_EQ(box.min.z, -2.0f);
    EXPECT_EQ(box.max.z, 3.0f);
}

TEST(BBoxIntersect, Cases) {
    const qmBBox unit{qmVector(0, 0, 0), qmVector(1, 1, 1)};
    const float nz = -0.0f;
    struct Case {
        const char* what;
        qmVector o, d;
        bool hit;
    } cases[] = {
        {"from outside", {-1, 0.5f, 0.5f}, {1, 0.1f, 0.2f}, true},
        {"origin inside", {0.5f, 0.5f, 0.5f}, {-1, 2, 3}, true},
        {"box behind the origin", {2, 0.5f, 0.5f}, {1, 0, 0.01f}, true},
        {"passing beside", {-1, 2, 0.5f}, {1, 0, 0}, false},
        {"grazing an edge", {0, 2, 0.5f}, {1, -1, 0}, false},
        {"grazing a corner", {0, 2, 2}, {1, -1, -1}, false},
        // Zero components: the ray stays inside or outside that slab.
        {"down the z axis", {0.5f, 0.5f, 5}, {0, 0, -1}, true},
        {"down the z axis, negative zeros", {0.5f, 0.5f, 5}, {nz, nz, -1}, true},
        {"along x beside the box", {-5, 0.5f, 1.5f}, {1, 0, nz}, false},
        {"along x in the plane of a face", {-5, 1, 0.5f}, {1, 0, 0}, true},
        {"zero direction inside", {0.5f, 0.5f, 0.5f}, {0, 0, 0}, true},
        {"zero direction outside", {1.5f, 0.5f, 0.5f}, {0, nz, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unit.Intersect(MakeRay(c.o, c.d), kAny), c.hit) << c.what;
        float near = -7, far = -7;
        EXPECT_EQ(SlabTest(unit.min, unit.max, qmSlabRay(MakeRay(c.o, c.d)), near, far), c.hit) << c.what;
        if (c.hit) {
            EXPECT_LT(near, far) << c.what;
        }
    }
}

TEST(BBoxIntersect, EntryAndExitParameters) {
    float near, far;
    ASSERT_TRUE(SlabTest(qmVector(0, 0, 0), qmVector(1, 1, 1), MakeRay({-1, 0.5f, 0.5f}, {2, 0, 0}), near, far));
    EXPECT_EQ(near, 0.5f);
    EXPECT_EQ(far, 1.0f);
    // A zero component leaves the interval to the other axes.
    ASSERT_TRUE(SlabTest(qmVector(0, 0, 0), qmVector(1, 1, 1), MakeRay({0.5f, 0.5f, 3}, {0, 0, -1}), near, far));
    EXPECT_EQ(near, 2.0f);
    EXPECT_EQ(far, 3.0f);
}

TEST(BBoxIntersect, ZeroThicknessSlabIsNeverHit) {
    // Only boxes that skip Fix can be this thin (the box primitive's own
    // corners): the interval collapses to a single value or, for a ray
    // lying in the slab's plane, the slab counts as missed.
    const qmVector lo(0, 0, 0), hi(1, 0, 1);
    float near, far;
    EXPECT_FALSE(SlabTest(lo, hi, MakeRay({0.5f, 1, 0.5f}, {0, -1, 0}), near, far));
    EXPECT_FALSE(SlabTest(lo, hi, MakeRay({0.5f, 1, 0.5f}, {0.1f, -1, 0.1f}), near, far));
    EXPECT_FALSE(SlabTest(lo, hi, MakeRay({-1, 0, 0.5f}, {1, 0, 0}), near, far));
}

TEST(BBoxIntersect, SignedSlabTestAnswersAsTheSlabTest) {
    // Boxes of every shape (flat, reversed, infinite and not-a-number
    // corners among them) against rays with no zero direction component,
    // small and huge components included: the same answer, entry and exit.
    Random r(41);
    const float odd[] = {0.0f, -0.0f, 1e30f, -1e30f, std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::nanf("")};
    auto value = [&](float spread) {
        return r.Below(12) == 0 ? odd[r.Below(7)] : r.Uniform(-spread, spread);
    };
    auto component = [&]() {
        const float m = r.Below(8) == 0 ? (r.Below(2) ? 1e-30f : 1e30f) : r.Uniform(0.01f, 3.0f);
        return r.Below(2) ? m : -m;
    };
    int hits = 0;
    for (int i = 0; i < 200000; ++i) {
        const qmVector lo(value(5), value(5), value(5));
        const qmVector hi = r.Below(4) ? lo.Add(qmVector(r.Uniform(0, 3), r.Uniform(0, 3), r.Uniform(0, 3)))
                                       : qmVector(value(5), value(5), value(5));
        const qmVector origin(value(8), value(8), value(8));
        const qmSlabRay ray(MakeRay(origin, qmVector(component(), component(), component())));
        float near = 0, far = 0, nearSigned = 0, farSigned = 0;
        const bool hit = SlabTest(lo, hi, ray, near, far);
        ASSERT_EQ(SlabTestSigned(lo, hi, ray, nearSigned, farSigned), hit) << "case " << i;
        if (hit) {
            ++hits;
            EXPECT_TRUE(near == nearSigned || (std::isnan(near) && std::isnan(nearSigned))) << "case " << i;
            EXPECT_TRUE(far == farSigned || (std::isnan(far) && std::isnan(farSigned))) << "case " << i;
        }
    }
    EXPECT_GT(hits, 5000);
}

}  // namespace
