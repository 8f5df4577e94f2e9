#include "geometry/wide_bvh.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/parallel.h"
#include "geometry/triangle.h"

namespace {

using Node = qmWideBVH::Node;
const int kLeafMax = qmWideBVH::kLeafMax;

const float kInf = std::numeric_limits<float>::infinity();

// Grid steps per axis of the Morton code; ties below one step are split
// in the middle of their run.
const int kCodeBits = 10;

// The 10 low bits of v spread to every third bit.
uint32_t Spread(uint32_t v) {
    v &= 0x3ff;
    v = (v | v << 16) & 0x030000ffu;
    v = (v | v << 8) & 0x0300f00fu;
    v = (v | v << 4) & 0x030c30c3u;
    v = (v | v << 2) & 0x09249249u;
    return v;
}

// Sorts the items' positions by the Morton code of their box centres, on
// one grid step for all three axes so that a thin axis (the height of a
// terrain) is split only where its extent calls for it. Equal codes keep
// their order.
void MortonOrder(const qmBoxItem* items, int n, std::vector<uint32_t>& keys, std::vector<int32_t>& order) {
    qmBBox centres = qmBBox::Empty();
    for (int i = 0; i < n; ++i) {
        const qmBBox& b = items[i].box;
        centres.Include(qmVector((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f));
    }
    double extent = 0.0;
    for (int a = 0; a < 3; ++a)
        extent = std::max(extent, static_cast<double>(qmCoord(centres.max, a)) - qmCoord(centres.min, a));
    const uint32_t top = (1u << kCodeBits) - 1;
    const double cells = static_cast<double>(top);
    const double scale = extent > 0.0 ? cells / extent : 0.0;
    std::vector<uint32_t> fromKey(static_cast<size_t>(n)), toKey(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const qmBBox& b = items[i].box;
        uint32_t q[3];
        for (int a = 0; a < 3; ++a) {
            const float c = (qmCoord(b.min, a) + qmCoord(b.max, a)) * 0.5f;
            const double cell = (static_cast<double>(c) - qmCoord(centres.min, a)) * scale;
            // Not a number (a centre that overflowed to infinity) goes to 0.
            q[a] = !(cell > 0.0) ? 0 : (cell >= cells ? top : static_cast<uint32_t>(cell));
        }
        fromKey[static_cast<size_t>(i)] = Spread(q[0]) << 2 | Spread(q[1]) << 1 | Spread(q[2]);
    }
    // Least significant digit first, 10 bits at a time.
    std::vector<int32_t> from(static_cast<size_t>(n)), to(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) from[static_cast<size_t>(i)] = i;
    for (int shift = 0; shift < 3 * kCodeBits; shift += 10) {
        size_t count[1025] = {};
        for (int i = 0; i < n; ++i) ++count[((fromKey[static_cast<size_t>(i)] >> shift) & 1023) + 1];
        if (count[((fromKey[0] >> shift) & 1023) + 1] == static_cast<size_t>(n)) continue;  // one digit only
        for (int d = 0; d < 1024; ++d) count[d + 1] += count[d];
        for (int i = 0; i < n; ++i) {
            const uint32_t key = fromKey[static_cast<size_t>(i)];
            const size_t at = count[(key >> shift) & 1023]++;
            toKey[at] = key;
            to[at] = from[static_cast<size_t>(i)];
        }
        fromKey.swap(toKey);
        from.swap(to);
    }
    keys = std::move(fromKey);
    order = std::move(from);
}

// A run of sorted positions still to place.
using NodeList = std::vector<Node, qmLargeAllocator<Node>>;

struct Span {
    int lo, hi;
    int Count() const { return hi - lo; }
};

int LeafCode(int first, int count) { return -1 - (first * kLeafMax + count - 1); }

void SetLane(Node& node, int lane, const qmBBox& b, int child) {
    node.minX[lane] = b.min.x;
    node.minY[lane] = b.min.y;
    node.minZ[lane] = b.min.z;
    node.maxX[lane] = b.max.x;
    node.maxY[lane] = b.max.y;
    node.maxZ[lane] = b.max.z;
    node.child[lane] = child;
}

// A subtree left for the threads: its span and the lane that refers to it.
struct Deferred {
    Span span;
    int node, lane;
};

// Builds nodes depth first into its own list, each split at the highest
// bit in which the codes of its span differ (in the middle where they are
// all equal); spans smaller than deferBelow go to deferred instead when
// that is given.
struct Builder {
    const qmBoxItem* items;
    const uint32_t* keys;
    const int32_t* order;
    NodeList* nodes;
    int deferBelow;
    std::vector<Deferred>* deferred;
    int depth;

    uint32_t Differ(const Span& s) const { return keys[s.lo] ^ keys[s.hi - 1]; }

    void Split(const Span& s, Span& left, Span& right) const {
        const uint32_t differ = Differ(s);
        int mid = s.lo + s.Count() / 2;
        if (differ) {
            const uint32_t bit = 1u << (31 - __builtin_clz(differ));
            mid = static_cast<int>(std::partition_point(keys + s.lo, keys + s.hi,
                                                        [bit](uint32_t k) { return !(k & bit); }) -
                                   keys);
        }
        left = Span{s.lo, mid};
        right = Span{mid, s.hi};
    }

    qmBBox LeafBox(const Span& s) const {
        qmBBox u = qmBBox::Empty();
        for (int i = s.lo; i < s.hi; ++i) u.Union(items[order[i]].box);
        return u;
    }

    // Makes the node over a span of more than kLeafMax items; returns its
    // index and its box.
    int Make(const Span& span, int level, qmBBox& box) {
        if (level > depth) depth = level;
        // Open the child of the widest spread until there are four or all
        // are leaves.
        Span kids[4] = {span, span, span, span};
        int count = 1;
        while (count < 4) {
            int pick = -1;
            for (int k = 0; k < count; ++k) {
                if (kids[k].Count() <= kLeafMax) continue;
                if (pick < 0 || Differ(kids[k]) > Differ(kids[pick])) pick = k;
            }
            if (pick < 0) break;
            Span a, b;
            Split(kids[pick], a, b);
            // Keep the children in code order.
            for (int k = count; k > pick + 1; --k) kids[k] = kids[k - 1];
            kids[pick] = a;
            kids[pick + 1] = b;
            ++count;
        }
        const int index = static_cast<int>(nodes->size());
        nodes->emplace_back();
        for (int lane = 0; lane < 4; ++lane) SetLane((*nodes)[static_cast<size_t>(index)], lane, qmBBox::Empty(), 0);
        box = qmBBox::Empty();
        for (int k = 0; k < count; ++k) {
            const Span& kid = kids[k];
            int child;
            qmBBox kidBox = qmBBox::Empty();
            if (kid.Count() <= kLeafMax) {
                child = LeafCode(kid.lo, kid.Count());
                kidBox = LeafBox(kid);
            } else if (deferred && kid.Count() < deferBelow) {
                deferred->push_back(Deferred{kid, index, k});
                child = 0;  // box and child filled in once built
            } else {
                child = Make(kid, level + 1, kidBox);
            }
            SetLane((*nodes)[static_cast<size_t>(index)], k, kidBox, child);
            box.Union(kidBox);
        }
        return index;
    }
};

// The lanes' part of the slab test of SlabTouch, with the same operations
// in the same order, for one axis of the ray. Boxes are passed over as the
// hierarchy passes over them, by BoxSlack, lane for lane with its
// operations.
struct AxisRay {
    float o, inv;
    int sign;    // as qmSlabRay's
    int lo, hi;  // which of the node's six arrays is the near plane and the far one
};

struct Lanes {
    AxisRay axis[3];
    bool valid;  // false for a direction that is not a number: no box is met
    bool zero;   // a direction component is zero
#if defined(__SSE2__)
    __m128 o4[3], inv4[3], d4[3];  // origin, reciprocals and direction in every lane
#endif
    explicit Lanes(const qmRay& ray) {
        const qmSlabRay slab(ray);
        valid = true;
        zero = false;
        for (int a = 0; a < 3; ++a) {
            AxisRay& r = axis[a];
            r.o = slab.o[a];
            r.inv = slab.inv[a];
            r.sign = slab.sign[a];
            r.lo = a;
            r.hi = a + 3;
            if (r.sign == -1) std::swap(r.lo, r.hi);
            if (r.sign == 2) valid = false;
            if (r.sign == 0) zero = true;
#if defined(__SSE2__)
            o4[a] = _mm_set1_ps(r.o);
            inv4[a] = _mm_set1_ps(r.inv);
            d4[a] = _mm_set1_ps(a == 0 ? ray.direction.x : (a == 1 ? ray.direction.y : ray.direction.z));
#endif
        }
    }
};

const float* Plane(const Node& node, int which) { return reinterpret_cast<const float*>(&node) + which * 4; }

#if defined(__SSE2__)

// One axis for four boxes: entry and exit, and for a zero direction
// component whether the line lies inside the slab. Without zero components
// (kZero false) the test of the sign is left out.
template <bool kZero>
inline void AxisLanes(const Node& node, const Lanes& lanes, int a, __m128& near, __m128& far, __m128& inside) {
    const AxisRay& r = lanes.axis[a];
    if (kZero && r.sign == 0) {
        const __m128 lo = _mm_load_ps(Plane(node, r.lo)), hi = _mm_load_ps(Plane(node, r.hi));
        const __m128 o = _mm_set1_ps(r.o);
        inside = _mm_and_ps(inside, _mm_and_ps(_mm_and_ps(_mm_cmple_ps(lo, o), _mm_cmple_ps(o, hi)),
                                              _mm_cmpneq_ps(lo, hi)));
        near = _mm_set1_ps(-kInf);
        far = _mm_set1_ps(kInf);
        return;
    }
    near = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(Plane(node, r.lo)), lanes.o4[a]), lanes.inv4[a]);
    far = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(Plane(node, r.hi)), lanes.o4[a]), lanes.inv4[a]);
}

// The lanes whose box the ray touches and that can still hold a hit no
// further than limit (bit k for lane k), with each lane's entry less the
// slack in key.
template <bool kZero>
inline int Touch(const Node& node, const Lanes& lanes, float tmin, float limit, float* key) {
    __m128 inside = _mm_castsi128_ps(_mm_set1_epi32(-1));
    __m128 near, far, nearA, farA;
    AxisLanes<kZero>(node, lanes, 0, near, far, inside);
    AxisLanes<kZero>(node, lanes, 1, nearA, farA, inside);
    __m128 miss = _mm_or_ps(_mm_cmpgt_ps(near, farA), _mm_cmplt_ps(far, nearA));
    near = _mm_max_ps(nearA, near);  // nearA > near ? nearA : near
    far = _mm_min_ps(farA, far);     // farA < far ? farA : far
    AxisLanes<kZero>(node, lanes, 2, nearA, farA, inside);
    miss = _mm_or_ps(miss, _mm_or_ps(_mm_cmpgt_ps(near, farA), _mm_cmplt_ps(far, nearA)));
    near = _mm_max_ps(nearA, near);
    far = _mm_min_ps(farA, far);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 slack =
        _mm_mul_ps(_mm_add_ps(_mm_and_ps(near, absMask), _mm_and_ps(far, absMask)), _mm_set1_ps(kBoxSlack));
    const __m128 k = _mm_sub_ps(near, slack);
    _mm_storeu_ps(key, k);
    const __m128 worth = _mm_and_ps(_mm_cmpnlt_ps(_mm_add_ps(far, slack), _mm_set1_ps(tmin)),
                                    _mm_cmpngt_ps(k, _mm_set1_ps(limit)));
    if (!kZero) return _mm_movemask_ps(_mm_andnot_ps(miss, worth));
    return _mm_movemask_ps(_mm_andnot_ps(miss, _mm_and_ps(inside, worth)));
}

#else

template <bool kZero>
inline int Touch(const Node& node, const Lanes& lanes, float tmin, float limit, float* key) {
    int mask = 0;
    for (int lane = 0; lane < 4; ++lane) {
        const qmVector lo(node.minX[lane], node.minY[lane], node.minZ[lane]);
        const qmVector hi(node.maxX[lane], node.maxY[lane], node.maxZ[lane]);
        float nears[3], fars[3];
        bool in = true;
        for (int a = 0; a < 3; ++a) {
            const AxisRay& r = lanes.axis[a];
            in = in && qmSlab::AxisInterval(qmCoord(lo, a), qmCoord(hi, a), r.o, r.inv, r.sign, nears[a], fars[a]);
        }
        if (!in) continue;
        float near = nears[0], far = fars[0];
        if (near > fars[1] || far < nears[1]) continue;
        if (nears[1] > near) near = nears[1];
        if (fars[1] < far) far = fars[1];
        if (near > fars[2] || far < nears[2]) continue;
        if (nears[2] > near) near = nears[2];
        if (fars[2] < far) far = fars[2];
        const float slack = BoxSlack(near, far);
        key[lane] = near - slack;
        if (!(far + slack < tmin) && !(key[lane] > limit)) mask |= 1 << lane;
    }
    return mask;
}

#endif

using Packet = qmWideBVH::Packet;

#if defined(__SSE2__)

// IntersectTriangle on four triangles at once, with the same operations in
// the same order lane by lane: the lanes hit in the range (bit k for lane
// k) and their t.
inline int HitLanes(const Packet& p, const Lanes& lanes, const qmRay&, const qmRange& range, float* tOut) {
    const __m128 dx = lanes.d4[0], dy = lanes.d4[1], dz = lanes.d4[2];
    const __m128 e1x = _mm_load_ps(p.e1x), e1y = _mm_load_ps(p.e1y), e1z = _mm_load_ps(p.e1z);
    const __m128 e2x = _mm_load_ps(p.e2x), e2y = _mm_load_ps(p.e2y), e2z = _mm_load_ps(p.e2z);
    // S = Pa - O
    const __m128 sx = _mm_sub_ps(_mm_load_ps(p.ax), lanes.o4[0]);
    const __m128 sy = _mm_sub_ps(_mm_load_ps(p.ay), lanes.o4[1]);
    const __m128 sz = _mm_sub_ps(_mm_load_ps(p.az), lanes.o4[2]);
    // P = e2 x D
    const __m128 px = _mm_sub_ps(_mm_mul_ps(e2y, dz), _mm_mul_ps(e2z, dy));
    const __m128 py = _mm_sub_ps(_mm_mul_ps(e2z, dx), _mm_mul_ps(e2x, dz));
    const __m128 pz = _mm_sub_ps(_mm_mul_ps(e2x, dy), _mm_mul_ps(e2y, dx));
    // M = e1 . P, r = 1 / M
    const __m128 m = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, px), _mm_mul_ps(e1y, py)), _mm_mul_ps(e1z, pz));
    const __m128 r = _mm_div_ps(_mm_set1_ps(1.0f), m);
    const __m128 beta =
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, px), _mm_mul_ps(sy, py)), _mm_mul_ps(sz, pz)), r);
    // Q = e1 x S
    const __m128 qx = _mm_sub_ps(_mm_mul_ps(e1y, sz), _mm_mul_ps(e1z, sy));
    const __m128 qy = _mm_sub_ps(_mm_mul_ps(e1z, sx), _mm_mul_ps(e1x, sz));
    const __m128 qz = _mm_sub_ps(_mm_mul_ps(e1x, sy), _mm_mul_ps(e1y, sx));
    const __m128 gamma =
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, qx), _mm_mul_ps(dy, qy)), _mm_mul_ps(dz, qz)), r);
    // t = -(e2 . Q) * r
    const __m128 dot = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x, qx), _mm_mul_ps(e2y, qy)), _mm_mul_ps(e2z, qz));
    const __m128 t = _mm_mul_ps(_mm_xor_ps(dot, _mm_set1_ps(-0.0f)), r);
    const __m128 zero = _mm_setzero_ps();
    __m128 ok = _mm_and_ps(_mm_cmpnlt_ps(beta, zero), _mm_cmpnlt_ps(gamma, zero));
    ok = _mm_and_ps(ok, _mm_cmpngt_ps(_mm_add_ps(beta, gamma), _mm_set1_ps(1.0f)));
    ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmplt_ps(_mm_set1_ps(range.tmin), t), _mm_cmplt_ps(t, _mm_set1_ps(range.tmax))));
    _mm_storeu_ps(tOut, t);
    return _mm_movemask_ps(ok);
}

#else

inline int HitLanes(const Packet& p, const Lanes&, const qmRay& ray, const qmRange& range, float* tOut) {
    int mask = 0;
    for (int lane = 0; lane < 4; ++lane) {
        const qmPackedTriangle tri{qmVector(p.ax[lane], p.ay[lane], p.az[lane]),
                                   qmVector(p.e1x[lane], p.e1y[lane], p.e1z[lane]),
                                   qmVector(p.e2x[lane], p.e2y[lane], p.e2z[lane])};
        if (IntersectTriangle(tri, ray, range, tOut[lane])) mask |= 1 << lane;
    }
    return mask;
}

#endif

struct Entry {
    int child;
    float key;
};

}  // namespace

bool qmWideBVH::Suits(const qmBoxItem* items, int n) {
    if (n < 1 || n >= (1 << 27)) return false;
    // Finite and ordered in one chain of comparisons, which a value that
    // is not a number fails.
    const float big = std::numeric_limits<float>::max();
    bool fine = true;
    for (int i = 0; i < n; ++i) {
        const qmBBox& b = items[i].box;
        fine &= (-big <= b.min.x) & (b.min.x <= b.max.x) & (b.max.x <= big);
        fine &= (-big <= b.min.y) & (b.min.y <= b.max.y) & (b.max.y <= big);
        fine &= (-big <= b.min.z) & (b.min.z <= b.max.z) & (b.max.z <= big);
    }
    return fine;
}

namespace {

// Lays out the subtrees the top part left to the threads, each into a list
// of its own, largest first so that no thread is left with a big one at
// the end; then appends them in the order they were found, so that the
// tree does not depend on the threads, and fills in the lanes that refer
// to them. Returns the deepest subtree's depth.
int LayOutDeferred(const Builder& top, const std::vector<Deferred>& deferred, int slices, NodeList& nodes) {
    std::vector<size_t> byCount(deferred.size());
    for (size_t k = 0; k < byCount.size(); ++k) byCount[k] = k;
    std::sort(byCount.begin(), byCount.end(), [&](size_t a, size_t b) {
        const int ca = deferred[a].span.Count(), cb = deferred[b].span.Count();
        return ca > cb || (ca == cb && a < b);
    });
    std::vector<NodeList> parts(deferred.size());
    std::vector<qmBBox> boxes(deferred.size());
    std::vector<int> depths(deferred.size(), 0);
    std::atomic<size_t> next{0};
    qmRunSlices(slices, [&](int) {
        for (size_t k; (k = next.fetch_add(1)) < byCount.size();) {
            const size_t d = byCount[k];
            // About one node for every six items, so the list seldom grows.
            parts[d].reserve(static_cast<size_t>(deferred[d].span.Count() / 6 + 8));
            Builder sub{top.items, top.keys, top.order, &parts[d], 0, nullptr, 0};
            sub.Make(deferred[d].span, 1, boxes[d]);
            depths[d] = sub.depth;
        }
    });
    size_t total = nodes.size();
    for (const auto& part : parts) total += part.size();
    nodes.reserve(total);
    int deepest = 0;
    for (size_t d = 0; d < parts.size(); ++d) {
        const int offset = static_cast<int>(nodes.size());
        for (Node node : parts[d]) {
            for (int& child : node.child)
                if (child > 0) child += offset;
            nodes.push_back(node);
        }
        SetLane(nodes[static_cast<size_t>(deferred[d].node)], deferred[d].lane, boxes[d], offset);
        deepest = std::max(deepest, depths[d]);
        // Copied: free it now, so the nodes are never held twice over.
        NodeList().swap(parts[d]);
    }
    return deepest;
}

// The boxes of the top part's nodes (the first topCount) over the subtrees
// filled in below them, children (numbered after their parents) first.
void RefitTop(NodeList& nodes, int topCount) {
    for (int i = topCount - 1; i >= 0; --i) {
        Node& node = nodes[static_cast<size_t>(i)];
        for (int lane = 0; lane < 4; ++lane) {
            const int child = node.child[lane];
            if (child <= 0 || child >= topCount) continue;
            const Node& below = nodes[static_cast<size_t>(child)];
            qmBBox u = qmBBox::Empty();
            for (int k = 0; k < 4; ++k)
                if (below.child[k] != 0)
                    u.Union(qmBBox{qmVector(below.minX[k], below.minY[k], below.minZ[k]),
                                   qmVector(below.maxX[k], below.maxY[k], below.maxZ[k])});
            SetLane(node, lane, u, child);
        }
    }
}

}  // namespace

void qmWideBVH::LayOut(const ItemList& itemList, int slices, std::vector<int32_t>& order) {
    const int n = static_cast<int>(itemList.size());
    const qmBoxItem* items = itemList.data();
    nodes.clear();
    packets.clear();
    std::vector<uint32_t> keys;
    MortonOrder(items, n, keys, order);
    NodeList top;
    top.reserve(static_cast<size_t>(n / 6 + 8));
    const Span all{0, n};
    Builder builder{items, keys.data(), order.data(), &top, 0, nullptr, 0};
    if (n <= kLeafMax) {
        // One node with one leaf.
        top.emplace_back();
        for (int lane = 0; lane < 4; ++lane) SetLane(top[0], lane, qmBBox::Empty(), 0);
        SetLane(top[0], 0, builder.LeafBox(all), LeafCode(0, n));
        depth = 1;
    } else {
        if (slices <= 0) slices = n < 50000 ? 1 : qmSliceCount(8);
        // Subtrees below a sixteenth of the whole are laid out after the
        // top part for any number of slices, so that the node numbers do
        // not depend on it.
        std::vector<Deferred> deferred;
        builder.deferBelow = n / 16;
        builder.deferred = &deferred;
        qmBBox box;
        builder.Make(all, 1, box);
        const int topCount = static_cast<int>(top.size());
        const int deepestPart = LayOutDeferred(builder, deferred, slices, top);
        // The top part's depth and the deepest subtree's: a bound.
        depth = builder.depth + deepestPart;
        RefitTop(top, topCount);
    }
    nodes = std::move(top);
}

bool qmWideBVH::Build(ItemList& itemList, const std::function<qmPackedTriangle(int)>& record, int slices,
                      int maxDepth) {
    std::vector<int32_t> order;
    LayOut(itemList, slices, order);
    if (depth > std::min(maxDepth, kMaxDepth)) {
        decltype(nodes)().swap(nodes);
        depth = 0;
        return false;
    }
    // The leaves take their memory once the items are gone.
    ItemList().swap(itemList);
    Pack(order, record);
    return true;
}

void qmWideBVH::Pack(const std::vector<int32_t>& order, const std::function<qmPackedTriangle(int)>& record) {
    size_t leaves = 0;
    for (const Node& node : nodes)
        for (int child : node.child) leaves += child < 0;
    packets.reserve(leaves);
    for (Node& node : nodes) {
        for (int& child : node.child) {
            if (child >= 0) continue;
            const int code = -1 - child;
            const int first = code / kLeafMax, count = code % kLeafMax + 1;
            Packet p;
            for (int lane = 0; lane < 4; ++lane) {
                const int rank = order[static_cast<size_t>(first + std::min(lane, count - 1))];
                const qmPackedTriangle t = record(rank);
                p.ax[lane] = t.pa.x, p.ay[lane] = t.pa.y, p.az[lane] = t.pa.z;
                p.e1x[lane] = t.e1.x, p.e1y[lane] = t.e1.y, p.e1z[lane] = t.e1.z;
                p.e2x[lane] = t.e2.x, p.e2y[lane] = t.e2.y, p.e2z[lane] = t.e2.z;
                p.rank[lane] = rank;
            }
            child = -1 - static_cast<int>(packets.size());
            packets.push_back(p);
        }
    }
}

namespace {

// The one walk over the nodes. The nearest child of a node is walked into
// at once, the others wait on the stack, for the nearest hit in order of
// falling key (nearest on top) and for any hit in lane order. leaf(child,
// best) offers a leaf's hits to best; for AnyHit it says whether the leaf
// has one, which ends the walk. The stack never holds more than three
// entries per level below the root (Build keeps the depth within
// kMaxDepth).
template <bool AnyHit, bool kZero, class Leaf>
bool Walk(const Node* node, const Lanes& lanes, const qmRange& range, qmRankedHit& best, const Leaf& leaf) {
    int stackChild[qmWideBVH::kStackSize];
    float stackKey[AnyHit ? 1 : qmWideBVH::kStackSize];
    int top = 0;
    Entry entry{0, -kInf};
    auto push = [&](const Entry& e) {
        stackChild[top] = e.child;
        if constexpr (!AnyHit) stackKey[top] = e.key;
        ++top;
    };
    for (;;) {
        // A nearest-hit walk passes over what lies beyond the best hit
        // found since the entry was stacked.
        if (AnyHit || entry.key <= best.limit) {
            if (entry.child < 0) {
                if (leaf(entry.child, best)) return true;
            } else {
                const Node& n = node[entry.child];
                float key[4];
                int mask = Touch<kZero>(n, lanes, range.tmin, AnyHit ? range.tmax : best.limit, key);
                // The children to visit: for the nearest hit in order of
                // falling key, for any hit in lane order; all but the last
                // wait on the stack.
                Entry hits[4];
                int count = 0;
                while (mask) {
                    const int lane = __builtin_ctz(static_cast<unsigned>(mask));
                    mask &= mask - 1;
                    // An empty lane (child 0) is missed by every ray whose
                    // values are numbers; the others need not enter it
                    // either.
                    if (n.child[lane] == 0) continue;
                    const Entry e{n.child[lane], key[lane]};
                    int k = count++;
                    while (!AnyHit && k > 0 && hits[k - 1].key < e.key) {
                        hits[k] = hits[k - 1];
                        --k;
                    }
                    hits[k] = e;
                }
                if (count > 0) {
                    for (int k = 0; k + 1 < count; ++k) {
                        // Fetch the inner nodes a nearest-hit walk will
                        // read later while it reads the nearest.
                        if (!AnyHit && hits[k].child > 0) {
                            const char* at = reinterpret_cast<const char*>(&node[hits[k].child]);
                            __builtin_prefetch(at);
                            __builtin_prefetch(at + 64);
                        }
                        push(hits[k]);
                    }
                    entry = hits[count - 1];
                    continue;
                }
            }
        }
        if (top == 0) return false;
        --top;
        entry.child = stackChild[top];
        if constexpr (!AnyHit) entry.key = stackKey[top];
    }
}

template <bool AnyHit, class Leaf>
bool WalkLanes(const Node* node, const Lanes& lanes, const qmRange& range, qmRankedHit& best, const Leaf& leaf) {
    return lanes.zero ? Walk<AnyHit, true>(node, lanes, range, best, leaf)
                      : Walk<AnyHit, false>(node, lanes, range, best, leaf);
}

}  // namespace

bool qmWideBVH::Nearest(const qmRay& ray, const qmRange& range, float& tOut, int& rankOut) const {
    if (nodes.empty()) return false;
    const Lanes lanes(ray);
    if (!lanes.valid) return false;
    const Packet* packet = packets.data();
    auto leaf = [&](int child, qmRankedHit& best) {
        const Packet& p = packet[-1 - child];
        float tl[4];
        int mask = HitLanes(p, lanes, ray, best.ask, tl);
        while (mask) {
            const int lane = __builtin_ctz(static_cast<unsigned>(mask));
            mask &= mask - 1;
            best.Offer(tl[lane], p.rank[lane]);
        }
        return false;
    };
    qmRankedHit best(range);
    WalkLanes<false>(nodes.data(), lanes, range, best, leaf);
    if (!best.found) return false;
    tOut = best.t;
    rankOut = best.rank;
    return true;
}

bool qmWideBVH::Any(const qmRay& ray, const qmRange& range) const {
    if (nodes.empty()) return false;
    const Lanes lanes(ray);
    if (!lanes.valid) return false;
    const Packet* packet = packets.data();
    auto leaf = [&](int child, qmRankedHit&) {
        float tl[4];
        return HitLanes(packet[-1 - child], lanes, ray, range, tl) != 0;
    };
    qmRankedHit unused(range);
    return WalkLanes<true>(nodes.data(), lanes, range, unused, leaf);
}
