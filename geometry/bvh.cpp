#include "geometry/bvh.h"

#include <algorithm>
#include <cmath>

int qmBVH::sortAxis = 0;
int qmBVH::partitionAxis = 0;

qmBVH::qmBVH(const qmBBox& box_) : box(box_) {}

qmBVH::~qmBVH() {
    for (qmSurface* leaf : leaves) delete leaf;
}

namespace {

struct Bounds {
    float min[3];
    float max[3];
};

Bounds BoundsOf(const qmSurface* s) {
    qmBBox b = s->GetBounds();
    return Bounds{{b.min.x, b.min.y, b.min.z}, {b.max.x, b.max.y, b.max.z}};
}

int NextAxis(int& counter) {
    int axis = counter;
    counter = (counter + 1) % 3;
    return axis;
}

// Ascending minimum on one axis; a minimum that is not a number sorts last
// so that the order stays strict and weak.
struct MinLess {
    const std::vector<Bounds>* bounds;
    int axis;
    bool operator()(int p, int q) const {
        float a = (*bounds)[static_cast<size_t>(p)].min[axis];
        float b = (*bounds)[static_cast<size_t>(q)].min[axis];
        if (std::isnan(a)) return false;
        return std::isnan(b) || a < b;
    }
};

// The lower half by minimum goes left; equal keys keep their order.
int SortSplit(int* items, int n, const std::vector<Bounds>& bounds) {
    MinLess less{&bounds, NextAxis(qmBVH::sortAxis)};
    std::stable_sort(items, items + n, less);
    return n / 2;
}

// Surfaces whose centre lies below the middle of the node box go left, in
// a single swapping walk; when all fall on one side the array is halved.
int PartitionSplit(int* items, int n, const std::vector<Bounds>& bounds, const Bounds& node) {
    int a = NextAxis(qmBVH::partitionAxis);
    float m = static_cast<float>((static_cast<double>(node.min[a]) + static_cast<double>(node.max[a])) * 0.5);
    int i = 0;
    for (int j = 0; j < n; ++j) {
        const Bounds& b = bounds[static_cast<size_t>(items[j])];
        double c = (static_cast<double>(b.min[a]) + static_cast<double>(b.max[a])) * 0.5;
        if (static_cast<double>(m) > c) {
            std::swap(items[i], items[j]);
            ++i;
        }
    }
    // With none or all moved, no swap changed the order.
    if (i == 0 || i == n) return n / 2;
    return i;
}

}  // namespace

qmSurface* qmBVH::Build(qmArray<qmSurface>& surfaces, bool sort) {
    const int n = surfaces.Count();
    if (n <= 0) return nullptr;
    if (n == 1) return surfaces[0];

    // GetBounds gives the same box every time, so one call per surface
    // serves every union, comparison and partition test.
    std::vector<Bounds> bounds(static_cast<size_t>(n));
    std::vector<int> order(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        bounds[static_cast<size_t>(i)] = BoundsOf(surfaces[i]);
        order[static_cast<size_t>(i)] = i;
    }

    qmBVH* root = new qmBVH(qmBBox());
    root->nodes.reserve(static_cast<size_t>(n - 1));

    // Pending subtrees, each a range of order[] and the child slot it
    // fills. Taking the left range first numbers the nodes in the same
    // depth-first, left-before-right order in which the split axes are
    // drawn.
    struct Task {
        int lo, hi;
        int parent;
        bool right;
    };
    std::vector<Task> pending;
    pending.push_back(Task{0, n, -1, false});
    while (!pending.empty()) {
        Task task = pending.back();
        pending.pop_back();
        const int count = task.hi - task.lo;
        int ref;
        if (count == 1) {
            ref = -1 - task.lo;
        } else {
            int* items = order.data() + task.lo;
            Bounds u = bounds[static_cast<size_t>(items[0])];
            for (int j = 1; j < count; ++j) {
                const Bounds& b = bounds[static_cast<size_t>(items[j])];
                for (int a = 0; a < 3; ++a) {
                    if (b.min[a] < u.min[a]) u.min[a] = b.min[a];
                    if (b.max[a] > u.max[a]) u.max[a] = b.max[a];
                }
            }
            ref = static_cast<int>(root->nodes.size());
            Node node;
            node.min = qmVector(u.min[0], u.min[1], u.min[2]);
            node.max = qmVector(u.max[0], u.max[1], u.max[2]);
            node.left = node.right = 0;
            node.skip = ref + count - 1;
            root->nodes.push_back(node);
            int split = sort ? SortSplit(items, count, bounds) : PartitionSplit(items, count, bounds, u);
            pending.push_back(Task{task.lo + split, task.hi, ref, true});
            pending.push_back(Task{task.lo, task.lo + split, ref, false});
        }
        if (task.parent >= 0) {
            Node& parent = root->nodes[static_cast<size_t>(task.parent)];
            (task.right ? parent.right : parent.left) = ref;
        }
    }

    root->leaves.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) root->leaves[static_cast<size_t>(i)] = surfaces[order[static_cast<size_t>(i)]];
    for (int i = 0; i < n; ++i) surfaces[i] = root->leaves[static_cast<size_t>(i)];
    root->box.min = root->nodes[0].min;
    root->box.max = root->nodes[0].max;
    return root;
}

// Every leaf below nodes whose boxes the ray hits is asked with the same
// range, as in a recursive descent that tries both children; the nearest
// hit wins and, at equal t, the leaf further right. The nodes are in
// depth-first order, so after a hit node the walk goes on with the next
// node and after a missed one it jumps past the subtree.
bool qmBVH::Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const {
    const qmSlabRay slab(ray);
    const int count = NodeCount();
    bool found = false;
    int bestLeaf = -1;
    qmHit best;
    int i = 0;
    while (i < count) {
        const Node& node = nodes[static_cast<size_t>(i)];
        float near, far;
        if (!SlabTest(node.min, node.max, slab, near, far)) {
            i = node.skip;
            continue;
        }
        const int children[2] = {node.left, node.right};
        for (int child : children) {
            if (!IsLeaf(child)) continue;
            int leaf = LeafIndex(child);
            qmRange r = range;
            qmHit h;
            if (leaves[static_cast<size_t>(leaf)]->Intersect(ray, r, h) &&
                (!found || h.t < best.t || (h.t == best.t && leaf > bestLeaf))) {
                found = true;
                best = h;
                bestLeaf = leaf;
            }
        }
        ++i;
    }
    if (!found) return false;
    hit = best;
    return true;
}

bool qmBVH::Occluded(const qmRay& ray, const qmRange& range) const {
    const qmSlabRay slab(ray);
    const int count = NodeCount();
    int i = 0;
    while (i < count) {
        const Node& node = nodes[static_cast<size_t>(i)];
        float near, far;
        if (!SlabTest(node.min, node.max, slab, near, far)) {
            i = node.skip;
            continue;
        }
        if (IsLeaf(node.left) && leaves[static_cast<size_t>(LeafIndex(node.left))]->Occluded(ray, range)) return true;
        if (IsLeaf(node.right) && leaves[static_cast<size_t>(LeafIndex(node.right))]->Occluded(ray, range)) return true;
        ++i;
    }
    return false;
}
