// qmWideBVH's walks: four boxes and four triangles at a time in SSE2 lanes,
// with the scalar routines' operations in their order.
#include "geometry/wide_bvh.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "geometry/triangle.h"

namespace {

using Node = qmWideBVH::Node;

const float kInf = std::numeric_limits<float>::infinity();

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

// A child still to visit and its box's entry less the slack.
struct Entry {
    int child;
    float key;
};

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

bool qmWideBVH::Every(const qmRay& ray, const qmRange& range, HitSink& sink) const {
    if (nodes.empty()) return false;
    const Lanes lanes(ray);
    if (!lanes.valid) return false;
    const Packet* packet = packets.data();
    auto leaf = [&](int child, qmRankedHit&) {
        const Packet& p = packet[-1 - child];
        float tl[4];
        int mask = HitLanes(p, lanes, ray, range, tl);
        while (mask) {
            const int lane = __builtin_ctz(static_cast<unsigned>(mask));
            mask &= mask - 1;
            if (sink.Take(tl[lane], p.rank[lane])) return true;
        }
        return false;
    };
    qmRankedHit unused(range);
    return WalkLanes<true>(nodes.data(), lanes, range, unused, leaf);
}
