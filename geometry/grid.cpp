// qmGrid's walk: cell by cell along the ray, each cell's surfaces tested
// by kind.
#include "geometry/grid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "geometry/box.h"
#include "geometry/box_lanes.h"
#include "geometry/sphere.h"
#include "geometry/sphere_lanes.h"
#include "geometry/triangle.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The walk's pieces are functions of their own for reading; the walk
// keeps them inline, where its state stays in registers.
#define QM_INLINE [[gnu::always_inline]] inline

namespace {

const float kInf = std::numeric_limits<float>::infinity();

// The next float above x (std::nextafter toward +infinity, without the
// library call in the walk's inner loop); +infinity and NaN stay.
inline float NextUp(float x) {
    if (!(x < kInf)) return x;
    if (x == 0.0f) return std::numeric_limits<float>::denorm_min();
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = x > 0.0f ? bits + 1 : bits - 1;
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}

}  // namespace

int qmGrid::CellCount(int x, int y, int z) const {
    const size_t c = CellIndex(x, y, z);
    uint32_t count = 0;
    for (const CellLists& k : lists)
        if (!k.start.empty()) count += k.start[c + 1] - k.start[c];
    return static_cast<int>(count);
}

const qmSurface* qmGrid::CellItem(int x, int y, int z, int i) const {
    const size_t c = CellIndex(x, y, z);
    std::vector<uint32_t> ids;
    for (const CellLists& k : lists)
        if (!k.start.empty())
            for (uint32_t j = k.start[c]; j < k.start[c + 1]; ++j) ids.push_back(k.ids[k.entries[j]]);
    std::sort(ids.begin(), ids.end());
    return surfaces[ids[static_cast<size_t>(i)]];
}

// What the tests of a cell share for one ray: the spheres' d . d, the box
// test's reciprocals, and the answers of the surfaces asked through the
// interface. Each of those is asked once per ray (as long as there is room
// for its answer) rather than once per cell: for the nearest hit over the
// whole range of the walk, its answer in a cell being that hit where it
// lies below the cell's end; for any hit over the range up to the end of
// the last cell that listed it, once the walk is done. Every surface
// reports its nearest hit in the range it is given, and a hit in a range
// also in every wider one, so the answers are those of asking in every
// cell.
struct qmGrid::RayData {
    RayData(const qmRay& r, const qmRange& range, bool blocks)
        : ray(r), slab(r), a(r.direction.Dot(r.direction)), tmin(range.tmin), tmax(range.tmax) {
        if (blocks) lanes = qmBoxLanes(slab);
        slabSigned = (slab.sign[0] == 1 || slab.sign[0] == -1) && (slab.sign[1] == 1 || slab.sign[1] == -1) &&
                     (slab.sign[2] == 1 || slab.sign[2] == -1);
    }
    const qmRay& ray;
    qmSlabRay slab;
    bool slabSigned;  // no direction component zero or not a number
    qmBoxLanes lanes;  // for the sphere blocks' boxes, where the grid has them
    float a;  // d . d
    float tmin, tmax;  // the caller's range
    struct Asked {
        uint32_t id;
        bool found;
        float t;  // the hit's; for any hit the end of the range to ask
        const qmSurface* surface;
    };
    static const int kAskedMax = 4;
    Asked asked[kAskedMax];
    int askedCount = 0;
    Asked* Find(uint32_t id) {
        for (int i = 0; i < askedCount; ++i)
            if (asked[i].id == id) return &asked[i];
        return nullptr;
    }
    Asked* Add(uint32_t id) {
        if (askedCount == kAskedMax) return nullptr;
        asked[askedCount] = Asked{id, false, 0.0f, nullptr};
        return &asked[askedCount++];
    }
};

namespace {

// The spheres are tested in runs: the discriminants of a whole run first,
// four spheres at a time, and the roots only of those that pass.
const int kBlock = 16;

}  // namespace

// The visits below offer every hit of one kind in cell c inside range to
// offer(t, index in the scene's array, surface hit); for Query::Any the
// first hit ends the visit instead (they return true), for Query::Pass the
// first that offer answers true to, every root of a sphere offered.

// The n (at most kBlock) spheres of entries i onwards; Wide only from
// code for processors with AVX, and only with copies.
template <qmGrid::Query Q, bool Wide, typename Offer>
QM_INLINE bool qmGrid::TestSpheres(uint32_t i, int n, const RayData& r, const qmRange& range, Offer&& offer) const {
    const CellLists& k = Lists(qmPackedKind::Sphere);
    const qmRay& ray = r.ray;
    const uint32_t* at = &k.entries[i];
    float gx[kBlock], gy[kBlock], gz[kBlock], gr[kBlock], B[kBlock], D[kBlock];
    const float *cx = gx, *cy = gy, *cz = gz, *rr = gr;
    if (!sphereCopies.cx.empty()) {
        cx = &sphereCopies.cx[i];
        cy = &sphereCopies.cy[i];
        cz = &sphereCopies.cz[i];
        rr = &sphereCopies.rr[i];
    } else {
        for (int j = 0; j < n; ++j) {
            const qmPackedSphere& s = sphereRecords[at[j]];
            gx[j] = s.center.x;
            gy[j] = s.center.y;
            gz[j] = s.center.z;
            gr[j] = s.rr;
        }
        for (int j = n; j < ((n + 3) & ~3); ++j) gx[j] = gy[j] = gz[j] = gr[j] = 0.0f;
    }
    uint32_t passed;
#if defined(QM_AVX_LANES)
    if constexpr (Wide)
        passed = qmSphereDiscriminants8(cx, cy, cz, rr, n, ray.origin, ray.direction, r.a, B, D);
    else
#endif
        passed = qmSphereDiscriminants(cx, cy, cz, rr, n, ray.origin, ray.direction, r.a, B, D);
    for (; passed != 0; passed &= passed - 1) {
        const int j = __builtin_ctz(passed);
        if constexpr (Q == Query::Pass) {
            float t[2];
            const int roots = SphereRoots(B[j], D[j], r.a, range, t);
            const uint32_t id = k.ids[at[j]];
            for (int root = 0; root < roots; ++root)
                if (offer(t[root], id, surfaces[id])) return true;
            continue;
        }
        float t;
        if (SphereRoot(B[j], D[j], r.a, range, t)) {
            if (Q == Query::Any) return true;
            const uint32_t id = k.ids[at[j]];
            offer(t, id, surfaces[id]);
        }
    }
    return false;
}

// A cell's spheres: in runs of kBlock entries, or block by block where the
// cell has blocks, the spheres of a block tested only if the ray touches
// its box in the range.
template <qmGrid::Query Q, typename Offer>
QM_INLINE bool qmGrid::VisitSpheres(size_t c, const RayData& r, const qmRange& range, Offer&& offer) const {
    const CellLists& k = Lists(qmPackedKind::Sphere);
    const uint32_t start = k.start[c], end = k.start[c + 1];
    const SphereBlocks& blocks = sphereBlocks;
    if (blocks.first.empty() || blocks.first[c] == blocks.first[c + 1]) {
        for (uint32_t i = start; i < end; i += kBlock) {
            const int n = static_cast<int>(end - i < static_cast<uint32_t>(kBlock) ? end - i : kBlock);
            if (TestSpheres<Q, false>(i, n, r, range, offer)) return true;
        }
        return false;
    }
    // Spheres cannot be hit along a direction that is not a number.
    if (!r.lanes.valid) return false;
#if defined(QM_AVX_LANES)
    if (wide) return VisitBlocksWide<Q>(c, r, range, offer);
#endif
    return VisitBlocks<Q, false>(c, r, range, offer);
}

// The blocks of cell c, four at a time or eight (Wide).
template <qmGrid::Query Q, bool Wide, typename Offer>
QM_INLINE bool qmGrid::VisitBlocks(size_t c, const RayData& r, const qmRange& range, Offer&& offer) const {
    const CellLists& k = Lists(qmPackedKind::Sphere);
    const uint32_t start = k.start[c], end = k.start[c + 1];
    const SphereBlocks& blocks = sphereBlocks;
    const uint32_t first = blocks.first[c], last = blocks.first[c + 1];
    const uint32_t lanes = Wide ? 8 : 4;
    for (uint32_t b = first; b < last; b += lanes) {
        const float* const lo[3] = {&blocks.lo[0][b], &blocks.lo[1][b], &blocks.lo[2][b]};
        const float* const hi[3] = {&blocks.hi[0][b], &blocks.hi[1][b], &blocks.hi[2][b]};
        int mask;
#if defined(QM_AVX_LANES)
        if constexpr (Wide)
            mask = r.lanes.zero ? r.lanes.Touch8<true>(lo, hi, range.tmin, range.tmax)
                                : r.lanes.Touch8<false>(lo, hi, range.tmin, range.tmax);
        else
#endif
            mask = r.lanes.zero ? r.lanes.Touch<true>(lo, hi, range.tmin, range.tmax)
                                : r.lanes.Touch<false>(lo, hi, range.tmin, range.tmax);
        if (last - b < lanes) mask &= (1 << (last - b)) - 1;
        while (mask != 0) {
            const uint32_t lane = static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(mask)));
            mask &= mask - 1;
            const uint32_t i = start + (b - first + lane) * kBlockSpheres;
            const int n = static_cast<int>(end - i < kBlockSpheres ? end - i : kBlockSpheres);
            if (TestSpheres<Q, Wide>(i, n, r, range, offer)) return true;
        }
    }
    return false;
}

#if defined(QM_AVX_LANES)
// The blocks eight at a time, in code for processors with AVX.
template <qmGrid::Query Q, typename Offer>
[[gnu::target("avx")]] bool qmGrid::VisitBlocksWide(size_t c, const RayData& r, const qmRange& range,
                                                    Offer&& offer) const {
    return VisitBlocks<Q, true>(c, r, range, offer);
}
#endif

// Boxes or triangles: from the copies in entry order (Copied) or through
// the entries' indices into the records; intersect(record, t) is the
// kind's test.
template <qmGrid::Query Q, bool Copied, typename Record, typename Test, typename Offer>
QM_INLINE bool qmGrid::VisitRecords(size_t c, const CellLists& k, const Record* from, Test&& intersect,
                                    Offer&& offer) const {
    for (uint32_t i = k.start[c], end = k.start[c + 1]; i < end; ++i) {
        float t;
        if (intersect(from[Copied ? i : k.entries[i]], t)) {
            if (Q == Query::Any) return true;
            const uint32_t id = k.ids[k.entries[i]];
            if constexpr (Q == Query::Pass) {
                if (offer(t, id, surfaces[id])) return true;
            } else {
                offer(t, id, surfaces[id]);
            }
        }
    }
    return false;
}

// The surfaces asked through the interface, once per ray where RayData has
// room for their answers (see there); for Query::Pass each answers over
// the whole range, offer.Ask adding its crossings.
template <qmGrid::Query Q, typename Offer>
bool qmGrid::VisitOthers(size_t c, RayData& r, const qmRange& range, Offer&& offer) const {
    const CellLists& k = Lists(qmPackedKind::Other);
    for (uint32_t i = k.start[c], end = k.start[c + 1]; i < end; ++i) {
        const uint32_t id = k.ids[k.entries[i]];
        RayData::Asked* asked = r.Find(id);
        if constexpr (Q == Query::Pass) {
            // Without room to note it, a surface is asked again in a later
            // cell: the same crossings, which the list takes once.
            if (asked) continue;
            r.Add(id);
            if (offer.Ask(id, *surfaces[id], r.ray, range)) return true;
        } else if constexpr (Q == Query::Any) {
            if (asked || (asked = r.Add(id)) != nullptr) {
                asked->t = range.tmax;  // the cells' ends only grow
                continue;
            }
            if (surfaces[id]->Occluded(r.ray, range)) return true;
        } else {
            if (!asked && (asked = r.Add(id)) != nullptr) {
                qmRange whole = {r.tmin, r.tmax};
                qmHit h;
                asked->found = surfaces[id]->Intersect(r.ray, whole, h);
                asked->t = h.t;
                asked->surface = h.surface;
            }
            if (asked) {
                if (asked->found && asked->t < range.tmax) offer(asked->t, id, asked->surface);
                continue;
            }
            qmRange cell = range;
            qmHit h;
            if (surfaces[id]->Intersect(r.ray, cell, h)) offer(h.t, id, h.surface);
        }
    }
    return false;
}

template <qmGrid::Query Q, typename Offer>
bool qmGrid::VisitCell(size_t c, RayData& r, const qmRange& range, Offer&& offer) const {
    if (!Lists(qmPackedKind::Sphere).start.empty() && VisitSpheres<Q>(c, r, range, offer)) return true;
    if (const CellLists& k = Lists(qmPackedKind::Box); !k.start.empty()) {
        auto box = [&](const qmPackedBox& b, float& t) { return IntersectBox(b, r.slab, range, t); };
        auto signedBox = [&](const qmPackedBox& b, float& t) { return IntersectBox<true>(b, r.slab, range, t); };
        if (boxCopies.empty() ? VisitRecords<Q, false>(c, k, boxRecords.data(), box, offer)
            : r.slabSigned    ? VisitRecords<Q, true>(c, k, boxCopies.data(), signedBox, offer)
                              : VisitRecords<Q, true>(c, k, boxCopies.data(), box, offer))
            return true;
    }
    if (const CellLists& k = Lists(qmPackedKind::Triangle); !k.start.empty()) {
        auto triangle = [&](const qmPackedTriangle& p, float& t) { return IntersectTriangle(p, r.ray, range, t); };
        if (triangleCopies.empty() ? VisitRecords<Q, false>(c, k, triangleRecords.data(), triangle, offer)
                                   : VisitRecords<Q, true>(c, k, triangleCopies.data(), triangle, offer))
            return true;
    }
    return !Lists(qmPackedKind::Other).start.empty() && VisitOthers<Q>(c, r, range, offer);
}

// Every surface of the cell reports its own nearest hit in the cell's range
// (a surface that hits in a narrowed range reports the same hit in the
// whole one), and the nearest wins, the earlier in the cell at equal t:
// what asking them in cell order, each time lowering tmax to the last hit,
// gives.
bool qmGrid::CellNearest(size_t c, RayData& r, qmRange& range, qmHit& hit) const {
    bool found = false;
    float bestT = 0.0f;
    uint32_t bestId = 0;
    const qmSurface* bestSurface = nullptr;
    VisitCell<Query::Nearest>(c, r, range, [&](float t, uint32_t id, const qmSurface* surface) {
        if (!found || t < bestT || (t == bestT && id < bestId)) {
            found = true;
            bestT = t;
            bestId = id;
            bestSurface = surface;
        }
    });
    if (!found) return false;
    hit.t = bestT;
    hit.surface = bestSurface;
    range.tmax = bestT;
    return true;
}

bool qmGrid::CellAny(size_t c, RayData& r, const qmRange& range) const {
    return VisitCell<Query::Any>(c, r, range, [](float, uint32_t, const qmSurface*) {});
}

// A Pass query's state: the caller's test and list, and the answer so far.
struct qmGrid::Passing {
    qmPassTest passes;
    qmCrossings& out;
    qmPassage answer = qmPassage::Open;
};

namespace {

// Adds a cell's crossings ranked by scene place, the nearest-hit walk's
// rule at equal t; true once the answer is known to be Blocked or Full.
template <typename Passing>
struct PassOffer {
    Passing& p;
    bool operator()(float t, uint32_t id, const qmSurface* primitive) const {
        if (!p.passes(*primitive)) p.answer = qmPassage::Blocked;
        else if (!p.out.Add(t, qmCrossings::Rank(id), primitive)) p.answer = qmPassage::Full;
        return p.answer != qmPassage::Open;
    }
    bool Ask(uint32_t id, const qmSurface& surface, const qmRay& ray, const qmRange& range) const {
        const int from = p.out.Count();
        p.answer = surface.Pass(ray, range, p.passes, p.out);
        p.out.RankUnder(from, id);
        return p.answer != qmPassage::Open;
    }
};

}  // namespace

// Every surface of the cell asked over the caller's whole range: a
// crossing beyond the cell is the same crossing wherever it is found.
bool qmGrid::CellPass(size_t c, RayData& r, Passing& passing) const {
    return VisitCell<Query::Pass>(c, r, qmRange{r.tmin, r.tmax}, PassOffer<Passing>{passing});
}

// The walk's place in the lattice: the cell on each axis, the parameter of
// each axis's next crossing, how far apart the crossings are, and the
// index's step and the value at which it leaves the lattice.
struct qmGrid::Cursor {
    float delta[4], next[4];  // three axes and a lane the walk does not read
    int index[4], step[4], stop[4];
};

// Where the walk starts: the cell of the point at tmin, clamped onto the
// lattice. False when the ray misses the box. A zero direction component
// never crosses that axis's planes.
#if defined(__SSE2__)

namespace {

// Lane k of x where mask is set, else of y.
inline __m128 Select(__m128 mask, __m128 x, __m128 y) { return _mm_or_ps(_mm_and_ps(mask, x), _mm_andnot_ps(mask, y)); }
inline __m128i Select(__m128 mask, __m128i x, __m128i y) {
    const __m128i m = _mm_castps_si128(mask);
    return _mm_or_si128(_mm_and_si128(m, x), _mm_andnot_si128(m, y));
}

}  // namespace

// The three axes in SSE2 lanes, each with the operations of the scalar
// steps below in their order (the fourth lane a unit axis no one reads).
QM_INLINE bool qmGrid::Enter(const qmRay& ray, float tmin, Cursor& at) const {
    const __m128 o = _mm_setr_ps(ray.origin.x, ray.origin.y, ray.origin.z, 0.0f);
    const __m128 d = _mm_setr_ps(ray.direction.x, ray.direction.y, ray.direction.z, 1.0f);
    const __m128 lo = _mm_setr_ps(box.min.x, box.min.y, box.min.z, 0.0f);
    const __m128 hi = _mm_setr_ps(box.max.x, box.max.y, box.max.z, 1.0f);
    const __m128 zero = _mm_setzero_ps(), inf = _mm_set1_ps(kInf);
    const __m128 up = _mm_cmpgt_ps(d, zero), down = _mm_cmplt_ps(d, zero);
    const __m128 level = _mm_and_ps(_mm_cmpeq_ps(d, zero), _mm_and_ps(_mm_cmple_ps(lo, o), _mm_cmple_ps(o, hi)));
    // A zero component outside the slab, or one that is not a number.
    if (_mm_movemask_ps(_mm_or_ps(_mm_or_ps(up, down), level)) != 0xf) return false;
    const __m128 toLo = _mm_div_ps(_mm_sub_ps(lo, o), d), toHi = _mm_div_ps(_mm_sub_ps(hi, o), d);
    const __m128 near = Select(up, toLo, Select(down, toHi, _mm_sub_ps(zero, inf)));
    const __m128 far = Select(up, toHi, Select(down, toLo, inf));
    float nears[4], fars[4];
    _mm_storeu_ps(nears, near);
    _mm_storeu_ps(fars, far);
    float entry = nears[0], exit = fars[0];
    for (int a = 1; a < 3; ++a) {
        if (nears[a] > entry) entry = nears[a];
        if (fars[a] < exit) exit = fars[a];
    }
    if (entry > exit || std::isnan(entry) || std::isnan(exit)) return false;

    const __m128i counts = _mm_setr_epi32(nx, ny, nz, 1), one = _mm_set1_epi32(1);
    const __m128 n = _mm_cvtepi32_ps(counts);
    const __m128 delta = _mm_div_ps(_mm_sub_ps(far, near), n);
    const __m128 p = _mm_add_ps(o, _mm_mul_ps(_mm_set1_ps(tmin), d));
    const __m128 cell = _mm_div_ps(_mm_mul_ps(_mm_sub_ps(p, lo), n), _mm_sub_ps(hi, lo));
    const __m128i last = _mm_sub_epi32(counts, one);
    const __m128 below = _mm_or_ps(_mm_cmplt_ps(cell, zero), _mm_cmpunord_ps(cell, cell));
    const __m128i index = Select(below, _mm_setzero_si128(),
                                 Select(_mm_cmpgt_ps(cell, _mm_cvtepi32_ps(last)), last, _mm_cvttps_epi32(cell)));
    const __m128i minusOne = _mm_set1_epi32(-1);
    const __m128i step = Select(up, one, Select(down, minusOne, _mm_setzero_si128()));
    const __m128i stop = Select(up, counts, minusOne);
    const __m128i crossings = Select(up, _mm_add_epi32(index, one), _mm_sub_epi32(counts, index));
    __m128 next = _mm_add_ps(near, _mm_mul_ps(_mm_cvtepi32_ps(crossings), delta));
    next = Select(_mm_or_ps(up, down), next, inf);
    // Crossings that overflowed into undefined values never come.
    next = Select(_mm_cmpunord_ps(next, next), inf, next);
    _mm_storeu_ps(at.delta, delta);
    _mm_storeu_ps(at.next, next);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at.index), index);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at.step), step);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at.stop), stop);
    return true;
}

#else

QM_INLINE bool qmGrid::Enter(const qmRay& ray, float tmin, Cursor& at) const {
    const int counts[3] = {nx, ny, nz};
    float near[3], far[3];
    for (int a = 0; a < 3; ++a) {
        const float o = qmCoord(ray.origin, a), d = qmCoord(ray.direction, a);
        const float lo = qmCoord(box.min, a), hi = qmCoord(box.max, a);
        if (d > 0.0f) {
            near[a] = (lo - o) / d;
            far[a] = (hi - o) / d;
        } else if (d < 0.0f) {
            near[a] = (hi - o) / d;
            far[a] = (lo - o) / d;
        } else if (d == 0.0f && lo <= o && o <= hi) {
            near[a] = -kInf;
            far[a] = kInf;
        } else {
            return false;
        }
    }
    float entry = near[0], exit = far[0];
    for (int a = 1; a < 3; ++a) {
        if (near[a] > entry) entry = near[a];
        if (far[a] < exit) exit = far[a];
    }
    if (entry > exit || std::isnan(entry) || std::isnan(exit)) return false;

    for (int a = 0; a < 3; ++a) {
        const float o = qmCoord(ray.origin, a), d = qmCoord(ray.direction, a);
        const float lo = qmCoord(box.min, a), hi = qmCoord(box.max, a);
        const int n = counts[a];
        at.delta[a] = (far[a] - near[a]) / static_cast<float>(n);
        float p = o + tmin * d;
        float cell = (p - lo) * static_cast<float>(n) / (hi - lo);
        if (cell < 0.0f || std::isnan(cell)) at.index[a] = 0;
        else if (cell > static_cast<float>(n - 1)) at.index[a] = n - 1;
        else at.index[a] = static_cast<int>(cell);
        at.step[a] = d > 0.0f ? 1 : (d < 0.0f ? -1 : 0);
        at.stop[a] = d > 0.0f ? n : -1;
        if (d > 0.0f) at.next[a] = near[a] + static_cast<float>(at.index[a] + 1) * at.delta[a];
        else if (d < 0.0f) at.next[a] = near[a] + static_cast<float>(n - at.index[a]) * at.delta[a];
        else at.next[a] = kInf;
        // Crossings that overflowed into undefined values never come.
        if (std::isnan(at.next[a])) at.next[a] = kInf;
    }
    return true;
}

#endif

// Every cell searches from the caller's lower bound up to and including
// its far crossing. A hit computed exactly on a crossing, or one that
// rounding puts just before the entry of the only cell listing its
// surface, would otherwise belong to no cell. Cells still go near to far
// and the first with a hit ends the walk, so every hit that lies inside
// its cell is found. The range's tmin is the caller's throughout; only
// tmax moves.
template <qmGrid::Query Q>
bool qmGrid::Walk(const qmRay& ray, qmRange& range, qmHit& hit, Passing* passing) const {
    Cursor at;
    if (!Enter(ray, range.tmin, at)) return false;
    const float callerTmax = range.tmax;
    RayData data(ray, range, !sphereBlocks.first.empty());
    // The cell's index moves by stride[a] with each crossing of axis a.
    const ptrdiff_t row = nx, layer = static_cast<ptrdiff_t>(nx) * ny;
    const ptrdiff_t stride[3] = {at.step[0], at.step[1] * row, at.step[2] * layer};
    size_t c = CellIndex(at.index[0], at.index[1], at.index[2]);
    // Hits are accepted below the range's tmax: in each cell up to and
    // including its far crossing.
    auto cellEnd = [callerTmax](float crossing) {
        const float upTo = NextUp(crossing);
        return upTo < callerTmax ? upTo : callerTmax;
    };
    for (;;) {
        const int a = (at.next[0] < at.next[1] && at.next[0] < at.next[2]) ? 0 : (at.next[1] < at.next[2] ? 1 : 2);
        const float crossing = at.next[a];
        if (occupied[c / 64] >> (c % 64) & 1) {
            // A Pass query asks every cell over the caller's whole range.
            if constexpr (Q == Query::Pass) {
                if (CellPass(c, data, *passing)) return true;
            } else {
                range.tmax = cellEnd(crossing);
                if constexpr (Q == Query::Any) {
                    if (CellAny(c, data, range)) return true;
                } else if (CellNearest(c, data, range, hit)) {
                    return true;
                }
            }
        }

        // Later cells start beyond the caller's tmax, or there are none:
        // nothing further can be accepted. A nearest-hit query leaves the
        // range as the last cell's.
        at.index[a] += at.step[a];
        if (!(crossing <= callerTmax) || at.index[a] == at.stop[a]) {
            if (Q == Query::Nearest) range.tmax = cellEnd(crossing);
            break;
        }
        at.next[a] = crossing + at.delta[a];
        if (std::isnan(at.next[a])) at.next[a] = kInf;
        c = static_cast<size_t>(static_cast<ptrdiff_t>(c) + stride[a]);
    }
    if constexpr (Q == Query::Any) {
        for (int i = 0; i < data.askedCount; ++i) {
            const RayData::Asked& asked = data.asked[i];
            if (surfaces[asked.id]->Occluded(ray, qmRange{data.tmin, asked.t})) return true;
        }
    }
    return false;
}

// The three questions keep the walk and its cells' tests in one body
// (flatten): a ray visits few cells, and a call per cell cost as much as
// a cell's tests in small scenes.
[[gnu::flatten]] bool qmGrid::Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const {
    return Walk<Query::Nearest>(ray, range, hit);
}

[[gnu::flatten]] bool qmGrid::Occluded(const qmRay& ray, const qmRange& range) const {
    qmRange r = range;
    qmHit h;
    return Walk<Query::Any>(ray, r, h);
}

[[gnu::flatten]] qmPassage qmGrid::Pass(const qmRay& ray, const qmRange& range, qmPassTest passes,
                                        qmCrossings& out) const {
    Passing passing{passes, out};
    qmRange r = range;
    qmHit h;
    Walk<Query::Pass>(ray, r, h, &passing);
    return passing.answer;
}
