#include "geometry/bvh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "core/parallel.h"

#include "geometry/box.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"

qmBVH::qmBVH(const qmBBox& box_) : box(box_) {}

const qmSurface* qmBVH::LeafOfBlock(int i) const { return block + i; }

qmBVH::~qmBVH() {
    if (block) {
        for (int i = 0; i < leafCount; ++i) block[i].~qmTriangle();
        std::free(block);
    }
}

namespace {

using Item = qmBVH::Item;

using Axis = float qmVector::*;

// The axis of the k-th split a build makes with one rule, counted from the
// counter as the build found it; the counter is left where the last split
// took it.
Axis AxisOf(int start, int k) {
    static const Axis kAxes[3] = {&qmVector::x, &qmVector::y, &qmVector::z};
    return kAxes[(start + k % 3) % 3];
}

// Ascending minimum on one axis; a minimum that is not a number sorts last
// so that the order stays strict and weak.
struct MinLess {
    Axis axis;
    bool operator()(const Item& p, const Item& q) const {
        float a = p.box.min.*axis;
        float b = q.box.min.*axis;
        if (std::isnan(a)) return false;
        return std::isnan(b) || a < b;
    }
};

// The lower half by minimum goes left; equal keys keep their order.
int SortSplit(Item* items, int n, Axis axis) {
    std::stable_sort(items, items + n, MinLess{axis});
    return n / 2;
}

// Surfaces whose centre lies below the middle of the node box go left, in
// a single swapping walk; when all fall on one side the array is halved.
int PartitionSplit(Item* items, int n, const qmBBox& node, Axis a) {
    float m = static_cast<float>((static_cast<double>(node.min.*a) + static_cast<double>(node.max.*a)) * 0.5);
    const double split = m;
    int i = 0;
    for (int j = 0; j < n; ++j) {
        const qmBBox& b = items[j].box;
        double c = (static_cast<double>(b.min.*a) + static_cast<double>(b.max.*a)) * 0.5;
        if (split > c) {
            std::swap(items[i], items[j]);
            ++i;
        }
    }
    // With none or all moved, no swap changed the order.
    if (i == 0 || i == n) return n / 2;
    return i;
}

using ItemList = std::vector<Item, qmLargeAllocator<Item>>;
using NodeList = std::vector<qmBVH::Node, qmLargeAllocator<qmBVH::Node>>;

// A subtree still to build: a range of items, the node it becomes (nodes
// are numbered depth first, left before right, and the k-th node is the
// k-th split, so its number fixes its axis), and the child slot it fills.
struct Task {
    int lo, hi;
    int ref;
    int parent;  // -1 for none
    bool right;
    int depth;
};

// Builds the subtree of a task, reordering its items into leaf order.
// Subtrees smaller than deferBelow are not built but handed to deferred
// (their parents' slots filled). Returns the depth in inner nodes. Without
// nodes only the leaf order is made.
int Grow(Item* items, const Task& top, bool sort, int axisStart, qmBVH::Node* nodes, int deferBelow,
         std::vector<Task>* deferred) {
    std::vector<Task> pending;
    pending.push_back(top);
    int depth = 0;
    while (!pending.empty()) {
        Task task = pending.back();
        pending.pop_back();
        const int count = task.hi - task.lo;
        int ref;
        if (count == 1) {
            ref = -1 - task.lo;
        } else if (deferred && count < deferBelow) {
            ref = task.ref;
            deferred->push_back(Task{task.lo, task.hi, task.ref, -1, false, task.depth});
        } else {
            Item* range = items + task.lo;
            // From the first box on, so that a component that is not a
            // number in it stays, as it always has.
            qmBBox u = range[0].box;
            for (int j = 1; j < count; ++j) u.Union(range[j].box);
            ref = task.ref;
            if (nodes) {
                qmBVH::Node& node = nodes[ref];
                node.min = u.min;
                node.max = u.max;
                node.left = node.right = 0;
                node.skip = ref + count - 1;
            }
            if (task.depth > depth) depth = task.depth;
            const Axis axis = AxisOf(axisStart, ref);
            int split = sort ? SortSplit(range, count, axis) : PartitionSplit(range, count, u, axis);
            // The left subtree's count - 1 nodes come right after this one.
            pending.push_back(Task{task.lo + split, task.hi, ref + split, ref, true, task.depth + 1});
            pending.push_back(Task{task.lo, task.lo + split, ref + 1, ref, false, task.depth + 1});
        }
        if (task.parent >= 0 && nodes) {
            qmBVH::Node& parent = nodes[task.parent];
            (task.right ? parent.right : parent.left) = ref;
        }
    }
    return depth;
}

// Builds the nodes over the items (at least two), reordering them into the
// left-to-right order of the leaves, and moves the rule's axis counter on
// by one per split; returns the depth in inner nodes. Large trees are built
// top down on this thread until the subtrees are small, and those on all
// hardware threads: each writes only its own items and nodes, so the tree
// is the same as one thread builds. Without keep, the nodes are not
// stored, only the leaf order and the counter made.
int BuildNodes(ItemList& items, bool sort, int& axisCounter, NodeList& nodes, int slices, bool keep = true) {
    const int n = static_cast<int>(items.size());
    if (keep) nodes.resize(static_cast<size_t>(n - 1));
    qmBVH::Node* const out = keep ? nodes.data() : nullptr;
    const int start = axisCounter;
    axisCounter = (start + (n - 1) % 3) % 3;
    const Task root{0, n, 0, -1, false, 1};
    if (slices <= 0) slices = n < 50000 ? 1 : qmSliceCount(8);
    if (slices == 1) return Grow(items.data(), root, sort, start, out, 0, nullptr);

    std::vector<Task> deferred;
    int depth = Grow(items.data(), root, sort, start, out, n / 16, &deferred);
    // Largest first, so no thread is left with a big one at the end.
    std::sort(deferred.begin(), deferred.end(),
              [](const Task& a, const Task& b) { return a.hi - a.lo > b.hi - b.lo; });
    std::atomic<size_t> next{0};
    std::vector<int> depths(static_cast<size_t>(slices), 0);
    qmRunSlices(slices, [&](int slice) {
        int& deepest = depths[static_cast<size_t>(slice)];
        for (size_t k; (k = next.fetch_add(1)) < deferred.size();)
            deepest = std::max(deepest, Grow(items.data(), deferred[k], sort, start, out, 0, nullptr));
    });
    for (int d : depths) depth = std::max(depth, d);
    return depth;
}

// Hits of the surfaces below a box lie within it up to rounding, and the
// rounding of a hit's t is far below this share of the box's own extent
// along the ray; a box is passed over only when it misses the interval
// that still matters by more than that.
const float kSlack = 1.0f / 2048.0f;

inline float Slack(float near, float far) { return (std::fabs(near) + std::fabs(far)) * kSlack; }

bool Ordered(const qmBBox& b) { return b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z; }

// Trees of fewer leaves are walked as they are: over a handful of
// surfaces the binary walk's box per leaf pair costs less than testing a
// wide leaf's surfaces one by one.
const int kWideFrom = 64;

// The walk keeps the subtrees still to visit on a stack of this size;
// deeper trees are walked without one.
const int kStackSize = 64;

}  // namespace

std::unique_ptr<qmBVH> qmBVH::Build(const qmSurface* const* surfaces, int n, bool sort, qmSplitAxes& axes,
                                   int slices, bool keepNodes) {
    // GetBounds gives the same box every time, so one call per surface
    // serves every union, comparison and partition test.
    ItemList items(static_cast<size_t>(n));
    bool enclose = true, onlyTriangles = true;
    for (int i = 0; i < n; ++i) {
        items[static_cast<size_t>(i)] = Item{surfaces[i]->GetBounds(), i};
        enclose = enclose && Ordered(items[static_cast<size_t>(i)].box);
        onlyTriangles = onlyTriangles && std::holds_alternative<qmPackedTriangle>(surfaces[i]->Packed());
    }

    std::unique_ptr<qmBVH> root(new qmBVH(qmBBox()));
    // With a wide tree to answer, the nodes are not needed: only the leaf
    // order and the split counter are.
    const bool wide = onlyTriangles && n >= kWideFrom && qmWideBVH::Suits(items.data(), n);
    root->depth =
        BuildNodes(items, sort, sort ? axes.sort : axes.partition, root->nodes, slices, !wide || keepNodes);
    root->boxesEnclose = enclose;
    root->nodeCount = n - 1;
    root->leafCount = n;
    root->SetRootBox(items);

    root->leaves.resize(static_cast<size_t>(n));
    root->packed.resize(static_cast<size_t>(n));
    bool allTriangles = true;
    for (int i = 0; i < n; ++i) {
        const qmSurface* leaf = surfaces[items[static_cast<size_t>(i)].id];
        root->leaves[static_cast<size_t>(i)] = leaf;
        root->packed[static_cast<size_t>(i)] = leaf->Packed();
        allTriangles = allTriangles && std::holds_alternative<qmPackedTriangle>(root->packed[static_cast<size_t>(i)]);
    }
    if (allTriangles) {
        // Only the triangles' records, closer together.
        root->triangles.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
            root->triangles[static_cast<size_t>(i)] = std::get<qmPackedTriangle>(root->packed[static_cast<size_t>(i)]);
        decltype(root->packed)().swap(root->packed);
        root->MakeWide(items, slices, keepNodes, [&](int rank) { return root->triangles[static_cast<size_t>(rank)]; });
    }
    return root;
}

void qmBVH::SetRootBox(const ItemList& items) {
    if (!nodes.empty()) {
        box.min = nodes[0].min;
        box.max = nodes[0].max;
        return;
    }
    // Without nodes no box holds a value that is not a number, and the
    // union is the same in any order.
    box = items[0].box;
    for (size_t i = 1; i < items.size(); ++i) box.Union(items[i].box);
}

void qmBVH::MakeWide(ItemList& items, int slices, bool keepNodes,
                     const std::function<qmPackedTriangle(int)>& record) {
    const int n = leafCount;
    if (n < kWideFrom || !qmWideBVH::Suits(items.data(), n)) return;
    // The items are in leaf order: their positions are the ranks.
    wide.Build(items, record, slices);
    decltype(triangles)().swap(triangles);
    if (!keepNodes) decltype(nodes)().swap(nodes);
}

std::unique_ptr<qmSurface> qmBVH::BuildMesh(const qmVector* vertices, const MeshTriangle* triangles, int n,
                                            qmSplitAxes& axes, bool keepNodes) {
    if (n <= 0) return nullptr;
    auto corners = [&](int t, qmVertex& a, qmVertex& b, qmVertex& c) {
        // Only the positions are given; normals and texture coordinates
        // stay zero.
        const MeshTriangle& m = triangles[t];
        a.position = vertices[m.i];
        b.position = vertices[m.j];
        c.position = vertices[m.k];
    };
    if (n == 1) {
        qmVertex a, b, c;
        corners(0, a, b, c);
        return std::unique_ptr<qmSurface>(new qmTriangle(a, b, c, triangles[0].material));
    }

    ItemList items(static_cast<size_t>(n));
    bool enclose = true;
    for (int t = 0; t < n; ++t) {
        const MeshTriangle& m = triangles[t];
        items[static_cast<size_t>(t)] = Item{qmTriangle::Bounds(vertices[m.i], vertices[m.j], vertices[m.k]), t};
        enclose = enclose && Ordered(items[static_cast<size_t>(t)].box);
    }
    std::unique_ptr<qmBVH> root(new qmBVH(qmBBox()));
    // With a wide tree to answer, the nodes are not needed: only the leaf
    // order and the split counter are.
    const bool wide = n >= kWideFrom && qmWideBVH::Suits(items.data(), n);
    root->depth = BuildNodes(items, false, axes.partition, root->nodes, 0, !wide || keepNodes);
    root->boxesEnclose = enclose;
    root->nodeCount = n - 1;
    root->leafCount = n;
    root->SetRootBox(items);
    if (!wide) {
        root->leaves.resize(static_cast<size_t>(n));
        root->triangles.resize(static_cast<size_t>(n));
    }

    // The block last: nothing below throws, so the tree owns every
    // triangle in it once it is set.
    qmTriangle* made = static_cast<qmTriangle*>(qmAllocateLarge(sizeof(qmTriangle) * static_cast<size_t>(n)));
    if (!made) throw std::bad_alloc();
    for (int i = 0; i < n; ++i) {
        const int t = items[static_cast<size_t>(i)].id;
        qmVertex a, b, c;
        corners(t, a, b, c);
        const qmTriangle* triangle = new (made + i) qmTriangle(a, b, c, triangles[t].material);
        if (!wide) {
            root->leaves[static_cast<size_t>(i)] = triangle;
            root->triangles[static_cast<size_t>(i)] = triangle->Record();
        }
    }
    root->block = made;
    if (wide) root->MakeWide(items, 0, keepNodes, [made](int rank) { return made[rank].Record(); });
    return root;
}

// Leaves that are all triangles, tested in place by their records.
struct qmBVH::TriangleLeaves {
    const qmPackedTriangle* record;
    const qmSurface* const* leaf;
    bool Nearest(int i, const qmRay& ray, const qmSlabRay&, const qmRange& range, qmHit& hit) const {
        float t;
        if (!IntersectTriangle(record[i], ray, range, t)) return false;
        hit.t = t;
        hit.surface = leaf[i];
        return true;
    }
    bool Any(int i, const qmRay& ray, const qmSlabRay&, const qmRange& range) const {
        float t;
        return IntersectTriangle(record[i], ray, range, t);
    }
};

// Leaves of any kind: those with a record tested in place, the others
// asked through the interface. a is d . d of the ray's direction.
struct qmBVH::MixedLeaves {
    const qmPacked* record;
    const qmSurface* const* leaf;
    float a;
    // Whether the leaf has a record; if so, whether it is hit and where.
    bool Test(int i, const qmRay& ray, const qmSlabRay& slab, const qmRange& range, bool& found, float& t) const {
        const qmPacked& p = record[i];
        if (const qmPackedTriangle* triangle = std::get_if<qmPackedTriangle>(&p)) {
            found = IntersectTriangle(*triangle, ray, range, t);
        } else if (const qmPackedSphere* sphere = std::get_if<qmPackedSphere>(&p)) {
            found = IntersectSphere(*sphere, ray, a, range, t);
        } else if (const qmPackedBox* box = std::get_if<qmPackedBox>(&p)) {
            found = IntersectBox(*box, slab, range, t);
        } else {
            return false;
        }
        return true;
    }
    bool Nearest(int i, const qmRay& ray, const qmSlabRay& slab, const qmRange& range, qmHit& hit) const {
        bool found;
        float t;
        if (!Test(i, ray, slab, range, found, t)) {
            qmRange r = range;
            return leaf[i]->Intersect(ray, r, hit);
        }
        if (!found) return false;
        hit.t = t;
        hit.surface = leaf[i];
        return true;
    }
    bool Any(int i, const qmRay& ray, const qmSlabRay& slab, const qmRange& range) const {
        bool found;
        float t;
        if (!Test(i, ray, slab, range, found, t)) return leaf[i]->Occluded(ray, range);
        return found;
    }
};

// The nearest hit of the leaves below the boxes the ray hits, the leaf
// further right winning at equal t: what a recursive descent that asks
// both children with the same range finds. The walk goes to the nearer
// child first and passes over subtrees that lie outside the range or
// behind the best hit so far. Leaves are asked with the range cut just
// past the best t, which gives the same answer for every hit that could
// still win.
template <class Leaves>
bool qmBVH::Nearest(const Leaves& leafSet, const qmRay& ray, const qmRange& range, qmHit& hit) const {
    const qmSlabRay slab(ray);
    const bool prune = boxesEnclose;
    bool found = false;
    int bestLeaf = -1;
    qmHit best;
    qmRange ask = range;
    auto tryLeaf = [&](int child) {
        const int leaf = LeafIndex(child);
        qmHit h;
        if (leafSet.Nearest(leaf, ray, slab, ask, h) &&
            (!found || h.t < best.t || (h.t == best.t && leaf > bestLeaf))) {
            found = true;
            best = h;
            bestLeaf = leaf;
            ask.tmax = std::nextafter(h.t, std::numeric_limits<float>::infinity());
        }
    };
    // Whether a box with this interval can still hold a winning hit; its
    // key is the entry less the slack.
    auto worth = [&](float near, float far, float& key) {
        if (!prune) {
            key = -std::numeric_limits<float>::infinity();
            return true;
        }
        const float slack = Slack(near, far);
        key = near - slack;
        return !(far + slack < range.tmin) && !(key > (found ? best.t : range.tmax));
    };

    const Node* node = nodes.data();
    float near, far, key;
    if (!SlabTouch(node[0].min, node[0].max, slab, near, far) || !worth(near, far, key)) return false;

    if (depth > kStackSize) {
        // Too deep for the stack: every node in depth-first order, each
        // missed or hopeless one skipped with its subtree.
        const int count = NodeCount();
        int i = 0;
        while (i < count) {
            const Node& n = node[i];
            if (i > 0 && (!SlabTouch(n.min, n.max, slab, near, far) || !worth(near, far, key))) {
                i = n.skip;
                continue;
            }
            if (IsLeaf(n.left)) tryLeaf(n.left);
            if (IsLeaf(n.right)) tryLeaf(n.right);
            ++i;
        }
    } else {
        int stackNode[kStackSize];
        float stackKey[kStackSize];
        int top = 0;
        int current = 0;
        for (;;) {
            const Node& n = node[current];
            if (IsLeaf(n.left)) tryLeaf(n.left);
            if (IsLeaf(n.right)) tryLeaf(n.right);
            int next[2];
            float nextKey[2];
            int k = 0;
            if (!IsLeaf(n.left) && SlabTouch(node[n.left].min, node[n.left].max, slab, near, far) &&
                worth(near, far, nextKey[k])) {
                next[k++] = n.left;
            }
            if (!IsLeaf(n.right) && SlabTouch(node[n.right].min, node[n.right].max, slab, near, far) &&
                worth(near, far, nextKey[k])) {
                next[k++] = n.right;
            }
            if (k == 2) {
                const int first = nextKey[1] < nextKey[0] ? 1 : 0;
                stackNode[top] = next[1 - first];
                stackKey[top] = nextKey[1 - first];
                ++top;
                current = next[first];
                continue;
            }
            if (k == 1) {
                current = next[0];
                continue;
            }
            // Back to the nearest subtree left over that can still win.
            while (top > 0 && prune && found && stackKey[top - 1] > best.t) --top;
            if (top == 0) break;
            current = stackNode[--top];
        }
    }
    if (!found) return false;
    hit = best;
    return true;
}

// Whether any leaf below the boxes the ray hits reports a hit in the range.
template <class Leaves>
bool qmBVH::Any(const Leaves& leafSet, const qmRay& ray, const qmRange& range) const {
    const qmSlabRay slab(ray);
    const bool prune = boxesEnclose;
    auto worth = [&](float near, float far) {
        if (!prune) return true;
        const float slack = Slack(near, far);
        return !(far + slack < range.tmin) && !(near - slack > range.tmax);
    };
    const Node* node = nodes.data();
    float near, far;
    if (!SlabTouch(node[0].min, node[0].max, slab, near, far) || !worth(near, far)) return false;

    if (depth > kStackSize) {
        const int count = NodeCount();
        int i = 0;
        while (i < count) {
            const Node& n = node[i];
            if (i > 0 && (!SlabTouch(n.min, n.max, slab, near, far) || !worth(near, far))) {
                i = n.skip;
                continue;
            }
            if (IsLeaf(n.left) && leafSet.Any(LeafIndex(n.left), ray, slab, range)) return true;
            if (IsLeaf(n.right) && leafSet.Any(LeafIndex(n.right), ray, slab, range)) return true;
            ++i;
        }
        return false;
    }
    int stack[kStackSize];
    int top = 0;
    int current = 0;
    for (;;) {
        const Node& n = node[current];
        if (IsLeaf(n.left) && leafSet.Any(LeafIndex(n.left), ray, slab, range)) return true;
        if (IsLeaf(n.right) && leafSet.Any(LeafIndex(n.right), ray, slab, range)) return true;
        int next = -1;
        if (!IsLeaf(n.left) && SlabTouch(node[n.left].min, node[n.left].max, slab, near, far) && worth(near, far)) {
            next = n.left;
        }
        if (!IsLeaf(n.right) && SlabTouch(node[n.right].min, node[n.right].max, slab, near, far) &&
            worth(near, far)) {
            if (next >= 0) stack[top++] = n.right;
            else next = n.right;
        }
        if (next < 0) {
            if (top == 0) return false;
            next = stack[--top];
        }
        current = next;
    }
}

bool qmBVH::Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const {
    if (!wide.Empty()) {
        float t;
        int rank;
        if (!wide.Nearest(ray, range, t, rank)) return false;
        hit.t = t;
        hit.surface = Leaf(rank);
        return true;
    }
    if (nodes.empty()) return false;
    if (!triangles.empty()) return Nearest(TriangleLeaves{triangles.data(), leaves.data()}, ray, range, hit);
    return Nearest(MixedLeaves{packed.data(), leaves.data(), ray.direction.Dot(ray.direction)}, ray, range, hit);
}

bool qmBVH::Occluded(const qmRay& ray, const qmRange& range) const {
    if (!wide.Empty()) return wide.Any(ray, range);
    if (nodes.empty()) return false;
    if (!triangles.empty()) return Any(TriangleLeaves{triangles.data(), leaves.data()}, ray, range);
    return Any(MixedLeaves{packed.data(), leaves.data(), ray.direction.Dot(ray.direction)}, ray, range);
}
