// The hierarchy's walk: the nearest hit and any hit over the node array,
// with the leaves tested by their records.
#include "geometry/bvh.h"

#include <algorithm>
#include <limits>

#include "geometry/box.h"
#include "geometry/sphere.h"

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

// Leaves that are all spheres, tested in place by their records. a is
// d . d of the ray's direction.
struct qmBVH::SphereLeaves {
    const qmPackedSphere* record;
    const qmSurface* const* leaf;
    float a;
    bool Nearest(int i, const qmRay& ray, const qmSlabRay&, const qmRange& range, qmHit& hit) const {
        float t;
        if (!IntersectSphere(record[i], ray, a, range, t)) return false;
        hit.t = t;
        hit.surface = leaf[i];
        return true;
    }
    bool Any(int i, const qmRay& ray, const qmSlabRay&, const qmRange& range) const {
        float t;
        return IntersectSphere(record[i], ray, a, range, t);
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

// The leaves as a Pass query asks them, through the any-hit walk: Any adds
// the leaf's crossings (a sphere's every root) and says whether the walk
// can stop, the leaf blocking or the list full. The leaf further right
// ranks first at equal t, as the nearest-hit walk's winner. ref is null
// when every leaf is a sphere (spheres holds them in leaf order) or every
// leaf a triangle (spheres null).
struct qmBVH::PassLeaves {
    MixedLeaves leaves;
    qmPassTest passes;
    qmCrossings& out;
    qmPassage& answer;
    static uint32_t RankOf(int i) { return ~static_cast<uint32_t>(i); }
    bool Add(float t, int i) const {
        const qmSurface* primitive = leaves.leaf[i];
        if (!passes(*primitive)) answer = qmPassage::Blocked;
        else if (!out.Add(t, qmCrossings::Rank(RankOf(i)), primitive)) answer = qmPassage::Full;
        return answer != qmPassage::Open;
    }
    // Both roots of a sphere are crossings.
    bool AddSphere(const qmPackedSphere& s, int i, const qmRay& ray, const qmRange& range) const {
        const float lx = ray.origin.x - s.center.x, ly = ray.origin.y - s.center.y;
        const float lz = ray.origin.z - s.center.z;
        const float b = SphereB(lx, ly, lz, ray.direction);
        float roots[2];
        const int n = SphereRoots(b, SphereDiscriminant(lx, ly, lz, b, leaves.a, s.rr), leaves.a, range, roots);
        for (int k = 0; k < n; ++k)
            if (Add(roots[k], i)) return true;
        return false;
    }
    bool Any(int i, const qmRay& ray, const qmSlabRay& slab, const qmRange& range) const {
        float t;
        if (!leaves.ref) {
            if (leaves.spheres) return AddSphere(leaves.spheres[i], i, ray, range);
            return IntersectTriangle(leaves.triangles[i], ray, range, t) && Add(t, i);
        }
        const uint32_t r = leaves.ref[i];
        const qmPackedKind kind = static_cast<qmPackedKind>(r >> kRefShift);
        if (kind == qmPackedKind::Sphere) return AddSphere(leaves.spheres[r & kRefPlace], i, ray, range);
        const uint32_t place = r & kRefPlace;
        if (kind == qmPackedKind::Triangle) return IntersectTriangle(leaves.triangles[place], ray, range, t) && Add(t, i);
        if (kind == qmPackedKind::Box) return IntersectBox(leaves.boxes[place], slab, range, t) && Add(t, i);
        const int from = out.Count();
        answer = leaves.leaf[i]->Pass(ray, range, passes, out);
        out.RankUnder(from, RankOf(i));
        return answer != qmPassage::Open;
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
                       triangles.data(), LeafArray(),          ray.direction.Dot(ray.direction)};
}

qmBVH::SphereLeaves qmBVH::Spheres(const qmRay& ray) const {
    return SphereLeaves{sphereRecords.data(), LeafArray(), ray.direction.Dot(ray.direction)};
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
    if (!leafRefs.empty()) return Walk<false>(Mixed(ray), ray, range, hit);
    if (!sphereRecords.empty()) return Walk<false>(Spheres(ray), ray, range, hit);
    return Walk<false>(TriangleLeaves{triangles.data(), LeafArray()}, ray, range, hit);
}

namespace {

// The wide tree's hits as crossings of the leaves they rank.
class WideSink final : public qmWideBVH::HitSink {
public:
    WideSink(const qmBVH& tree, qmPassTest passes, qmCrossings& out) : tree(tree), passes(passes), out(out) {}
    bool Take(float t, int rank) override {
        const qmSurface* primitive = tree.Leaf(rank);
        if (!passes(*primitive)) answer = qmPassage::Blocked;
        else if (!out.Add(t, qmCrossings::Rank(~static_cast<uint32_t>(rank)), primitive)) answer = qmPassage::Full;
        return answer != qmPassage::Open;
    }
    qmPassage answer = qmPassage::Open;

private:
    const qmBVH& tree;
    qmPassTest passes;
    qmCrossings& out;
};

}  // namespace

qmPassage qmBVH::Pass(const qmRay& ray, const qmRange& range, qmPassTest passes, qmCrossings& out) const {
    if (!wide.Empty()) {
        WideSink sink(*this, passes, out);
        wide.Every(ray, range, sink);
        return sink.answer;
    }
    qmPassage answer = qmPassage::Open;
    if (nodes.empty()) return answer;
    MixedLeaves set = Mixed(ray);
    if (leafRefs.empty()) {
        set.ref = nullptr;
        if (sphereRecords.empty()) set.spheres = nullptr;
    }
    qmHit unused;
    Walk<true>(PassLeaves{set, passes, out, answer}, ray, range, unused);
    return answer;
}

bool qmBVH::Occluded(const qmRay& ray, const qmRange& range) const {
    if (!wide.Empty()) return wide.Any(ray, range);
    if (nodes.empty()) return false;
    qmHit unused;
    if (!leafRefs.empty()) return Walk<true>(Mixed(ray), ray, range, unused);
    if (!sphereRecords.empty()) return Walk<true>(Spheres(ray), ray, range, unused);
    return Walk<true>(TriangleLeaves{triangles.data(), LeafArray()}, ray, range, unused);
}
