#include "geometry/bvh.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <typeinfo>

#include "geometry/triangle.h"


qmBVH::qmBVH(const qmBBox& box_) : box(box_) {}

qmBVH::~qmBVH() {
    if (block) {
        for (size_t i = 0; i < leaves.size(); ++i) block[i].~qmTriangle();
        std::free(block);
    }
}

namespace {

using Item = qmBVH::Item;

int NextAxis(int& counter) {
    int axis = counter;
    counter = (counter + 1) % 3;
    return axis;
}

// Ascending minimum on one axis; a minimum that is not a number sorts last
// so that the order stays strict and weak.
struct MinLess {
    int axis;
    bool operator()(const Item& p, const Item& q) const {
        float a = p.min[axis];
        float b = q.min[axis];
        if (std::isnan(a)) return false;
        return std::isnan(b) || a < b;
    }
};

// The lower half by minimum goes left; equal keys keep their order.
int SortSplit(Item* items, int n, qmSplitAxes& axes) {
    std::stable_sort(items, items + n, MinLess{NextAxis(axes.sort)});
    return n / 2;
}

// Surfaces whose centre lies below the middle of the node box go left, in
// a single swapping walk; when all fall on one side the array is halved.
int PartitionSplit(Item* items, int n, const Item& node, qmSplitAxes& axes) {
    int a = NextAxis(axes.partition);
    float m = static_cast<float>((static_cast<double>(node.min[a]) + static_cast<double>(node.max[a])) * 0.5);
    const double split = m;
    int i = 0;
    for (int j = 0; j < n; ++j) {
        double c = (static_cast<double>(items[j].min[a]) + static_cast<double>(items[j].max[a])) * 0.5;
        if (split > c) {
            std::swap(items[i], items[j]);
            ++i;
        }
    }
    // With none or all moved, no swap changed the order.
    if (i == 0 || i == n) return n / 2;
    return i;
}

// Builds the nodes over the items (at least two), reordering them into the
// left-to-right order of the leaves; returns the depth in inner nodes.
using ItemList = std::vector<Item, qmLargeAllocator<Item>>;

int BuildNodes(ItemList& items, bool sort, qmSplitAxes& axes,
               std::vector<qmBVH::Node, qmLargeAllocator<qmBVH::Node>>& nodes) {
    const int n = static_cast<int>(items.size());
    nodes.reserve(static_cast<size_t>(n - 1));
    // Pending subtrees, each a range of items and the child slot it fills.
    // Taking the left range first numbers the nodes in the same depth-first,
    // left-before-right order in which the split axes are drawn.
    struct Task {
        int lo, hi;
        int parent;
        bool right;
        int depth;
    };
    std::vector<Task> pending;
    pending.push_back(Task{0, n, -1, false, 1});
    int depth = 0;
    while (!pending.empty()) {
        Task task = pending.back();
        pending.pop_back();
        const int count = task.hi - task.lo;
        int ref;
        if (count == 1) {
            ref = -1 - task.lo;
        } else {
            Item* range = items.data() + task.lo;
            Item u = range[0];
            for (int j = 1; j < count; ++j) {
                const Item& b = range[j];
                for (int a = 0; a < 3; ++a) {
                    if (b.min[a] < u.min[a]) u.min[a] = b.min[a];
                    if (b.max[a] > u.max[a]) u.max[a] = b.max[a];
                }
            }
            ref = static_cast<int>(nodes.size());
            qmBVH::Node node;
            node.min = qmVector(u.min[0], u.min[1], u.min[2]);
            node.max = qmVector(u.max[0], u.max[1], u.max[2]);
            node.left = node.right = 0;
            node.skip = ref + count - 1;
            nodes.push_back(node);
            if (task.depth > depth) depth = task.depth;
            int split = sort ? SortSplit(range, count, axes) : PartitionSplit(range, count, u, axes);
            pending.push_back(Task{task.lo + split, task.hi, ref, true, task.depth + 1});
            pending.push_back(Task{task.lo, task.lo + split, ref, false, task.depth + 1});
        }
        if (task.parent >= 0) {
            qmBVH::Node& parent = nodes[static_cast<size_t>(task.parent)];
            (task.right ? parent.right : parent.left) = ref;
        }
    }
    return depth;
}

// Hits of the surfaces below a box lie within it up to rounding, and the
// rounding of a hit's t is far below this share of the box's own extent
// along the ray; a box is passed over only when it misses the interval
// that still matters by more than that.
const float kSlack = 1.0f / 2048.0f;

inline float Slack(float near, float far) { return (std::fabs(near) + std::fabs(far)) * kSlack; }

// A triangle leaf's test, without the call through the interface.
inline bool HitTriangle(const qmTriangle& t, const qmRay& ray, const qmRange& range) {
    const qmVector& pa = t.a.position;
    float at;
    return IntersectTriangle(pa, Sub(pa, t.b.position), Sub(pa, t.c.position), ray, range, at);
}

inline bool HitTriangle(const qmTriangle& t, const qmRay& ray, const qmRange& range, qmHit& hit) {
    const qmVector& pa = t.a.position;
    float at;
    if (!IntersectTriangle(pa, Sub(pa, t.b.position), Sub(pa, t.c.position), ray, range, at)) return false;
    hit.t = at;
    hit.surface = &t;
    return true;
}

// The walk keeps the subtrees still to visit on a stack of this size;
// deeper trees are walked without one.
const int kStackSize = 64;

}  // namespace

std::unique_ptr<qmBVH> qmBVH::Build(const qmSurface* const* surfaces, int n, bool sort, qmSplitAxes& axes) {
    // GetBounds gives the same box every time, so one call per surface
    // serves every union, comparison and partition test.
    ItemList items(static_cast<size_t>(n));
    bool enclose = true;
    for (int i = 0; i < n; ++i) {
        qmBBox b = surfaces[i]->GetBounds();
        items[static_cast<size_t>(i)] = Item{{b.min.x, b.min.y, b.min.z}, {b.max.x, b.max.y, b.max.z}, i};
        enclose = enclose && b.min.x <= b.max.x && b.min.y <= b.max.y && b.min.z <= b.max.z;
    }

    std::unique_ptr<qmBVH> root(new qmBVH(qmBBox()));
    root->depth = BuildNodes(items, sort, axes, root->nodes);
    root->boxesEnclose = enclose;

    root->leaves.resize(static_cast<size_t>(n));
    bool allTriangles = true;
    for (int i = 0; i < n; ++i) {
        const qmSurface* leaf = surfaces[items[static_cast<size_t>(i)].id];
        root->leaves[static_cast<size_t>(i)] = leaf;
        allTriangles = allTriangles && typeid(*leaf) == typeid(qmTriangle);
    }
    root->allTriangles = allTriangles;
    root->box.min = root->nodes[0].min;
    root->box.max = root->nodes[0].max;
    return root;
}

qmSurface* qmBVH::BuildMesh(const qmVector* vertices, const MeshTriangle* triangles, int n, qmSplitAxes& axes) {
    if (n <= 0) return nullptr;
    auto make = [&](int t, void* where) {
        const MeshTriangle& m = triangles[t];
        // Only the positions are given; normals and texture coordinates
        // stay zero.
        qmVertex a, b, c;
        a.position = vertices[m.i];
        b.position = vertices[m.j];
        c.position = vertices[m.k];
        return where ? new (where) qmTriangle(a, b, c, m.material) : new (std::nothrow) qmTriangle(a, b, c, m.material);
    };
    if (n == 1) return make(0, nullptr);

    ItemList items(static_cast<size_t>(n));
    bool enclose = true;
    for (int t = 0; t < n; ++t) {
        // The box the triangle itself would report.
        const MeshTriangle& m = triangles[t];
        qmVertex a, b, c;
        a.position = vertices[m.i];
        b.position = vertices[m.j];
        c.position = vertices[m.k];
        const qmBBox box = qmTriangle(a, b, c, m.material).GetBounds();
        items[static_cast<size_t>(t)] = Item{{box.min.x, box.min.y, box.min.z}, {box.max.x, box.max.y, box.max.z}, t};
        enclose = enclose && box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
    }
    qmTriangle* made = static_cast<qmTriangle*>(qmAllocateLarge(sizeof(qmTriangle) * static_cast<size_t>(n)));
    qmBVH* root = made ? new (std::nothrow) qmBVH(qmBBox()) : nullptr;
    if (!root) {
        std::free(made);
        return nullptr;
    }
    root->depth = BuildNodes(items, false, axes, root->nodes);
    root->boxesEnclose = enclose;
    root->allTriangles = true;
    root->block = made;
    root->leaves.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) root->leaves[static_cast<size_t>(i)] = make(items[static_cast<size_t>(i)].id, made + i);
    root->box.min = root->nodes[0].min;
    root->box.max = root->nodes[0].max;
    return root;
}

// Leaves asked through the surface interface.
struct qmBVH::SurfaceLeaves {
    const qmSurface* const* leaf;
    bool Nearest(int i, const qmRay& ray, const qmRange& range, qmHit& hit) const {
        qmRange r = range;
        return leaf[i]->Intersect(ray, r, hit);
    }
    bool Any(int i, const qmRay& ray, const qmRange& range) const { return leaf[i]->Occluded(ray, range); }
};

// Triangle leaves tested in place, with what qmTriangle::Intersect
// computes; through their pointers, or in a mesh's block.
struct qmBVH::TriangleLeaves {
    const qmSurface* const* leaf;
    const qmTriangle& At(int i) const { return *static_cast<const qmTriangle*>(leaf[i]); }
    bool Nearest(int i, const qmRay& ray, const qmRange& range, qmHit& hit) const {
        return HitTriangle(At(i), ray, range, hit);
    }
    bool Any(int i, const qmRay& ray, const qmRange& range) const { return HitTriangle(At(i), ray, range); }
};

struct qmBVH::BlockLeaves {
    const qmTriangle* block;
    bool Nearest(int i, const qmRay& ray, const qmRange& range, qmHit& hit) const {
        return HitTriangle(block[i], ray, range, hit);
    }
    bool Any(int i, const qmRay& ray, const qmRange& range) const { return HitTriangle(block[i], ray, range); }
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
        if (leafSet.Nearest(leaf, ray, ask, h) &&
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
            if (IsLeaf(n.left) && leafSet.Any(LeafIndex(n.left), ray, range)) return true;
            if (IsLeaf(n.right) && leafSet.Any(LeafIndex(n.right), ray, range)) return true;
            ++i;
        }
        return false;
    }
    int stack[kStackSize];
    int top = 0;
    int current = 0;
    for (;;) {
        const Node& n = node[current];
        if (IsLeaf(n.left) && leafSet.Any(LeafIndex(n.left), ray, range)) return true;
        if (IsLeaf(n.right) && leafSet.Any(LeafIndex(n.right), ray, range)) return true;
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
    if (nodes.empty()) return false;
    if (block) return Nearest(BlockLeaves{block}, ray, range, hit);
    if (allTriangles) return Nearest(TriangleLeaves{leaves.data()}, ray, range, hit);
    return Nearest(SurfaceLeaves{leaves.data()}, ray, range, hit);
}

bool qmBVH::Occluded(const qmRay& ray, const qmRange& range) const {
    if (nodes.empty()) return false;
    if (block) return Any(BlockLeaves{block}, ray, range);
    if (allTriangles) return Any(TriangleLeaves{leaves.data()}, ray, range);
    return Any(SurfaceLeaves{leaves.data()}, ray, range);
}
