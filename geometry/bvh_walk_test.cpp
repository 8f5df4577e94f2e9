// The hierarchy's walk (nearer child first, subtrees outside the range or
// behind the best hit passed over, triangle leaves tested in place, a
// stackless walk for very deep trees) answers exactly as the plain
// recursive descent over the same tree: every box hit is entered, both
// children asked with the same range, the right one winning at equal t.
// A mesh's tree, built before its triangles are made, is the one the
// triangles made one by one give.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/bvh.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "geometry/test_random.h"

namespace {

// Surfaces a test makes, owned here, in the order the tree is built over.
struct Surfaces {
    template <typename T>
    T* Add(T* s) {
        owned.emplace_back(s);
        list.push_back(s);
        return s;
    }
    int Count() const { return static_cast<int>(list.size()); }
    std::vector<std::unique_ptr<qmSurface>> owned;
    std::vector<const qmSurface*> list;
};

qmVector Point(Random& r, float extent) {
    return qmVector(r.Uniform(-extent, extent), r.Uniform(-extent, extent), r.Uniform(-extent, extent));
}

// The descent as the hierarchy is defined, on the child references of the
// flat node array: every box the ray meets, touching included, is entered.
bool Descend(const qmBVH& tree, int child, const qmRay& ray, const qmRange& range, qmHit& hit) {
    if (qmBVH::IsLeaf(child)) {
        qmRange r = range;
        return tree.Leaf(qmBVH::LeafIndex(child))->Intersect(ray, r, hit);
    }
    const qmBVH::Node& node = tree.GetNode(child);
    float near, far;
    if (!SlabTouch(node.min, node.max, qmSlabRay(ray), near, far)) return false;
    qmHit left, right;
    bool hitLeft = Descend(tree, node.left, ray, range, left);
    bool hitRight = Descend(tree, node.right, ray, range, right);
    if (hitLeft && (!hitRight || left.t < right.t)) {
        hit = left;
        return true;
    }
    if (hitRight) {
        hit = right;
        return true;
    }
    return false;
}

struct Probe {
    qmRay ray;
    qmRange range;
};

std::vector<Probe> Probes(Random& r, int count, float extent) {
    std::vector<Probe> probes;
    for (int i = 0; i < count; ++i) {
        Probe p;
        p.ray.origin = Point(r, extent * 2);
        // Aimed into the scene, so that most rays meet something; some
        // with a zero component, some as short as shadow rays.
        p.ray.direction = Sub(Point(r, extent), p.ray.origin);
        if (i % 7 == 0) p.ray.direction.y = i % 2 ? 0.0f : -0.0f;
        p.range = {0.0f, 2e30f};
        if (i % 3 == 0) p.range = {0.0001f, r.Uniform(0.2f, 1.0f)};
        if (i % 5 == 0) p.range.tmin = r.Uniform(0.2f, 0.6f);
        probes.push_back(p);
    }
    return probes;
}

// Builds over the surfaces and checks both queries on every probe; returns
// how many probes hit.
int Compare(const Surfaces& surfaces, bool sort, uint32_t seed, float extent) {
    qmSplitAxes axes;
    std::unique_ptr<qmBVH> root = qmBVH::Build(surfaces.list.data(), surfaces.Count(), sort, axes);
    const qmBVH* tree = root.get();
    Random r(seed);
    int hits = 0;
    for (const Probe& p : Probes(r, 4000, extent)) {
        qmHit expected, got;
        bool want = Descend(*tree, 0, p.ray, p.range, expected);
        qmRange range = p.range;
        bool found = tree->Intersect(p.ray, range, got);
        hits += want;
        EXPECT_EQ(found, want);
        if (found && want) {
            EXPECT_EQ(got.t, expected.t);
            EXPECT_EQ(got.surface, expected.surface);
        }
        EXPECT_EQ(tree->Occluded(p.ray, p.range), want);
    }
    return hits;
}

qmVertex Corner(const qmVector& p) {
    qmVertex v;
    v.position = p;
    return v;
}

qmVertex Corner(float x, float y, float z) { return Corner(qmVector(x, y, z)); }

TEST(BVHWalk, TrianglesAsTheDescentFindsThem) {
    // A rough terrain of triangles with every tenth one doubled, so that
    // equal t values are common and the right-hand copy must win.
    Surfaces surfaces;
    Random r(11);
    for (int i = 0; i < 40; ++i) {
        for (int j = 0; j < 40; ++j) {
            qmVector a(i * 0.5f, r.Uniform(0, 0.4f), j * 0.5f);
            qmVector b(i * 0.5f + 0.5f, r.Uniform(0, 0.4f), j * 0.5f);
            qmVector c(i * 0.5f, r.Uniform(0, 0.4f), j * 0.5f + 0.5f);
            surfaces.Add(new qmTriangle(Corner(a), Corner(b), Corner(c), nullptr));
            if ((i + j) % 10 == 0) surfaces.Add(new qmTriangle(Corner(a), Corner(b), Corner(c), nullptr));
        }
    }
    for (int k = 0; k < surfaces.Count(); ++k) {  // centred on the origin
        qmTriangle* t = static_cast<qmTriangle*>(surfaces.owned[static_cast<size_t>(k)].get());
        for (qmVertex* v : {&t->a, &t->b, &t->c}) v->position = Sub(v->position, qmVector(10, 0, 10));
    }
    EXPECT_GT(Compare(surfaces, false, 5, 10), 500);
}

TEST(BVHWalk, MixedSurfacesBothRules) {
    for (bool sort : {false, true}) {
        Surfaces surfaces;
        Random r(sort ? 21 : 22);
        for (int i = 0; i < 600; ++i) {
            qmVector c = Point(r, 10);
            if (r.Below(2)) {
                // Spheres report their far side from inside; some are twins.
                float radius = r.Uniform(0.1f, 2.0f);
                surfaces.Add(new qmSphere(c, radius, nullptr));
                if (i % 9 == 0) surfaces.Add(new qmSphere(c, radius, nullptr));
            } else {
                surfaces.Add(new qmTriangle(Corner(c), Corner(c.Add(Point(r, 1.5f))), Corner(c.Add(Point(r, 1.5f))),
                                            nullptr));
            }
        }
        EXPECT_GT(Compare(surfaces, sort, 6, 10), 1000) << sort;
    }
}

TEST(BVHWalk, InvertedBoxesAndDeepTrees) {
    // Spheres of negative radius have boxes with min above max, whose
    // entries say nothing about their hits; nested spheres make a tree as
    // deep as it has leaves, walked without a stack.
    Surfaces inverted;
    Random r(31);
    for (int i = 0; i < 200; ++i) inverted.Add(new qmSphere(Point(r, 10), r.Uniform(-2.0f, 2.0f), nullptr));
    EXPECT_GT(Compare(inverted, false, 7, 10), 500);

    Surfaces nested;
    for (int i = 0; i < 300; ++i) nested.Add(new qmSphere(qmVector(i * 0.02f, i * 0.02f, i * 0.02f), i * 0.02f + 0.01f, nullptr));
    EXPECT_GT(Compare(nested, false, 8, 6), 500);
}

TEST(BVHBuild, MeshTreeIsTheTreeOfItsTriangles) {
    Random r(41);
    std::vector<qmVector> vertices;
    for (int i = 0; i < 300; ++i) vertices.push_back(Point(r, 5));
    vertices.push_back(qmVector(1, 1, 1));  // flat and repeated triangles too
    vertices.push_back(qmVector(2, 1, 1));
    vertices.push_back(qmVector(1, 2, 1));
    const qmMaterial* materials[] = {reinterpret_cast<const qmMaterial*>(&vertices),
                                     reinterpret_cast<const qmMaterial*>(&r)};
    std::vector<qmBVH::MeshTriangle> corners;
    for (int t = 0; t < 500; ++t) {
        corners.push_back({r.Below(300), r.Below(300), r.Below(300), materials[t / 250]});
        if (t % 50 == 0) corners.push_back({300, 301, 302, materials[t / 250]});
    }
    const int n = static_cast<int>(corners.size());

    qmSplitAxes meshAxes;
    meshAxes.partition = 1;
    std::unique_ptr<qmSurface> meshRoot(qmBVH::BuildMesh(vertices.data(), corners.data(), n, meshAxes));

    Surfaces made;
    for (const qmBVH::MeshTriangle& m : corners) {
        made.Add(new qmTriangle(Corner(vertices[m.i].x, vertices[m.i].y, vertices[m.i].z),
                                Corner(vertices[m.j].x, vertices[m.j].y, vertices[m.j].z),
                                Corner(vertices[m.k].x, vertices[m.k].y, vertices[m.k].z), m.material));
    }
    qmSplitAxes axes;
    axes.partition = 1;
    std::unique_ptr<qmBVH> root = qmBVH::Build(made.list.data(), made.Count(), false, axes);
    EXPECT_EQ(axes.partition, meshAxes.partition);

    const qmBVH* a = dynamic_cast<const qmBVH*>(meshRoot.get());
    const qmBVH* b = root.get();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->NodeCount(), b->NodeCount());
    for (int i = 0; i < a->NodeCount(); ++i) {
        const qmBVH::Node &p = a->GetNode(i), &q = b->GetNode(i);
        ASSERT_TRUE(p.min.x == q.min.x && p.min.y == q.min.y && p.min.z == q.min.z && p.max.x == q.max.x &&
                    p.max.y == q.max.y && p.max.z == q.max.z && p.left == q.left && p.right == q.right &&
                    p.skip == q.skip)
            << "node " << i;
    }
    ASSERT_EQ(a->LeafCount(), n);
    for (int i = 0; i < n; ++i) {
        const qmTriangle* p = dynamic_cast<const qmTriangle*>(a->Leaf(i));
        const qmTriangle* q = dynamic_cast<const qmTriangle*>(b->Leaf(i));
        ASSERT_TRUE(p && q);
        EXPECT_TRUE(p->a.position.x == q->a.position.x && p->b.position.y == q->b.position.y &&
                    p->c.position.z == q->c.position.z && p->material == q->material)
            << "leaf " << i;
    }
}

}  // namespace
