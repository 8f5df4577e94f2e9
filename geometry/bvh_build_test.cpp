// Building large hierarchies on several threads gives, node for node, the
// tree the recursive build of the definition gives: depth first, left
// before right, one split-axis draw per node in that order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "geometry/bvh.h"
#include "geometry/bvh_gather.h"
#include "geometry/sphere.h"
#include "geometry/test_random.h"
#include "geometry/triangle.h"

namespace {

struct RefNode {
    qmBBox box;
    int left, right;  // as qmBVH::Node: >= 0 node, < 0 leaf -1 - index
};

struct Entry {
    qmBBox box;
    const qmSurface* surface;
};

float Axis(const qmVector& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

// The definition, recursively: union from the first box on, the rule's
// next axis, the partition walk or the stable sort by minimum.
int Reference(std::vector<Entry>& e, int lo, int hi, bool sort, int& counter, std::vector<RefNode>& nodes) {
    if (hi - lo == 1) return -1 - lo;
    qmBBox u = e[static_cast<size_t>(lo)].box;
    for (int j = lo + 1; j < hi; ++j) u.Union(e[static_cast<size_t>(j)].box);
    const int ref = static_cast<int>(nodes.size());
    nodes.push_back(RefNode{u, 0, 0});
    const int a = counter;
    counter = (counter + 1) % 3;
    const int n = hi - lo;
    int split;
    if (sort) {
        std::stable_sort(e.begin() + lo, e.begin() + hi, [a](const Entry& p, const Entry& q) {
            const float x = Axis(p.box.min, a), y = Axis(q.box.min, a);
            return !std::isnan(x) && (std::isnan(y) || x < y);
        });
        split = n / 2;
    } else {
        const double m = static_cast<float>((static_cast<double>(Axis(u.min, a)) + Axis(u.max, a)) * 0.5);
        int i = lo;
        for (int j = lo; j < hi; ++j) {
            const qmBBox& b = e[static_cast<size_t>(j)].box;
            if (m > (static_cast<double>(Axis(b.min, a)) + Axis(b.max, a)) * 0.5) std::swap(e[static_cast<size_t>(i++)], e[static_cast<size_t>(j)]);
        }
        split = (i == lo || i == hi) ? n / 2 : i - lo;
    }
    const int left = Reference(e, lo, lo + split, sort, counter, nodes);
    const int right = Reference(e, lo + split, hi, sort, counter, nodes);
    nodes[static_cast<size_t>(ref)].left = left;
    nodes[static_cast<size_t>(ref)].right = right;
    return ref;
}

TEST(BVHBuild, ThreadsBuildTheTreeOfTheDefinition) {
    // Enough surfaces that the build goes parallel, with clusters of equal
    // boxes and equal minima, which the fallback and the stable sort order.
    Random r(7);
    std::vector<std::unique_ptr<qmSurface>> owned;
    std::vector<const qmSurface*> list;
    for (int i = 0; i < 60000; ++i) {
        const qmVector c(r.Uniform(-50, 50), r.Uniform(-50, 50), r.Uniform(-5, 5));
        if (i % 5 == 0) {
            qmVertex a, b, d;
            a.position = c;
            b.position = qmVector(c.x + 1, c.y, c.z);
            d.position = qmVector(c.x, c.y + r.Uniform(0, 1), c.z + 0.5f);
            owned.emplace_back(new qmTriangle(a, b, d, nullptr));
        } else if (i % 97 == 0) {
            for (int k = 0; k < 40; ++k) {  // one cluster of equal spheres
                owned.emplace_back(new qmSphere(qmVector(3, 3, 3), 0.5f, nullptr));
                list.push_back(owned.back().get());
            }
            continue;
        } else {
            owned.emplace_back(new qmSphere(c, r.Uniform(0.05f, 0.5f), nullptr));
        }
        list.push_back(owned.back().get());
    }
    const int n = static_cast<int>(list.size());

    for (bool sort : {false, true}) {
        SCOPED_TRACE(sort ? "sort rule" : "partition rule");
        std::vector<Entry> entries;
        for (const qmSurface* s : list) entries.push_back(Entry{s->GetBounds(), s});
        std::vector<RefNode> want;
        int counter = 1;  // as after a mesh's build
        Reference(entries, 0, n, sort, counter, want);

        auto check = [&](const qmBVH& tree, const qmSplitAxes& axes) {
            EXPECT_EQ(sort ? axes.sort : axes.partition, counter);
            ASSERT_EQ(tree.NodeCount(), static_cast<int>(want.size()));
            for (int i = 0; i < tree.NodeCount(); ++i) {
                const qmBVH::Node& p = tree.GetNode(i);
                const RefNode& q = want[static_cast<size_t>(i)];
                ASSERT_TRUE(p.min.x == q.box.min.x && p.min.y == q.box.min.y && p.min.z == q.box.min.z &&
                            p.max.x == q.box.max.x && p.max.y == q.box.max.y && p.max.z == q.box.max.z &&
                            p.left == q.left && p.right == q.right)
                    << "node " << i;
            }
            for (int i = 0; i < n; ++i) ASSERT_EQ(tree.Leaf(i), entries[static_cast<size_t>(i)].surface) << "leaf " << i;
        };
        for (int slices : {1, 2, 3}) {
            SCOPED_TRACE(slices);
            qmSplitAxes axes;
            (sort ? axes.sort : axes.partition) = 1;
            std::unique_ptr<qmBVH> tree = qmBVH::Build(list.data(), n, sort, axes, slices, true);
            check(*tree, axes);

            // Over an array it reorders into leaf order and then refers to.
            SCOPED_TRACE("over the caller's array");
            std::vector<const qmSurface*> array = list;
            qmSplitAxes overAxes;
            (sort ? overAxes.sort : overAxes.partition) = 1;
            std::unique_ptr<qmBVH> over = qmBVH::BuildOver(array.data(), n, sort, overAxes, slices);
            check(*over, overAxes);
            if (!sort) {
                for (int i = 0; i < n; ++i) ASSERT_EQ(array[static_cast<size_t>(i)], over->Leaf(i)) << "place " << i;
            }
        }
    }
}

bool SameBits(const qmBBox& a, const qmBBox& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A box of few values, so that unions meet ties, with zeros of both signs,
// infinities and components that are not numbers.
qmBBox OddBox(Random& r) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {-2.0f, -1.0f, -0.0f, 0.0f, 1.0f, 2.0f, std::nanf(""), inf, -inf};
    float c[6];
    for (float& v : c) v = values[r.Below(9)];
    return qmBBox{qmVector(c[0], c[1], c[2]), qmVector(c[3], c[4], c[5])};
}

TEST(BVHBuild, GatheredBoxesSettleOnlyTheUnionInOrder) {
    // Two halves' boxes shown to the gatherer interleaved: where the union
    // of a half from its first box on is settled by what was gathered, it
    // is that union bit for bit; the order does matter for some halves.
    Random r(11);
    int settled = 0, unsettled = 0, orderMatters = 0;
    for (int trial = 0; trial < 4000; ++trial) {
        std::vector<qmBBox> half[2];
        qmHalfGather gather;
        for (int k = 0, count = 1 + r.Below(16); k < count; ++k) {
            const int left = r.Below(2);
            half[1 - left].push_back(OddBox(r));
            gather.Add(half[1 - left].back(), left);
        }
        for (int side = 0; side < 2; ++side) {
            const std::vector<qmBBox>& boxes = half[side];
            if (boxes.empty()) continue;
            qmBBox inOrder = boxes[0], backwards = boxes[0];
            for (size_t j = 1; j < boxes.size(); ++j) {
                inOrder.Union(boxes[j]);
                backwards.Union(boxes[boxes.size() - j]);
            }
            orderMatters += SameBits(inOrder, backwards) ? 0 : 1;
            qmBBox u;
            if (qmSettledUnion(boxes[0], gather.Half(side), u)) {
                ++settled;
                ASSERT_TRUE(SameBits(u, inOrder)) << "trial " << trial << " side " << side;
            } else {
                ++unsettled;
            }
        }
    }
    EXPECT_GT(settled, 500);
    EXPECT_GT(unsettled, 500);
    EXPECT_GT(orderMatters, 100);
}

// A surface that is only its box, for boxes no primitive reports.
struct BoxOnly : qmCompositeSurface {
    explicit BoxOnly(const qmBBox& b) : box(b) {}
    bool Intersect(const qmRay&, qmRange&, qmHit&) const override { return false; }
    qmBBox GetBounds() const override { return box; }
    qmBBox box;
};

TEST(BVHBuild, NodeBoxesAreTheUnionsInOrderBitForBit) {
    // Boxes beside a wall, those that reach beyond it cut at it as +0 or
    // -0 (so that nodes end on a zero of either sign in the walks' orders),
    // a tenth with a component that is not a number, a few infinite: large
    // enough that the walks gather their halves' boxes.
    Random r(5);
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<std::unique_ptr<qmSurface>> owned;
    std::vector<const qmSurface*> list;
    for (int i = 0; i < 40000; ++i) {
        const qmVector c(r.Uniform(0, 100), r.Uniform(0, 100), r.Uniform(0, 100));
        const float e = r.Uniform(0.5f, 4.0f);
        float v[6] = {c.x - e, c.y - e, c.z - e, c.x + e, c.y + e, c.z + e};
        if (v[0] < 0) v[0] = r.Below(2) ? -0.0f : 0.0f;
        if (r.Below(10) == 0) v[r.Below(6)] = std::nanf("");
        if (i % 9973 == 5) v[3 + i % 3] = inf;
        if (i == 0) v[4] = std::nanf("");  // the root's and its left half's first box
        owned.emplace_back(new BoxOnly(qmBBox{qmVector(v[0], v[1], v[2]), qmVector(v[3], v[4], v[5])}));
        list.push_back(owned.back().get());
    }
    const int n = static_cast<int>(list.size());
    std::vector<Entry> entries;
    for (const qmSurface* s : list) entries.push_back(Entry{s->GetBounds(), s});
    std::vector<RefNode> want;
    int counter = 0;
    Reference(entries, 0, n, false, counter, want);
    int zeros = 0;
    for (const RefNode& node : want)
        for (float x : {node.box.min.x, node.box.min.y, node.box.min.z, node.box.max.x, node.box.max.y, node.box.max.z})
            zeros += x == 0.0f ? 1 : 0;
    EXPECT_GT(zeros, 0);

    auto check = [&](const qmBVH& tree) {
        ASSERT_EQ(tree.NodeCount(), static_cast<int>(want.size()));
        for (int i = 0; i < tree.NodeCount(); ++i) {
            const qmBVH::Node& p = tree.GetNode(i);
            const RefNode& q = want[static_cast<size_t>(i)];
            ASSERT_TRUE(SameBits(qmBBox{p.min, p.max}, q.box) && p.left == q.left && p.right == q.right)
                << "node " << i;
        }
        for (int i = 0; i < n; ++i) ASSERT_EQ(tree.Leaf(i), entries[static_cast<size_t>(i)].surface) << "leaf " << i;
    };
    for (int slices : {1, 2, 3}) {
        SCOPED_TRACE(slices);
        qmSplitAxes axes;
        check(*qmBVH::Build(list.data(), n, false, axes, slices, true));
        std::vector<const qmSurface*> array = list;
        qmSplitAxes overAxes;
        check(*qmBVH::BuildOver(array.data(), n, false, overAxes, slices));
    }
}

TEST(BVHBuild, MeshWithoutNodesLaysTheLeavesOfTheDefinition) {
    // A mesh large enough to build on all threads, whose wide tree answers,
    // so its nodes are not kept and only the split axis of each is made;
    // clusters of faces with the same box exercise the halving fallback.
    Random r(11);
    qmMeshVertices shared;
    const int n = 60000;
    for (int t = 0; t < n; ++t) {
        const bool cluster = t % 50 < 10;
        const qmVector c = cluster ? qmVector(2, 2, 2)
                                   : qmVector(r.Uniform(-50, 50), r.Uniform(-50, 50), r.Uniform(-5, 5));
        shared.positions.push_back(c);
        shared.positions.push_back(qmVector(c.x + (cluster ? 0.5f : r.Uniform(0, 1)), c.y, c.z));
        shared.positions.push_back(qmVector(c.x, c.y + (cluster ? 0.5f : r.Uniform(0, 1)), c.z + 0.5f));
    }
    shared.materials.push_back(nullptr);
    qmMeshFaceList faces;
    for (int t = 0; t < n; ++t) faces.emplace_back(&shared, 3 * t, 3 * t + 1, 3 * t + 2, 0);

    std::vector<Entry> entries;
    for (const qmMeshFace& f : faces) entries.push_back(Entry{f.GetBounds(), &f});
    std::vector<RefNode> want;
    int counter = 2;
    Reference(entries, 0, n, false, counter, want);

    qmSplitAxes axes;
    axes.partition = 2;
    std::unique_ptr<qmSurface> root = qmBVH::BuildMesh(qmMeshFaceList(faces), axes);
    const qmBVH* tree = dynamic_cast<const qmBVH*>(root.get());
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->Wide());
    EXPECT_FALSE(tree->HasNodes());
    EXPECT_EQ(axes.partition, counter);
    ASSERT_EQ(tree->LeafCount(), n);
    for (int i = 0; i < n; ++i) {
        const qmMeshFace& leaf = static_cast<const qmMeshFace&>(*tree->Leaf(i));
        const size_t given = static_cast<size_t>(&leaf.Position(0) - shared.positions.data()) / 3;
        ASSERT_EQ(&faces[given], entries[static_cast<size_t>(i)].surface) << "leaf " << i;
    }
}


}  // namespace
