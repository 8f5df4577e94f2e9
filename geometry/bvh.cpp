#include "geometry/bvh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "core/parallel.h"

#include "geometry/box.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"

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

template <int A>
float Coord(const qmVector& v) {
    return A == 0 ? v.x : (A == 1 ? v.y : v.z);
}

// The swapping walk on an axis fixed at compile time: each surface whose
// centre lies below split is swapped to the end of the left run. Those
// before the first that goes right stay where they are.
template <int A>
int PartitionWalk(Item* items, int n, double split) {
    auto left = [split](const Item& item) {
        const double lo = Coord<A>(item.box.min), hi = Coord<A>(item.box.max);
        return split > (lo + hi) * 0.5;
    };
    int i = 0;
    while (i < n && left(items[i])) ++i;
    for (int j = i + 1; j < n; ++j) {
        if (left(items[j])) {
            std::swap(items[i], items[j]);
            ++i;
        }
    }
    return i;
}

// Surfaces whose centre lies below the middle of the node box go left, in
// a single swapping walk; when all fall on one side the array is halved.
int PartitionSplit(Item* items, int n, const qmBBox& node, Axis a) {
    float m = static_cast<float>((static_cast<double>(node.min.*a) + static_cast<double>(node.max.*a)) * 0.5);
    const double split = m;
    const int i = a == &qmVector::x   ? PartitionWalk<0>(items, n, split)
                  : a == &qmVector::y ? PartitionWalk<1>(items, n, split)
                                      : PartitionWalk<2>(items, n, split);
    // With none or all moved, no swap changed the order.
    if (i == 0 || i == n) return n / 2;
    return i;
}

// The union of the boxes along one axis alone (the other axes of the box
// returned are not set), which is all the partition rule reads of a node
// that is not kept: its boxes are then all finite, so the union is the
// same in any order.
qmBBox AxisUnion(const Item* items, int n, Axis a) {
    float lo = items[0].box.min.*a, hi = items[0].box.max.*a;
    for (int j = 1; j < n; ++j) {
        const qmBBox& b = items[j].box;
        lo = b.min.*a < lo ? b.min.*a : lo;
        hi = b.max.*a > hi ? b.max.*a : hi;
    }
    qmBBox u;
    u.min.*a = lo;
    u.max.*a = hi;
    return u;
}

using ItemList = qmWideBVH::ItemList;
using NodeList = std::vector<qmBVH::Node, qmLargeBufferAllocator<qmBVH::Node>>;

// A subtree still to build: a range of items, the node it becomes (nodes
// are numbered depth first, left before right, and the k-th node is the
// k-th split, so its number fixes its axis), and the child slot it fills.
struct Task {
    int lo, hi;
    int ref;
    int parent;  // -1 for none
    bool right;
    int depth;   // inner nodes from the root to this one
};

// Builds the subtree of a task, reordering its items into leaf order.
// Subtrees smaller than deferBelow are not built but handed to deferred
// (their parents' slots filled). Returns the depth in inner nodes.
// Without nodes only the leaf order is made.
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
            ref = task.ref;
            depth = std::max(depth, task.depth);
            const Axis axis = AxisOf(axisStart, ref);
            qmBBox u;
            if (nodes) {
                // From the first box on, so that a component of it that is
                // not a number stays in the node's box (the recursive
                // build's union).
                u = range[0].box;
                for (int j = 1; j < count; ++j) u.Union(range[j].box);
                qmBVH::Node& node = nodes[ref];
                node.min = u.min;
                node.max = u.max;
                node.left = node.right = 0;
            } else if (!sort) {
                u = AxisUnion(range, count, axis);
            }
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

// Splits the top of the tree, where the subtrees hold a sixteenth of the
// items or more, level by level, the tasks of a level on slices threads
// (each split once: Grow with the task's own size as the bound); the
// smaller halves are added to deferred. Returns the depth in inner nodes.
int GrowTop(Item* items, const Task& root, bool sort, int axisStart, qmBVH::Node* nodes, int slices,
            std::vector<Task>& deferred) {
    const int big = (root.hi - root.lo) / 16;
    std::vector<Task> level{root};
    int depth = 0;
    while (!level.empty()) {
        std::vector<std::vector<Task>> halves(level.size());
        std::vector<int> depths(level.size(), 0);
        std::atomic<size_t> next{0};
        qmRunSlices(std::min(slices, static_cast<int>(level.size())), [&](int) {
            for (size_t k; (k = next.fetch_add(1)) < level.size();) {
                const Task& task = level[k];
                depths[k] = Grow(items, task, sort, axisStart, nodes, task.hi - task.lo, &halves[k]);
            }
        });
        std::vector<Task> below;
        for (size_t k = 0; k < level.size(); ++k) {
            depth = std::max(depth, depths[k]);
            for (const Task& half : halves[k]) (half.hi - half.lo >= big ? below : deferred).push_back(half);
        }
        level.swap(below);
    }
    return depth;
}

// Builds the nodes over the items (at least two), reordering them into the
// left-to-right order of the leaves, and moves the rule's axis counter on
// by one per split. Large trees are built top down, a level at a time with
// the subtrees of a level on all hardware threads, until the subtrees are
// small, and those on all hardware threads: each writes only its own items
// and nodes, so the tree is the same as one thread builds. Without keep,
// the nodes are not stored, only the leaf order and the counter made.
// Returns the depth in inner nodes.
int BuildNodes(ItemList& items, bool sort, int& axisCounter, NodeList& nodes, int slices, bool keep) {
    const int n = static_cast<int>(items.size());
    if (keep) nodes.resize(static_cast<size_t>(n - 1));
    qmBVH::Node* const out = keep ? nodes.data() : nullptr;
    const int start = axisCounter;
    axisCounter = (start + (n - 1) % 3) % 3;
    const Task root{0, n, 0, -1, false, 1};
    if (slices <= 0) slices = n < 50000 ? 1 : qmSliceCount(8);
    if (slices == 1) return Grow(items.data(), root, sort, start, out, 0, nullptr);

    std::vector<Task> deferred;
    int depth = GrowTop(items.data(), root, sort, start, out, slices, deferred);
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

bool AllOrdered(const ItemList& items) {
    for (const Item& item : items)
        if (!item.box.Ordered()) return false;
    return true;
}

// Trees of fewer leaves are walked as they are: over a handful of
// surfaces the binary walk's box per leaf pair costs less than testing a
// wide leaf's surfaces one by one.
const int kWideFrom = 64;

bool WideSuits(const ItemList& items) {
    const int n = static_cast<int>(items.size());
    return n >= kWideFrom && qmWideBVH::Suits(items.data(), n);
}

}  // namespace

void qmBVH::Lay(ItemList& items, bool sort, int& counter, int slices, bool keep) {
    const int n = static_cast<int>(items.size());
    boxesEnclose = AllOrdered(items);
    nodeCount = n - 1;
    leafCount = n;
    depth = BuildNodes(items, sort, counter, nodes, slices, keep);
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

void qmBVH::MakeWide(ItemList& items, const std::function<qmPackedTriangle(int)>& record, int slices, bool keepNodes,
                     int wideDepth, bool sort, int axisStart) {
    if (wide.Build(items, record, slices, wideDepth)) {
        decltype(triangles)().swap(triangles);
        if (!keepNodes) decltype(nodes)().swap(nodes);
        return;
    }
    if (nodes.empty()) {
        // The items are in leaf order; their ids give the order the tree
        // was built from.
        ItemList first(items.size());
        for (const Item& item : items) first[static_cast<size_t>(item.id)] = item;
        int counter = axisStart;
        depth = BuildNodes(first, sort, counter, nodes, slices, true);
    }
    if (triangles.empty()) {
        const size_t n = static_cast<size_t>(leafCount);
        leaves.resize(n);
        triangles.resize(n);
        for (size_t i = 0; i < n; ++i) {
            leaves[i] = &block[i];
            triangles[i] = block[i].Record();
        }
    }
}

std::unique_ptr<qmBVH> qmBVH::Build(const qmSurface* const* surfaces, int n, bool sort, qmSplitAxes& axes,
                                   int slices, bool keepNodes, int wideDepth) {
    // GetBounds gives the same box every time, so one call per surface
    // serves every union, comparison and partition test.
    ItemList items(static_cast<size_t>(n));
    size_t count[kPackedKinds] = {};
    for (int i = 0; i < n; ++i) {
        items[static_cast<size_t>(i)] = Item{surfaces[i]->GetBounds(), i};
        ++count[surfaces[i]->Packed().index()];
    }
    const bool onlyTriangles = count[static_cast<int>(qmPackedKind::Triangle)] == static_cast<size_t>(n);
    std::unique_ptr<qmBVH> root(new qmBVH(qmBBox()));
    // With a wide tree to answer, the nodes are not needed: only the leaf
    // order and the split counter are.
    const bool wide = onlyTriangles && WideSuits(items);
    int& counter = sort ? axes.sort : axes.partition;
    const int axisStart = counter;
    root->Lay(items, sort, counter, slices, !wide || keepNodes);

    root->leaves.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) root->leaves[static_cast<size_t>(i)] = surfaces[items[static_cast<size_t>(i)].id];
    // Only a wide tree needs the boxes again.
    if (!wide) ItemList().swap(items);
    if (!onlyTriangles) {
        root->TakeMixedRecords(count);
        return root;
    }
    // Only the triangles' records, closer together.
    root->triangles.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        root->triangles[static_cast<size_t>(i)] =
            std::get<qmPackedTriangle>(root->leaves[static_cast<size_t>(i)]->Packed());
    if (wide) {
        const qmBVH* tree = root.get();
        root->MakeWide(items, [tree](int rank) { return tree->triangles[static_cast<size_t>(rank)]; }, slices,
                       keepNodes, wideDepth, sort, axisStart);
    }
    return root;
}

namespace {

const int kRefShift = 30;
const uint32_t kRefPlace = (uint32_t{1} << kRefShift) - 1;

}  // namespace

void qmBVH::TakeMixedRecords(const size_t count[kPackedKinds]) {
    const size_t n = leaves.size();
    sphereRecords.reserve(count[static_cast<int>(qmPackedKind::Sphere)]);
    boxRecords.reserve(count[static_cast<int>(qmPackedKind::Box)]);
    triangles.reserve(count[static_cast<int>(qmPackedKind::Triangle)]);
    leafRefs.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const qmPacked p = leaves[i]->Packed();
        qmPackedKind kind = KindOf(p);
        size_t place = 0;
        switch (kind) {
        case qmPackedKind::Sphere:
            place = sphereRecords.size();
            sphereRecords.push_back(std::get<qmPackedSphere>(p));
            break;
        case qmPackedKind::Box:
            place = boxRecords.size();
            boxRecords.push_back(std::get<qmPackedBox>(p));
            break;
        case qmPackedKind::Triangle:
            place = triangles.size();
            triangles.push_back(std::get<qmPackedTriangle>(p));
            break;
        case qmPackedKind::Other:
            break;
        }
        // A place beyond the reference's bits (over a billion of a kind)
        // leaves the surface to be asked through the interface.
        if (place > kRefPlace) kind = qmPackedKind::Other;
        const uint32_t at = kind == qmPackedKind::Other ? 0 : static_cast<uint32_t>(place);
        leafRefs[i] = static_cast<uint32_t>(kind) << kRefShift | at;
    }
}

namespace {

// The faces in the order of the items' ids (the r-th is the face that was
// faces[items[r].id]), gathered on all threads; the old list is released.
void PutInOrder(qmMeshFaceList& faces, const ItemList& items) {
    // Copies of a valid face first, so that each thread can assign its own
    // range.
    qmMeshFaceList ordered(faces.size(), faces[0]);
    qmRunRanges(items.size(), [&](size_t lo, size_t hi) {
        for (size_t r = lo; r < hi; ++r) ordered[r] = faces[static_cast<size_t>(items[r].id)];
    });
    faces.swap(ordered);
}

}  // namespace

std::unique_ptr<qmSurface> qmBVH::BuildMesh(qmMeshFaceList&& faces, qmSplitAxes& axes, bool keepNodes,
                                            int wideDepth) {
    const int n = static_cast<int>(faces.size());
    if (n <= 0) return nullptr;
    if (n == 1) return std::make_unique<qmMeshFace>(faces[0]);

    ItemList items(static_cast<size_t>(n));
    qmRunRanges(items.size(), [&](size_t lo, size_t hi) {
        for (size_t t = lo; t < hi; ++t) items[t] = Item{faces[t].GetBounds(), static_cast<int>(t)};
    });
    std::unique_ptr<qmBVH> root(new qmBVH(qmBBox()));
    // With a wide tree to answer, the nodes are not needed: only the leaf
    // order and the split counter are.
    const bool wide = WideSuits(items);
    const int axisStart = axes.partition;
    root->Lay(items, false, axes.partition, 0, !wide || keepNodes);
    PutInOrder(faces, items);
    root->block = std::move(faces);
    if (wide) {
        const qmMeshFace* made = root->block.data();
        root->MakeWide(items, [made](int rank) { return made[rank].Record(); }, 0, keepNodes, wideDepth, false,
                       axisStart);
    } else {
        root->leaves.resize(static_cast<size_t>(n));
        root->triangles.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            root->leaves[static_cast<size_t>(i)] = &root->block[static_cast<size_t>(i)];
            root->triangles[static_cast<size_t>(i)] = root->block[static_cast<size_t>(i)].Record();
        }
    }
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
    const uint32_t* ref;
    const qmPackedSphere* spheres;
    const qmPackedBox* boxes;
    const qmPackedTriangle* triangles;
    const qmSurface* const* leaf;
    float a;
    // Whether the leaf has a record; if so, whether it is hit and where.
    bool Test(int i, const qmRay& ray, const qmSlabRay& slab, const qmRange& range, bool& found, float& t) const {
        const uint32_t r = ref[i];
        const uint32_t place = r & kRefPlace;
        const qmPackedKind kind = static_cast<qmPackedKind>(r >> kRefShift);
        if (kind == qmPackedKind::Sphere) {
            found = IntersectSphere(spheres[place], ray, a, range, t);
        } else if (kind == qmPackedKind::Triangle) {
            found = IntersectTriangle(triangles[place], ray, range, t);
        } else if (kind == qmPackedKind::Box) {
            found = IntersectBox(boxes[place], slab, range, t);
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

namespace {

// A subtree put aside by the walk and its box's entry less the slack.
struct Pending {
    int node;
    float key;
};

// The subtrees a walk has put aside, nearest on top: at most one for each
// level of the tree. A tree no deeper than kShallow is walked with them
// in a fixed array; a deeper one's walk starts there and moves to the heap
// when it needs more.
const int kShallow = 64;

struct ShallowStack {
    bool Empty() const { return top == 0; }
    const Pending& Top() const { return data[top - 1]; }
    Pending Pop() { return data[--top]; }
    void Push(int node, float key) { data[top++] = Pending{node, key}; }
    int top = 0;
    Pending data[kShallow];
};

class DeepStack {
public:
    DeepStack() = default;
    DeepStack(const DeepStack&) = delete;
    DeepStack& operator=(const DeepStack&) = delete;
    bool Empty() const { return top == 0; }
    const Pending& Top() const { return data[top - 1]; }
    Pending Pop() { return data[--top]; }
    void Push(int node, float key) {
        if (top == capacity) Grow();
        data[top++] = Pending{node, key};
    }

private:
    void Grow() {
        std::unique_ptr<Pending[]> more(new Pending[static_cast<size_t>(2 * capacity)]);
        std::copy(data, data + top, more.get());
        heap = std::move(more);
        data = heap.get();
        capacity *= 2;
    }
    Pending* data = local;
    int top = 0;
    int capacity = kShallow;
    Pending local[kShallow];
    std::unique_ptr<Pending[]> heap;
};

}  // namespace

// The nearest hit of the leaves below the boxes the ray touches, the leaf
// further right winning at equal t (what a recursive descent that asks
// both children with the same range finds), or with AnyHit whether there
// is any hit. The walk goes into the nearer child first (for any hit, the
// left) and passes over subtrees whose box lies outside the range, or
// behind the best hit so far, by more than the slack; that holds only
// where every leaf box is ordered, else every box touched is entered.
template <bool AnyHit, class Stack, class Leaves>
bool qmBVH::Walk(const Leaves& leafSet, const qmRay& ray, const qmRange& range, qmHit& hit) const {
    const qmSlabRay slab(ray);
    qmRankedHit best(range);
    const qmSurface* bestSurface = nullptr;
    // Tests a leaf: for AnyHit whether it is hit, which ends the walk;
    // else it offers its hit and the walk goes on.
    auto leaf = [&](int child) {
        const int i = LeafIndex(child);
        if constexpr (AnyHit) {
            return leafSet.Any(i, ray, slab, range);
        } else {
            qmHit h;
            if (leafSet.Nearest(i, ray, slab, best.ask, h) && best.Offer(h.t, i)) bestSurface = h.surface;
            return false;
        }
    };
    // Whether the ray touches a node's box where a hit could still count;
    // if so its key.
    const bool prune = boxesEnclose;
    auto worth = [&](const Node& n, float& key) {
        float near, far;
        if (!SlabTouch(n.min, n.max, slab, near, far)) return false;
        if (!prune) {
            key = -std::numeric_limits<float>::infinity();
            return true;
        }
        const float slack = BoxSlack(near, far);
        key = near - slack;
        return !(far + slack < range.tmin) && !(key > (AnyHit ? range.tmax : best.limit));
    };

    const Node* node = nodes.data();
    float key, nextKey = 0.0f;
    if (!worth(node[0], key)) return false;
    Stack stack;
    int current = 0;
    for (;;) {
        const Node& n = node[current];
        if (IsLeaf(n.left) && leaf(n.left)) return true;
        if (IsLeaf(n.right) && leaf(n.right)) return true;
        int next = -1;
        if (!IsLeaf(n.left) && worth(node[n.left], key)) {
            next = n.left;
            nextKey = key;
        }
        if (!IsLeaf(n.right) && worth(node[n.right], key)) {
            if (next < 0) {
                next = n.right;
            } else if (!AnyHit && key < nextKey) {
                stack.Push(next, nextKey);  // the nearer first
                next = n.right;
            } else {
                stack.Push(n.right, key);
            }
        }
        if (next < 0) {
            // Back to the nearest subtree put aside that can still hold a
            // winner.
            if constexpr (!AnyHit)
                while (!stack.Empty() && stack.Top().key > best.limit) stack.Pop();
            if (stack.Empty()) break;
            next = stack.Pop().node;
        }
        current = next;
    }
    if (!best.found) return false;
    hit.t = best.t;
    hit.surface = bestSurface;
    return true;
}

template <bool AnyHit, class Leaves>
bool qmBVH::Walk(const Leaves& leafSet, const qmRay& ray, const qmRange& range, qmHit& hit) const {
    return depth <= kShallow ? Walk<AnyHit, ShallowStack>(leafSet, ray, range, hit)
                             : Walk<AnyHit, DeepStack>(leafSet, ray, range, hit);
}

qmBVH::MixedLeaves qmBVH::Mixed(const qmRay& ray) const {
    return MixedLeaves{leafRefs.data(),  sphereRecords.data(), boxRecords.data(),
                       triangles.data(), leaves.data(),        ray.direction.Dot(ray.direction)};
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
    if (leafRefs.empty()) return Walk<false>(TriangleLeaves{triangles.data(), leaves.data()}, ray, range, hit);
    return Walk<false>(Mixed(ray), ray, range, hit);
}

bool qmBVH::Occluded(const qmRay& ray, const qmRange& range) const {
    if (!wide.Empty()) return wide.Any(ray, range);
    if (nodes.empty()) return false;
    qmHit unused;
    if (leafRefs.empty()) return Walk<true>(TriangleLeaves{triangles.data(), leaves.data()}, ray, range, unused);
    return Walk<true>(Mixed(ray), ray, range, unused);
}
