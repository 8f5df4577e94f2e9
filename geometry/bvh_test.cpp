// The hierarchy: both split rules with the axis counters its builds carry
// on, the tree's shape, its tie rule and very deep trees.
#include <gtest/gtest.h>

#include <pthread.h>

#include <memory>
#include <vector>

#include "geometry/bvh.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "geometry/test_ray.h"

namespace {

class BVHTest : public ::testing::Test {
protected:
    template <typename T>
    T* Keep(T* s) {
        owned.emplace_back(s);
        surfaces.push_back(s);
        return s;
    }
    qmSphere* Add(float x, float y, float z, float r = 0.25f) {
        return Keep(new qmSphere(qmVector(x, y, z), r, nullptr));
    }
    const qmBVH& Build(bool sort) {
        root = qmBVH::Build(surfaces.data(), static_cast<int>(surfaces.size()), sort, axes, 0, true);
        return *root;
    }
    // The leaves from left to right.
    static std::vector<const qmSurface*> Leaves(const qmBVH& tree) {
        std::vector<const qmSurface*> v;
        for (int i = 0; i < tree.LeafCount(); ++i) v.push_back(tree.Leaf(i));
        return v;
    }

    std::vector<std::unique_ptr<qmSurface>> owned;
    std::vector<const qmSurface*> surfaces;
    qmSplitAxes axes;  // both on x, as in a fresh run
    std::unique_ptr<qmBVH> root;
};

TEST_F(BVHTest, PartitionAxesRunXYZAcrossBuilds) {
    // Root on x: the two at x = -1 go left. Left child on y: the one below
    // goes first; on x their centres would tie and keep their order.
    qmSphere* s0 = Add(1, 0, 0);
    qmSphere* s1 = Add(-1, 1, 0);
    qmSphere* s2 = Add(-1, -1, 0);
    const qmBVH& tree = Build(false);
    EXPECT_EQ(Leaves(tree), (std::vector<const qmSurface*>{s2, s1, s0}));
    ASSERT_EQ(tree.NodeCount(), 2);
    EXPECT_EQ(tree.GetNode(0).left, 1);
    EXPECT_EQ(tree.GetNode(0).right, -1 - 2);
    EXPECT_EQ(tree.GetNode(0).min.x, -1.25f);
    EXPECT_EQ(tree.GetNode(0).max.x, 1.25f);
    EXPECT_EQ(tree.GetNode(1).max.x, -0.75f);
    EXPECT_EQ(axes.partition, 2);
    EXPECT_EQ(axes.sort, 0);

    // The next build, as a scene's after a mesh's, goes on with z: only
    // the spheres' z order separates them.
    qmSphere a(qmVector(-1, -1, 1), 0.25f, nullptr);
    qmSphere b(qmVector(1, 1, -1), 0.25f, nullptr);
    const qmSurface* more[2] = {&a, &b};
    std::unique_ptr<qmBVH> tree2 = qmBVH::Build(more, 2, false, axes);
    EXPECT_EQ(tree2->Leaf(0), &b);
    EXPECT_EQ(tree2->Leaf(1), &a);
    EXPECT_EQ(axes.partition, 0);
}

TEST_F(BVHTest, PartitionFallsBackToTheMiddleInArrayOrder) {
    // Identical boxes: no centre lies below the middle.
    std::vector<qmSphere*> same;
    for (int i = 0; i < 5; ++i) same.push_back(Add(0, 0, 0));
    const qmBVH& tree = Build(false);
    EXPECT_EQ(Leaves(tree), (std::vector<const qmSurface*>(same.begin(), same.end())));
    // 5 -> 2 + 3; 2 -> 1 + 1; 3 -> 1 + 2; 2 -> 1 + 1.
    ASSERT_EQ(tree.NodeCount(), 4);
    EXPECT_EQ(tree.GetNode(0).left, 1);
    EXPECT_EQ(tree.GetNode(0).right, 2);
    EXPECT_EQ(tree.GetNode(2).left, -1 - 2);
    EXPECT_EQ(tree.GetNode(2).right, 3);
}

TEST_F(BVHTest, CentreOnTheMiddleStaysRight) {
    // The node spans x in [-2, 2]; the big sphere's centre is its middle.
    qmSphere* left = Add(-1, 0, 0);
    qmSphere* middle = Add(0, 0, 0, 2);
    qmSphere* right = Add(1, 0, 0);
    const qmBVH& tree = Build(false);
    EXPECT_EQ(Leaves(tree), (std::vector<const qmSurface*>{left, middle, right}));
    EXPECT_EQ(tree.GetNode(0).left, -1 - 0);
    EXPECT_EQ(tree.GetNode(0).right, 1);
}

TEST_F(BVHTest, SortRuleSplitsAtTheLowerHalfOfMinima) {
    // Along x in scrambled order; sizes make the minima differ from the
    // centres' order for the last two.
    qmSphere* s[5] = {Add(4, 0, 0), Add(1, 0, 0), Add(3, 0, 0, 2.5f), Add(0, 0, 0), Add(2, 0, 0)};
    const qmBVH& tree = Build(true);
    // By minimum x: s3 (-0.25), s2 (0.5), s1 (0.75), s4 (1.75), s0 (3.75);
    // the left child takes the two smallest.
    std::vector<const qmSurface*> leaves = Leaves(tree);
    ASSERT_EQ(leaves.size(), 5u);
    std::vector<const qmSurface*> left(leaves.begin(), leaves.begin() + 2);
    EXPECT_TRUE((left == std::vector<const qmSurface*>{s[3], s[2]}) ||
                (left == std::vector<const qmSurface*>{s[2], s[3]}));
    EXPECT_EQ(tree.GetNode(0).left, 1);
    EXPECT_EQ(tree.GetNode(1).left, -1 - 0);
    EXPECT_EQ(tree.GetNode(1).right, -1 - 1);
    EXPECT_EQ(axes.partition, 0);
    EXPECT_EQ(axes.sort, 4 % 3);
}

TEST_F(BVHTest, NearestHitAndTheRightChildWinsTies) {
    // Two coincident triangles: equal t, the right leaf is reported.
    auto corner = [](float x, float y) {
        qmVertex v;
        v.position = qmVector(x, y, 0);
        return v;
    };
    Keep(new qmTriangle(corner(0, 0), corner(1, 0), corner(0, 1), nullptr));
    qmTriangle* second = Keep(new qmTriangle(corner(0, 0), corner(1, 0), corner(0, 1), nullptr));
    qmSphere* near = Add(5, 5, 1, 0.5f);
    qmSphere* far = Add(5, 5, -2, 0.5f);
    const qmBVH& tree = Build(false);

    qmRange range = {0.0f, 2e30f};
    qmHit hit;
    ASSERT_TRUE(tree.Intersect(MakeRay({0.25f, 0.25f, 5}, {0, 0, -1}), range, hit));
    EXPECT_EQ(hit.t, 5.0f);
    EXPECT_EQ(hit.surface, second);
    EXPECT_EQ(range.tmax, 2e30f);  // the range is left alone

    // The nearer of two leaves, whatever their order in the tree.
    ASSERT_TRUE(tree.Intersect(MakeRay({5, 5, 5}, {0, 0, -1}), range, hit));
    EXPECT_EQ(hit.surface, near);
    ASSERT_TRUE(tree.Intersect(MakeRay({5, 5, -5}, {0, 0, 1}), range, hit));
    EXPECT_EQ(hit.surface, far);

    // Inside the root box between the children: no hit, record untouched.
    hit.t = -1;
    EXPECT_FALSE(tree.Intersect(MakeRay({3, 3, 5}, {0, 0, -1}), range, hit));
    EXPECT_EQ(hit.t, -1.0f);
    EXPECT_EQ(tree.GetBounds().max.x, 5.5f);
}

// Runs body on a thread with a small stack, as a stand-in for a tree far
// deeper than the main stack could take by recursion.
template <typename F>
void OnSmallStack(F body) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<F*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &body), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST_F(BVHTest, DeepTreesNeedNoStack) {
    // Sphere i spans [0, 2i] on every axis: the node's middle always lies
    // just below the largest centre, so each split peels off one sphere
    // and the tree is as deep as it has leaves.
    const int n = 5000;
    for (int i = 0; i < n; ++i) Add(static_cast<float>(i), static_cast<float>(i), static_cast<float>(i), i);
    OnSmallStack([&] {
        const qmBVH& tree = Build(false);
        ASSERT_EQ(tree.NodeCount(), n - 1);
        EXPECT_EQ(tree.GetNode(n - 2).left, -1 - 0);
        EXPECT_EQ(static_cast<const qmSphere*>(tree.Leaf(n - 1))->radius, n - 1.0f);

        // A ray along the diagonal meets every node box; the nearest hit
        // is the smallest sphere's.
        qmRange range = {0.0f, 2e30f};
        qmHit hit;
        ASSERT_TRUE(tree.Intersect(MakeRay({-1, -1, -1}, {1, 1, 1}), range, hit));
        EXPECT_EQ(hit.surface, tree.Leaf(1));
        root.reset();  // the destructor must not recurse either
    });
}

}  // namespace
