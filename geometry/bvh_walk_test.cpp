// The hierarchy's walk (nearer child first, subtrees outside the range or
// behind the best hit passed over, triangle leaves tested in place, the
// stack moved to the heap in very deep trees) answers exactly as the plain
// recursive descent over the same tree: every box hit is entered, both
// children asked with the same range, the right one winning at equal t.
// A mesh's tree, built before its triangles are made, is the one the
// triangles made one by one give. Trees of triangles answer through their
// four-wide tree, which must find the same leaf as the descent, ties
// included.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "geometry/bvh.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "geometry/test_random.h"
#include "geometry/test_ray.h"

namespace {

// A wide node's lanes, bit for bit; the alignment's padding after them
// holds nothing.
constexpr size_t kWideNodeBytes = offsetof(qmWideBVH::Node, child) + sizeof(qmWideBVH::Node::child);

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

// A mesh's faces over vertices and corners, each with its own place in
// the materials; shared keeps the arrays they refer to.
qmMeshFaceList Faces(qmMeshVertices& shared, const std::vector<qmVector>& vertices,
                     const std::vector<qmBVH::MeshTriangle>& corners) {
    shared.positions.assign(vertices.begin(), vertices.end());
    qmMeshFaceList faces;
    for (const qmBVH::MeshTriangle& m : corners) {
        shared.materials.push_back(m.material);
        faces.emplace_back(&shared, m.i, m.j, m.k, static_cast<uint32_t>(shared.materials.size() - 1));
    }
    return faces;
}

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

// Checks both queries of the tree on every probe against the descent over
// its nodes; returns how many probes hit.
int CompareProbes(const qmBVH* tree, const std::vector<Probe>& probes) {
    int hits = 0;
    for (const Probe& p : probes) {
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

// Builds over the surfaces and checks both queries on random probes;
// returns how many probes hit.
int Compare(const Surfaces& surfaces, bool sort, uint32_t seed, float extent) {
    qmSplitAxes axes;
    std::unique_ptr<qmBVH> root = qmBVH::Build(surfaces.list.data(), surfaces.Count(), sort, axes, 0, true);
    Random r(seed);
    return CompareProbes(root.get(), Probes(r, 4000, extent));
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

TEST(BVHWalk, SpheresAloneBothRules) {
    // A tree of spheres only keeps their records without per-leaf kinds;
    // twins make equal t values, where the right-hand copy must win.
    for (bool sort : {false, true}) {
        Surfaces surfaces;
        Random r(sort ? 23 : 24);
        for (int i = 0; i < 600; ++i) {
            qmVector c = Point(r, 10);
            float radius = r.Uniform(0.1f, 1.5f);
            surfaces.Add(new qmSphere(c, radius, nullptr));
            if (i % 7 == 0) surfaces.Add(new qmSphere(c, radius, nullptr));
        }
        EXPECT_GT(Compare(surfaces, sort, 9, 10), 1000) << sort;
    }
}

TEST(BVHWalk, InvertedBoxesAndDeepTrees) {
    // Spheres of negative radius have boxes with min above max, whose
    // entries say nothing about their hits; nested spheres make a tree as
    // deep as it has leaves.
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
    qmMeshVertices shared;
    std::unique_ptr<qmSurface> meshRoot(qmBVH::BuildMesh(Faces(shared, vertices, corners), meshAxes, true));

    Surfaces made;
    for (const qmBVH::MeshTriangle& m : corners) {
        made.Add(new qmTriangle(Corner(vertices[m.i].x, vertices[m.i].y, vertices[m.i].z),
                                Corner(vertices[m.j].x, vertices[m.j].y, vertices[m.j].z),
                                Corner(vertices[m.k].x, vertices[m.k].y, vertices[m.k].z), m.material));
    }
    qmSplitAxes axes;
    axes.partition = 1;
    std::unique_ptr<qmBVH> root = qmBVH::Build(made.list.data(), made.Count(), false, axes, 0, true);
    EXPECT_EQ(axes.partition, meshAxes.partition);

    const qmBVH* a = dynamic_cast<const qmBVH*>(meshRoot.get());
    const qmBVH* b = root.get();
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->NodeCount(), b->NodeCount());
    for (int i = 0; i < a->NodeCount(); ++i) {
        const qmBVH::Node &p = a->GetNode(i), &q = b->GetNode(i);
        ASSERT_TRUE(p.min.x == q.min.x && p.min.y == q.min.y && p.min.z == q.min.z && p.max.x == q.max.x &&
                    p.max.y == q.max.y && p.max.z == q.max.z && p.left == q.left && p.right == q.right)
            << "node " << i;
    }
    ASSERT_EQ(a->LeafCount(), n);
    for (int i = 0; i < n; ++i) {
        const std::optional<qmTriangle> p = qmShadingTriangle(*a->Leaf(i));
        const qmTriangle* q = dynamic_cast<const qmTriangle*>(b->Leaf(i));
        ASSERT_TRUE(p && q);
        EXPECT_TRUE(p->a.position.x == q->a.position.x && p->b.position.y == q->b.position.y &&
                    p->c.position.z == q->c.position.z && p->material == q->material)
            << "leaf " << i;
    }
}

// Fake materials: only their identity matters.
const qmMaterial* Material(int k) { return reinterpret_cast<const qmMaterial*>(static_cast<uintptr_t>(16 * (k + 1))); }

// Rays that meet a flat grid of unit squares (in the plane y = 0, corners
// at whole x and z) exactly on its vertices and edges, straight down or
// slanted, and rays in or along the plane.
std::vector<Probe> GridProbes(Random& r, int cells) {
    std::vector<Probe> probes;
    auto add = [&](qmVector origin, qmVector direction, qmRange range) {
        Probe p;
        p.ray.origin = origin;
        p.ray.direction = direction;
        p.range = range;
        probes.push_back(p);
    };
    const qmRange all = {0.0f, 2e30f};
    for (int i = 0; i <= cells; ++i) {
        for (int j = 0; j <= cells; ++j) {
            const float x = static_cast<float>(i), z = static_cast<float>(j);
            add(qmVector(x, 3, z), qmVector(0, -1, 0), all);                 // on a vertex
            add(qmVector(x + 0.5f, 3, z), qmVector(0, -1, 0), all);          // on an edge along x
            add(qmVector(x + 0.5f, 3, z + 0.5f), qmVector(0, -2, 0), all);   // on a diagonal
            add(qmVector(x - 1, 1, z - 1), qmVector(1, -1, 1), all);         // slanted onto a vertex
            add(qmVector(x + 0.25f, 2, z), qmVector(0, -1, 0), {0.0f, 2.0f});  // ends on the plane
        }
        const float c = static_cast<float>(i);
        add(qmVector(-1, 0, c), qmVector(1, 0, 0), all);       // in the plane, along an edge
        add(qmVector(-1, 1e-4f, c), qmVector(1, 0, 0), all);    // just above it
        add(qmVector(c, 1, -1), qmVector(0, -0.001f, 1), all);  // grazing
    }
    for (int k = 0; k < 3000; ++k) {
        const qmVector target(r.Uniform(0, static_cast<float>(cells)), 0, r.Uniform(0, static_cast<float>(cells)));
        const qmVector origin(r.Uniform(-5, cells + 5.0f), r.Uniform(-3, 6), r.Uniform(-5, cells + 5.0f));
        add(origin, Sub(target, origin), k % 4 ? all : qmRange{0.001f, 1.0f});
    }
    return probes;
}

TEST(BVHWalk, WideTreeBreaksTiesAsTheDescent) {
    // A flat grid of squares, two triangles each, sharing edges and
    // vertices; every third square has its triangles again with another
    // material, so that most hits have several answers at the same t.
    const int cells = 24;
    for (bool sort : {false, true}) {
        SCOPED_TRACE(sort ? "sort rule" : "partition rule");
        Surfaces surfaces;
        for (int i = 0; i < cells; ++i) {
            for (int j = 0; j < cells; ++j) {
                const float x = static_cast<float>(i), z = static_cast<float>(j);
                for (int copy = 0; copy < ((i + j) % 3 ? 1 : 3); ++copy) {
                    surfaces.Add(new qmTriangle(Corner(x, 0, z), Corner(x + 1, 0, z), Corner(x + 1, 0, z + 1),
                                                Material(copy)));
                    surfaces.Add(new qmTriangle(Corner(x, 0, z), Corner(x + 1, 0, z + 1), Corner(x, 0, z + 1),
                                                Material(copy)));
                }
            }
        }
        qmSplitAxes axes;
        std::unique_ptr<qmBVH> tree = qmBVH::Build(surfaces.list.data(), surfaces.Count(), sort, axes, 0, true);
        ASSERT_TRUE(tree->Wide());
        Random r(sort ? 51 : 52);
        EXPECT_GT(CompareProbes(tree.get(), GridProbes(r, cells)), 3000);
    }
}

TEST(BVHWalk, WideTreeOfAMeshAndOfItsSlices) {
    // A rough surface over shared vertices, some triangles repeated with
    // another material, and a stack of equal triangles: built as a mesh,
    // the wide tree answers as the descent over the mesh's own tree; built
    // on one thread or three, it is the same tree.
    const int side = 120;
    Random r(61);
    std::vector<qmVector> vertices;
    for (int i = 0; i <= side; ++i)
        for (int j = 0; j <= side; ++j)
            vertices.push_back(qmVector(i * 0.25f - 15, r.Uniform(0, 0.5f), j * 0.25f - 15));
    auto at = [&](int i, int j) { return i * (side + 1) + j; };
    std::vector<qmBVH::MeshTriangle> corners;
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            corners.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), Material(0)});
            corners.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), Material(0)});
            if ((i * 7 + j) % 11 == 0) corners.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), Material(1)});
        }
    }
    for (int k = 0; k < 40; ++k) corners.push_back({at(3, 3), at(3, 9), at(9, 3), Material(k)});
    const int n = static_cast<int>(corners.size());

    qmSplitAxes axes;
    qmMeshVertices shared;
    std::unique_ptr<qmSurface> mesh(qmBVH::BuildMesh(Faces(shared, vertices, corners), axes, true));
    const qmBVH* tree = dynamic_cast<const qmBVH*>(mesh.get());
    ASSERT_TRUE(tree && tree->Wide() && tree->HasNodes());
    std::vector<Probe> probes = Probes(r, 3000, 15);
    for (int k = 0; k < 1000; ++k) {  // down onto vertices and edges
        const qmVector& v = vertices[static_cast<size_t>(r.Below(static_cast<int>(vertices.size())))];
        Probe p;
        p.ray.origin = qmVector(v.x + (k % 2) * 0.125f, 2, v.z);
        p.ray.direction = qmVector(0, -1, 0);
        p.range = {0.0f, 2e30f};
        probes.push_back(p);
    }
    EXPECT_GT(CompareProbes(tree, probes), 2000);

    // The same boxes through the public builder, on one thread and three.
    std::vector<std::unique_ptr<qmSurface>> owned;
    std::vector<const qmSurface*> list;
    for (const qmBVH::MeshTriangle& m : corners) {
        owned.emplace_back(new qmTriangle(Corner(vertices[static_cast<size_t>(m.i)]),
                                          Corner(vertices[static_cast<size_t>(m.j)]),
                                          Corner(vertices[static_cast<size_t>(m.k)]), m.material));
        list.push_back(owned.back().get());
    }
    std::unique_ptr<qmBVH> trees[2];
    for (int k = 0; k < 2; ++k) {
        qmSplitAxes a;
        trees[k] = qmBVH::Build(list.data(), n, false, a, k == 0 ? 1 : 3);
        ASSERT_TRUE(trees[k]->Wide());
        EXPECT_FALSE(trees[k]->HasNodes());
    }
    const qmWideBVH &one = trees[0]->WideTree(), &three = trees[1]->WideTree();
    ASSERT_EQ(one.NodeCount(), three.NodeCount());
    EXPECT_GT(one.NodeCount(), 1000);
    for (int i = 0; i < one.NodeCount(); ++i)
        ASSERT_EQ(std::memcmp(&one.GetNode(i), &three.GetNode(i), kWideNodeBytes), 0) << "node " << i;
    for (const Probe& p : probes) {
        qmHit a, b;
        qmRange ra = p.range, rb = p.range;
        const bool ha = trees[0]->Intersect(p.ray, ra, a), hb = trees[1]->Intersect(p.ray, rb, b);
        ASSERT_EQ(ha, hb);
        if (ha) {
            EXPECT_TRUE(a.t == b.t && a.surface == b.surface);
        }
    }
}

TEST(BVHWalk, WideTreeTooDeepForItsStackIsNotUsed) {
    // Built with a depth limit no real tree reaches, the mesh and the
    // scene's tree fall back to their own nodes (made again where they had
    // been left out), the same tree as kept nodes give, and answer as the
    // descent.
    Random r(65);
    std::vector<qmVector> vertices;
    for (int i = 0; i < 400; ++i) vertices.push_back(Point(r, 5));
    std::vector<qmBVH::MeshTriangle> corners;
    for (int t = 0; t < 700; ++t) corners.push_back({r.Below(400), r.Below(400), r.Below(400), Material(t % 3)});
    const int n = static_cast<int>(corners.size());
    std::vector<std::unique_ptr<qmSurface>> owned;
    std::vector<const qmSurface*> list;
    for (const qmBVH::MeshTriangle& m : corners) {
        owned.emplace_back(new qmTriangle(Corner(vertices[static_cast<size_t>(m.i)]),
                                          Corner(vertices[static_cast<size_t>(m.j)]),
                                          Corner(vertices[static_cast<size_t>(m.k)]), m.material));
        list.push_back(owned.back().get());
    }
    qmSplitAxes keptAxes, shallowAxes, meshAxes;
    std::unique_ptr<qmBVH> kept = qmBVH::Build(list.data(), n, false, keptAxes, 0, true);
    std::unique_ptr<qmBVH> shallow = qmBVH::Build(list.data(), n, false, shallowAxes, 0, false, 1);
    qmMeshVertices shared;
    std::unique_ptr<qmSurface> mesh(qmBVH::BuildMesh(Faces(shared, vertices, corners), meshAxes, false, 1));
    const qmBVH* meshTree = dynamic_cast<const qmBVH*>(mesh.get());
    ASSERT_TRUE(kept->Wide() && meshTree);
    EXPECT_EQ(shallowAxes.partition, keptAxes.partition);
    EXPECT_EQ(meshAxes.partition, keptAxes.partition);
    const qmBVH* fallen[] = {shallow.get(), meshTree};
    for (const qmBVH* tree : fallen) {
        ASSERT_FALSE(tree->Wide());
        ASSERT_EQ(tree->NodeCount(), kept->NodeCount());
        for (int i = 0; i < kept->NodeCount(); ++i) {
            const qmBVH::Node &p = kept->GetNode(i), &q = tree->GetNode(i);
            ASSERT_TRUE(std::memcmp(&p, &q, sizeof p) == 0) << "node " << i;
        }
        EXPECT_GT(CompareProbes(tree, Probes(r, 2000, 5)), 500);
    }
}

TEST(BVHWalk, WideTreeOnHostileTriangles) {
    // Triangles whose tests round hardest: flat ones (three points on a
    // line, all corners equal), slivers, and ones at very large and very
    // small scales; rays with tiny, zero and large direction components.
    // (Components near the largest float make the test report hits far
    // outside the triangle's box, which no choice of boxes answers alike.)
    Surfaces surfaces;
    Random r(71);
    for (int i = 0; i < 300; ++i) {
        const qmVector c = Point(r, 10);
        const float scale = i % 5 == 0 ? 1e-6f : (i % 5 == 1 ? 1e6f : 1.0f);
        const qmVector u = Point(r, scale), v = Point(r, scale);
        switch (i % 4) {
        case 0:  // on a line
            surfaces.Add(new qmTriangle(Corner(c), Corner(c.Add(u)), Corner(c.Add(u.Scale(2))), nullptr));
            break;
        case 1:  // a point
            surfaces.Add(new qmTriangle(Corner(c), Corner(c), Corner(c), nullptr));
            break;
        case 2:  // a sliver
            surfaces.Add(new qmTriangle(Corner(c), Corner(c.Add(u)), Corner(c.Add(u).Add(v.Scale(1e-6f))), nullptr));
            break;
        default:
            surfaces.Add(new qmTriangle(Corner(c), Corner(c.Add(u)), Corner(c.Add(v)), nullptr));
        }
    }
    qmSplitAxes axes;
    std::unique_ptr<qmBVH> tree = qmBVH::Build(surfaces.list.data(), surfaces.Count(), false, axes, 0, true);
    ASSERT_TRUE(tree->Wide());
    std::vector<Probe> probes = Probes(r, 3000, 10);
    const float odd[] = {1e-40f, -1e-40f, 1e-30f, 0.0f, -0.0f, 1e30f};
    for (int k = 0; k < 3000; ++k) {
        Probe p = probes[static_cast<size_t>(k)];
        const float value = odd[k % 6];
        (k % 3 == 0 ? p.ray.direction.x : (k % 3 == 1 ? p.ray.direction.y : p.ray.direction.z)) = value;
        probes.push_back(p);
    }
    // Aimed at points on the edges of the ordinary triangles, where the
    // last bit of the barycentric tests decides.
    for (int k = 0; k < 6000; ++k) {
        const qmTriangle* t =
            static_cast<const qmTriangle*>(surfaces.list[static_cast<size_t>(4 * r.Below(75) + 3)]);
        const qmVector& from = k % 3 == 0 ? t->a.position : (k % 3 == 1 ? t->b.position : t->c.position);
        const qmVector& to = k % 3 == 0 ? t->b.position : (k % 3 == 1 ? t->c.position : t->a.position);
        const qmVector target = from.Add(Sub(to, from).Scale(r.Uniform(0, 1)));
        Probe p;
        p.ray.origin = Point(r, 20);
        p.ray.direction = Sub(target, p.ray.origin);
        p.range = {0.0f, 2e30f};
        probes.push_back(p);
    }
    EXPECT_GT(CompareProbes(tree.get(), probes), 3000);
}

TEST(BVHWalk, TreesOfUnusualTrianglesKeepTheirOwnWalk) {
    // A corner that is not a number gives a box the wide tree cannot take;
    // the tree then walks its own nodes.
    Surfaces surfaces;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    surfaces.Add(new qmTriangle(Corner(0, 0, 0), Corner(1, 0, 0), Corner(0, 0, 1), nullptr));
    surfaces.Add(new qmTriangle(Corner(0, nan, 0), Corner(1, 0, 0), Corner(0, 0, 1), nullptr));
    surfaces.Add(new qmTriangle(Corner(2, 0, 0), Corner(3, 0, 0), Corner(2, 0, 1), nullptr));
    qmSplitAxes axes;
    std::unique_ptr<qmBVH> tree = qmBVH::Build(surfaces.list.data(), surfaces.Count(), false, axes);
    EXPECT_FALSE(tree->Wide());
    EXPECT_TRUE(tree->HasNodes());
    qmRange range = {0.0f, 2e30f};
    qmHit hit;
    ASSERT_TRUE(tree->Intersect(MakeRay({2.25f, 1, 0.25f}, {0, -1, 0}), range, hit));
    EXPECT_EQ(hit.surface, surfaces.list[2]);
}

}  // namespace
