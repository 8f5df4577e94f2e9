// The hierarchy's builds: the tree of the definition over surfaces or a
// mesh's triangles, laid out for the walks in bvh.cpp.
#include "geometry/bvh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

#include "core/parallel.h"

#include "geometry/box.h"
#include "geometry/bvh_gather.h"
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

// The builder's records, reordered as the splits go: per surface its box
// and what it stands for. ItemStore keeps them together (qmBoxItem, the id
// a place in the array built over); SurfaceStore keeps the boxes in one
// array and reorders the caller's array of surfaces beside them.
struct ItemStore {
    static constexpr bool kSorts = true;
    Item* items;
    const qmBBox& Box(int j) const { return items[j].box; }
    void Swap(int i, int j) const { std::swap(items[i], items[j]); }
    ItemStore From(int lo) const { return ItemStore{items + lo}; }
    // The items are the build's result, in leaf order.
    void Release(int, int) const {}
    // The lower half by minimum goes left; equal keys keep their order.
    void SortByMin(int n, Axis axis) const { std::stable_sort(items, items + n, MinLess{axis}); }
};

struct SurfaceStore {
    static constexpr bool kSorts = false;  // the sort rule builds over items
    qmBBox* boxes;
    const qmSurface** surfaces;
    const qmBBox& Box(int j) const { return boxes[j]; }
    void Swap(int i, int j) const {
        std::swap(boxes[i], boxes[j]);
        std::swap(surfaces[i], surfaces[j]);
    }
    SurfaceStore From(int lo) const { return SurfaceStore{boxes + lo, surfaces + lo}; }
    // Boxes of a finished subtree are not read again.
    void Release(int lo, int hi) const {
        qmReleasePages(boxes + lo, static_cast<size_t>(hi - lo) * sizeof(qmBBox));
    }
};

template <class Store>
int SortSplit(const Store& store, int n, Axis axis) {
    if constexpr (Store::kSorts) store.SortByMin(n, axis);
    return n / 2;
}

// Surfaces whose centre lies below the middle of the node box go left:
// the walk that swaps each one found to the next place on the left. A
// block of surfaces is sided first, without a branch on the side (which
// is a coin toss for scattered surfaces), and its swaps made after in the
// walk's order: a swap touches only places the walk has passed, so the
// result is the walk's. Each box is shown to the gatherer with its side as
// it is sided. Returns how many went left.
template <class Store, class Gather>
int PartitionWalk(const Store& store, int n, const qmBBox& node, Axis a, Gather& gathered) {
    Gather gather = gathered;  // a local of its own, in registers over the walk
    float m = static_cast<float>((static_cast<double>(node.min.*a) + static_cast<double>(node.max.*a)) * 0.5);
    const double split = m;
    const int kBlock = 256;
    int left[kBlock];
    int i = 0;
    for (int start = 0; start < n; start += kBlock) {
        const int end = std::min(n, start + kBlock);
        int k = 0;
        for (int j = start; j < end; ++j) {
            const qmBBox& b = store.Box(j);
            const double c = (static_cast<double>(b.min.*a) + static_cast<double>(b.max.*a)) * 0.5;
            const int goesLeft = split > c ? 1 : 0;
            gather.Add(b, goesLeft);
            left[k] = j;
            k += goesLeft;
        }
        for (int q = 0; q < k; ++q) store.Swap(i++, left[q]);
    }
    gathered = gather;
    return i;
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
    // What was gathered of its boxes (qmHalfGather), when gathered is set.
    bool gathered = false;
    qmBBox box;
    int Count() const { return hi - lo; }
};

// The union of the boxes along one axis alone (the other axes of the
// result are zero): all that the partition rule reads of a node that is
// not kept. Each component of Union is a chain of comparisons of its own,
// so this one is the component the whole union gives.
template <class Store>
qmBBox AxisUnion(const Store& range, int count, Axis a) {
    float lo = range.Box(0).min.*a, hi = range.Box(0).max.*a;
    for (int j = 1; j < count; ++j) {
        const qmBBox& b = range.Box(j);
        lo = b.min.*a < lo ? b.min.*a : lo;
        hi = b.max.*a > hi ? b.max.*a : hi;
    }
    qmBBox u;
    u.min.*a = lo;
    u.max.*a = hi;
    return u;
}

// A partition walk over fewer items than this sides them only: their
// boxes are then in the caches for the halves' own unions.
const int kGatherFrom = 4096;

// What a split's walk gathered of its halves' boxes, when it did.
struct HalfBoxes {
    bool known = false;
    qmBBox box[2];
};

// The gatherer of walks that gather nothing.
struct NoGather {
    void Add(const qmBBox&, int) {}
};

// A task's box: the union of its items' boxes from the first on, so that
// a component of it that is not a number stays (the recursive build's
// union); from what was gathered of them where that settles it.
template <class Store>
qmBBox NodeBox(const Store& range, const Task& task) {
    qmBBox box;
    if (task.gathered && qmSettledUnion(range.Box(0), task.box, box)) return box;
    box = range.Box(0);  // in registers over the loop
    const int count = task.Count();
    for (int j = 1; j < count; ++j) box.Union(range.Box(j));
    return box;
}

// The partition rule's split of a task of count items over their box u:
// the partition walk, gathering the halves' boxes when there are enough
// items to make that pay. When all fall on one side no swap changed the
// order, and the array is halved.
template <class Store>
int PartitionSplit(const Store& range, int count, const qmBBox& u, Axis axis, HalfBoxes& halves) {
    if (count < kGatherFrom) {
        NoGather none;
        const int left = PartitionWalk(range, count, u, axis, none);
        return left == 0 || left == count ? count / 2 : left;
    }
    qmHalfGather gather;
    const int left = PartitionWalk(range, count, u, axis, gather);
    if (left == 0 || left == count) return count / 2;
    halves.known = true;
    halves.box[0] = gather.Half(0);
    halves.box[1] = gather.Half(1);
    return left;
}

// Splits the node of a task (two items or more), whose box u is the union
// of its items' boxes from the first on (NodeBox); without whole, only
// what the split reads of it is made. Reorders the items and returns how
// many go left, with what was gathered of the halves' boxes.
template <class Store>
int Split(const Store& items, const Task& task, bool sort, int axisStart, bool whole, qmBBox& u,
          HalfBoxes& halves) {
    const Store range = items.From(task.lo);
    const int count = task.Count();
    const Axis axis = AxisOf(axisStart, task.ref);
    if (whole || task.gathered) u = NodeBox(range, task);
    else if (!sort) u = AxisUnion(range, count, axis);
    return sort ? SortSplit(range, count, axis) : PartitionSplit(range, count, u, axis, halves);
}

// The two halves of a task split after its first `split` items: the left
// subtree's count - 1 nodes come right after the task's own.
void Halves(const Task& task, int split, const HalfBoxes& boxes, Task half[2]) {
    half[0] = Task{task.lo, task.lo + split, task.ref + 1, task.ref, false, task.depth + 1, boxes.known, boxes.box[0]};
    half[1] = Task{task.lo + split, task.hi, task.ref + split, task.ref, true, task.depth + 1, boxes.known,
                   boxes.box[1]};
}

// What a task's parent names it by: a leaf or its node.
int RefOf(const Task& task) { return task.Count() == 1 ? -1 - task.lo : task.ref; }

// Builds the subtree of a task, reordering its items into leaf order, and
// fills its parent's slot if it has one. Returns the depth in inner nodes.
// Without nodes only the leaf order is made.
template <class Store>
int Grow(const Store& items, const Task& top, bool sort, int axisStart, qmBVH::Node* nodes) {
    std::vector<Task> pending;
    pending.push_back(top);
    int depth = 0;
    while (!pending.empty()) {
        Task task = pending.back();
        pending.pop_back();
        if (task.Count() > 1) {
            qmBBox u;
            HalfBoxes gathered;
            const int split = Split(items, task, sort, axisStart, nodes != nullptr, u, gathered);
            depth = std::max(depth, task.depth);
            if (nodes) {
                qmBVH::Node& node = nodes[task.ref];
                node.min = u.min;
                node.max = u.max;
                node.left = node.right = 0;
            }
            Task half[2];
            Halves(task, split, gathered, half);
            // Without nodes a leaf has no slot to fill.
            if (nodes || half[1].Count() > 1) pending.push_back(half[1]);
            if (nodes || half[0].Count() > 1) pending.push_back(half[0]);
        }
        if (task.parent >= 0 && nodes) {
            qmBVH::Node& parent = nodes[task.parent];
            (task.right ? parent.right : parent.left) = RefOf(task);
        }
    }
    return depth;
}

// The subtrees of a parallel build not yet taken by a thread. A thread
// takes the largest; one of at least `split` items it splits once and
// hands back its node and both halves, a smaller one it builds whole. The
// build is over when none is left and no thread is splitting one. The
// nodes of the splits are kept here until the end, so that the node array
// is first touched by the whole subtrees, each in its own stretch, as
// their items' boxes are given back.
class TaskPool {
public:
    TaskPool(const Task& root, int split) : tasks{root}, splitFrom(split) {}
    // Waits for a task; false once the build is over.
    bool Take(Task& task, bool& splitIt) {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return !tasks.empty() || splitting == 0; });
        if (tasks.empty()) return false;
        auto largest = std::max_element(tasks.begin(), tasks.end(),
                                        [](const Task& a, const Task& b) { return a.Count() < b.Count(); });
        task = *largest;
        tasks.erase(largest);
        splitIt = task.Count() >= splitFrom;
        if (splitIt) ++splitting;
        return true;
    }
    // The node of a task taken to be split and its halves of two items or
    // more (none of either if the split failed).
    void Give(const std::vector<std::pair<int, qmBVH::Node>>& node, const std::vector<Task>& halves) {
        std::lock_guard<std::mutex> lock(mutex);
        splitNodes.insert(splitNodes.end(), node.begin(), node.end());
        tasks.insert(tasks.end(), halves.begin(), halves.end());
        --splitting;
        ready.notify_all();
    }
    // Once the build is over: the nodes of the splits, by number.
    const std::vector<std::pair<int, qmBVH::Node>>& SplitNodes() const { return splitNodes; }

private:
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<Task> tasks;
    std::vector<std::pair<int, qmBVH::Node>> splitNodes;
    int splitting = 0;
    const int splitFrom;
};

// What all n boxes hold (qmHalfGather), gathered on the slices.
template <class Store>
qmBBox GatherAll(const Store& items, int n, int slices) {
    std::vector<qmBBox> part(static_cast<size_t>(slices), qmBBox::Empty());
    qmRunSlices(slices, [&](int k) {
        const size_t count = static_cast<size_t>(n), parts = static_cast<size_t>(slices);
        const int lo = static_cast<int>(count * static_cast<size_t>(k) / parts);
        const int hi = static_cast<int>(count * static_cast<size_t>(k + 1) / parts);
        qmBBox g = qmBBox::Empty();
        for (int j = lo; j < hi; ++j) g.Union(items.Box(j));
        part[static_cast<size_t>(k)] = g;
    });
    qmBBox all = qmBBox::Empty();
    for (const qmBBox& g : part) all.Union(g);
    return all;
}

// One turn of a thread of a parallel build: splits the task once, giving
// the pool its node and halves. Returns the node's depth.
template <class Store>
int SplitTask(const Store& items, const Task& task, bool sort, int axisStart, bool keep, TaskPool& pool) {
    std::vector<std::pair<int, qmBVH::Node>> node;
    std::vector<Task> halves;
    try {
        qmBBox u;
        HalfBoxes gathered;
        Task half[2];
        Halves(task, Split(items, task, sort, axisStart, keep, u, gathered), gathered, half);
        node.emplace_back(task.ref, qmBVH::Node{u.min, u.max, RefOf(half[0]), RefOf(half[1])});
        for (Task& h : half) {
            h.parent = -1;  // its slot is in the node above
            if (h.Count() > 1) halves.push_back(h);
        }
    } catch (...) {
        pool.Give({}, {});
        throw;
    }
    pool.Give(node, halves);
    return task.depth;
}

// Builds the nodes over the n items (at least two), reordering them into
// the left-to-right order of the leaves, and moves the rule's axis counter
// on by one per split. Large trees are built on all hardware threads, a
// subtree to a thread once they are small and the splits above them as
// soon as their node's turn comes: each thread writes only its own items
// and nodes, and a node's number fixes its axis, so the tree is the same
// as one thread builds. Without keep, the nodes are not stored, only the
// leaf order and the counter made. What was gathered of all the boxes
// (qmHalfGather) may be given; a parallel build gathers it on all threads
// otherwise. Returns the depth in inner nodes.
template <class Store>
int BuildNodes(const Store& items, int n, bool sort, int& axisCounter, NodeList& nodes, int slices, bool keep,
               const qmBBox* gathered = nullptr) {
    if (keep) nodes.resize(static_cast<size_t>(n - 1));
    qmBVH::Node* const out = keep ? nodes.data() : nullptr;
    const int start = axisCounter;
    axisCounter = (start + (n - 1) % 3) % 3;
    Task root{0, n, 0, -1, false, 1, false, qmBBox()};
    if (slices <= 0) slices = n < 50000 ? 1 : qmSliceCount(8);
    if (gathered) {
        root.gathered = true;
        root.box = *gathered;
    }
    if (slices == 1) return Grow(items, root, sort, start, out);
    if (!gathered) {
        root.gathered = true;
        root.box = GatherAll(items, n, slices);
    }

    TaskPool pool(root, std::max(n / 64, 2));
    std::vector<int> depths(static_cast<size_t>(slices), 0);
    qmRunSlices(slices, [&](int slice) {
        int& deepest = depths[static_cast<size_t>(slice)];
        Task task;
        bool splitIt;
        while (pool.Take(task, splitIt)) {
            if (splitIt) {
                deepest = std::max(deepest, SplitTask(items, task, sort, start, keep, pool));
            } else {
                deepest = std::max(deepest, Grow(items, task, sort, start, out));
                items.Release(task.lo, task.hi);
            }
        }
    });
    if (out)
        for (const auto& node : pool.SplitNodes()) out[node.first] = node.second;
    int depth = 0;
    for (int d : depths) depth = std::max(depth, d);
    return depth;
}

int BuildNodes(ItemList& items, bool sort, int& axisCounter, NodeList& nodes, int slices, bool keep) {
    return BuildNodes(ItemStore{items.data()}, static_cast<int>(items.size()), sort, axisCounter, nodes, slices,
                      keep);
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

void qmBVH::Lay(ItemList& items, bool sort, int& counter, int slices, bool keep, bool wideSuits) {
    const int n = static_cast<int>(items.size());
    boxesEnclose = wideSuits || AllOrdered(items);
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
    root->Lay(items, sort, counter, slices, !wide || keepNodes, wide);

    root->leaves.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) root->leaves[static_cast<size_t>(i)] = surfaces[items[static_cast<size_t>(i)].id];
    // Only a wide tree needs the boxes again.
    if (!wide) ItemList().swap(items);
    if (!onlyTriangles) {
        root->TakeMixedRecords(count, slices);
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

using KindCounts = std::array<size_t, kPackedKinds>;

// The slices a pass over n surfaces is cut into (slices as for Build), and
// the first surface of slice k.
int SliceCount(int n, int slices) {
    if (slices > 0) return slices;
    return n < 50000 ? 1 : qmSliceCount(8);
}
size_t SliceStart(size_t n, int slices, int k) { return n * static_cast<size_t>(k) / static_cast<size_t>(slices); }

// How far ahead the records' pass asks for the leaves' surfaces.
const size_t kRecordsAhead = 16;

// A hint to bring the start of an object into the caches.
inline void Prefetch(const void* p) {
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

}  // namespace

void qmBVH::TakeMixedRecords(const size_t count[kPackedKinds], int slices) {
    const size_t n = static_cast<size_t>(leafCount);
    const qmSurface* const* leaf = LeafArray();
    sphereRecords.resize(count[static_cast<int>(qmPackedKind::Sphere)]);
    boxRecords.resize(count[static_cast<int>(qmPackedKind::Box)]);
    triangles.resize(count[static_cast<int>(qmPackedKind::Triangle)]);
    // Spheres alone need no reference per leaf: a leaf's place is its own.
    const bool onlySpheres = sphereRecords.size() == n;
    if (!onlySpheres) leafRefs.resize(n);
    // A leaf's place in its kind's records is its rank among the leaves of
    // its kind; each slice starts from the counts of the slices before it
    // (with only one kind, its first leaf).
    slices = SliceCount(leafCount, slices);
    std::vector<KindCounts> first(static_cast<size_t>(slices), KindCounts{});
    const bool oneKind = std::find(count, count + kPackedKinds, n) != count + kPackedKinds;
    if (slices > 1) {
        qmRunSlices(slices, [&](int k) {
            KindCounts& mine = first[static_cast<size_t>(k)];
            const size_t lo = SliceStart(n, slices, k), hi = SliceStart(n, slices, k + 1);
            if (oneKind) {
                mine.fill(lo);
                return;
            }
            for (size_t i = lo; i < hi; ++i) ++mine[leaf[i]->Packed().index()];
        });
        if (!oneKind) {
            KindCounts sum{};
            for (KindCounts& c : first)
                for (int kind = 0; kind < kPackedKinds; ++kind) {
                    const size_t mine = c[static_cast<size_t>(kind)];
                    c[static_cast<size_t>(kind)] = sum[static_cast<size_t>(kind)];
                    sum[static_cast<size_t>(kind)] += mine;
                }
        }
    }
    qmRunSlices(slices, [&](int k) {
        KindCounts next = first[static_cast<size_t>(k)];
        const size_t lo = SliceStart(n, slices, k), hi = SliceStart(n, slices, k + 1);
        for (size_t i = lo; i < hi; ++i) {
            // Leaves in leaf order lie scattered over the scene's surfaces:
            // ask for those further on early, so that their misses overlap.
            if (i + kRecordsAhead < hi) Prefetch(leaf[i + kRecordsAhead]);
            const qmPacked p = leaf[i]->Packed();
            qmPackedKind kind = KindOf(p);
            const size_t place = next[p.index()]++;
            switch (kind) {
            case qmPackedKind::Sphere:
                sphereRecords[place] = std::get<qmPackedSphere>(p);
                break;
            case qmPackedKind::Box:
                boxRecords[place] = std::get<qmPackedBox>(p);
                break;
            case qmPackedKind::Triangle:
                triangles[place] = std::get<qmPackedTriangle>(p);
                break;
            case qmPackedKind::Other:
                break;
            }
            // A place beyond the reference's bits (over a billion of a kind)
            // leaves the surface to be asked through the interface.
            if (onlySpheres) continue;
            if (place > kRefPlace) kind = qmPackedKind::Other;
            const uint32_t at = kind == qmPackedKind::Other ? 0 : static_cast<uint32_t>(place);
            leafRefs[i] = static_cast<uint32_t>(kind) << kRefShift | at;
        }
    });
}

std::unique_ptr<qmBVH> qmBVH::BuildOver(const qmSurface** surfaces, int n, bool sort, qmSplitAxes& axes,
                                        int slices) {
    // The boxes, as Build's items but without a place each: the array
    // itself is reordered beside them.
    const int passSlices = SliceCount(n, slices);
    Array<qmBBox> boxes(static_cast<size_t>(n));
    std::vector<KindCounts> counts(static_cast<size_t>(passSlices), KindCounts{});
    std::vector<char> ordered(static_cast<size_t>(passSlices), 1);
    // What the root's union is gathered from (qmHalfGather).
    std::vector<qmBBox> gathered(static_cast<size_t>(passSlices), qmBBox::Empty());
    qmRunSlices(passSlices, [&](int k) {
        const size_t lo = SliceStart(static_cast<size_t>(n), passSlices, k);
        const size_t hi = SliceStart(static_cast<size_t>(n), passSlices, k + 1);
        KindCounts& mine = counts[static_cast<size_t>(k)];
        bool allOrdered = true;
        qmBBox all = qmBBox::Empty();
        for (size_t i = lo; i < hi; ++i) {
            boxes[i] = surfaces[i]->GetBounds();
            allOrdered = allOrdered && boxes[i].Ordered();
            all.Union(boxes[i]);
            ++mine[surfaces[i]->Packed().index()];
        }
        ordered[static_cast<size_t>(k)] = allOrdered;
        gathered[static_cast<size_t>(k)] = all;
    });
    size_t count[kPackedKinds] = {};
    for (const KindCounts& c : counts)
        for (int kind = 0; kind < kPackedKinds; ++kind) count[kind] += c[kind];
    if (sort || count[static_cast<int>(qmPackedKind::Triangle)] == static_cast<size_t>(n)) {
        Array<qmBBox>().swap(boxes);
        return Build(surfaces, n, sort, axes, slices);
    }
    std::unique_ptr<qmBVH> root(new qmBVH(qmBBox()));
    root->boxesEnclose = std::find(ordered.begin(), ordered.end(), 0) == ordered.end();
    root->nodeCount = n - 1;
    root->leafCount = n;
    qmBBox all = qmBBox::Empty();
    for (const qmBBox& g : gathered) all.Union(g);
    root->depth =
        BuildNodes(SurfaceStore{boxes.data(), surfaces}, n, false, axes.partition, root->nodes, slices, true, &all);
    root->box.min = root->nodes[0].min;
    root->box.max = root->nodes[0].max;
    Array<qmBBox>().swap(boxes);
    root->borrowed = surfaces;
    root->TakeMixedRecords(count, slices);
    return root;
}

namespace {

// The faces in the order of the items' ids (the r-th is face(items[r].id)),
// made on all threads.
qmMeshFaceList FacesInOrder(const qmBVH::FaceMaker& face, const ItemList& items) {
    // Copies of a valid face first, so that each thread can assign its own
    // range.
    qmMeshFaceList ordered(items.size(), face(0));
    qmRunRanges(items.size(), [&](size_t lo, size_t hi) {
        for (size_t r = lo; r < hi; ++r) ordered[r] = face(items[r].id);
    });
    return ordered;
}

}  // namespace

std::unique_ptr<qmSurface> qmBVH::BuildMesh(qmMeshFaceList&& faces, qmSplitAxes& axes, bool keepNodes,
                                            int wideDepth) {
    qmMeshFaceList given = std::move(faces);
    return BuildMesh(static_cast<int>(given.size()), [&given](int t) { return given[static_cast<size_t>(t)]; },
                     [&given] { qmMeshFaceList().swap(given); }, axes, keepNodes, wideDepth);
}

std::unique_ptr<qmSurface> qmBVH::BuildMesh(int n, const FaceMaker& face, const std::function<void()>& madeAll,
                                            qmSplitAxes& axes, bool keepNodes, int wideDepth) {
    if (n <= 0) return nullptr;
    if (n == 1) {
        std::unique_ptr<qmSurface> one = std::make_unique<qmMeshFace>(face(0));
        madeAll();
        return one;
    }

    ItemList items(static_cast<size_t>(n));
    qmRunRanges(items.size(), [&](size_t lo, size_t hi) {
        for (size_t t = lo; t < hi; ++t) items[t] = Item{face(static_cast<int>(t)).GetBounds(), static_cast<int>(t)};
    });
    std::unique_ptr<qmBVH> root(new qmBVH(qmBBox()));
    // With a wide tree to answer, the nodes are not needed: only the leaf
    // order and the split counter are.
    const bool wide = WideSuits(items);
    const int axisStart = axes.partition;
    root->Lay(items, false, axes.partition, 0, !wide || keepNodes, wide);
    root->block = FacesInOrder(face, items);
    madeAll();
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
