#include "geometry/grid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/progress.h"
#include "geometry/box.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"

namespace {

float Component(const qmVector& v, int a) { return a == 0 ? v.x : (a == 1 ? v.y : v.z); }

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

// The cells [lo, hi) that a box covers on one axis of n cells spanning
// extent e from umin. A box that is flat after rounding still gets the one
// cell it lies in; indices never leave the lattice.
bool Span(float bmin, float bmax, float umin, float e, int n, int& lo, int& hi) {
    if (!(e > 0.0f) || !std::isfinite(e)) {  // such an axis has one cell
        lo = 0;
        hi = n;
        return true;
    }
    float rmin = bmin - umin;
    float rmax = bmax - umin;
    float fl = std::floor(static_cast<float>(n) * rmin / e);
    const float top = static_cast<float>(n) * rmax / e;
    float fh = std::ceil(top);
    // A box that ends exactly on a cell plane is listed beyond it too: a
    // ray running in that plane (no component across it) is walked in the
    // cells beyond, as the walk's index rule puts a point on a plane there,
    // and can still hit the box's face. The walk computes a point's index
    // with the same operations, so "exactly" agrees with it bit for bit.
    if (fh == top) fh += 1.0f;
    if (!(fh > fl)) {
        if (!(rmin <= rmax && fh == fl)) return false;  // inverted or undefined
        fh = fl + 1.0f;
    }
    const float last = static_cast<float>(n - 1);
    lo = fl < 0.0f ? 0 : (fl > last ? n - 1 : static_cast<int>(fl));
    hi = fh > static_cast<float>(n) ? n : (fh < 1.0f ? 1 : static_cast<int>(fh));
    if (hi <= lo) hi = lo + 1;
    return true;
}

// The cells [lo, hi) a box covers on each axis of the lattice of dims
// cells spanning e from umin; false when Span fails on any axis.
bool Cover(const qmBBox& b, const float umin[3], const float e[3], const int dims[3], int lo[3], int hi[3]) {
    static const float qmVector::*const kAxes[3] = {&qmVector::x, &qmVector::y, &qmVector::z};
    for (int a = 0; a < 3; ++a)
        if (!Span(b.min.*kAxes[a], b.max.*kAxes[a], umin[a], e[a], dims[a], lo[a], hi[a])) return false;
    return true;
}

// The cube-root rule: a cell of about the scene box's volume per surface.
// Extents that are zero, not finite or not a number get no share of the
// volume (and one cell).
float CellEdge(const float e[3], int n) {
    const double third = 1.0f / 3.0f;
    float volume = e[0] * e[1] * e[2] / static_cast<float>(n);
    float s = static_cast<float>(std::pow(static_cast<double>(volume), third));
    if (s > 0.0f && std::isfinite(s)) return s;
    double product = 1.0;
    int axes = 0;
    for (int a = 0; a < 3; ++a) {
        if (e[a] > 0.0f && std::isfinite(e[a])) {
            product *= e[a];
            ++axes;
        }
    }
    if (axes == 0) return 1.0f;
    s = static_cast<float>(std::pow(product / n, 1.0 / axes));
    return s > 0.0f && std::isfinite(s) ? s : 1.0f;
}

// Cells on one axis: the edge's count, at least 1, at most cap + 1 and what
// an int holds; one for an extent that is not a positive finite number.
int AxisCells(float e, float s, long long cap) {
    if (!(e > 0.0f) || !std::isfinite(e)) return 1;
    float q = std::ceil(e / s);
    if (!(q >= 1.0f)) return 1;
    const long long limit = std::min<long long>(cap, INT_MAX - 1);  // also what an int holds
    if (q > static_cast<float>(limit)) return static_cast<int>(limit + 1);
    return static_cast<int>(q);
}

}  // namespace

std::unique_ptr<qmGrid> qmGrid::Build(const qmSurface* const* surfaces, int n) {
    if (n <= 0) return nullptr;

    // GetBounds gives the same box every time; one call per surface.
    std::vector<qmBBox> bounds(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) bounds[static_cast<size_t>(i)] = surfaces[i]->GetBounds();
    // Starting from the first box rather than an empty one keeps a first
    // corner component that is not a number, as the grid always has.
    qmBBox u = bounds[0];
    for (int i = 1; i < n; ++i) u.Union(bounds[static_cast<size_t>(i)]);
    const float umin[3] = {u.min.x, u.min.y, u.min.z};
    const float e[3] = {u.max.x - u.min.x, u.max.y - u.min.y, u.max.z - u.min.z};

    // Memory stays proportional to the surfaces: only a scene whose
    // lattice would need more cells or cell entries than this (tens of MB
    // beyond the surfaces' own share) gets coarser cells; every other scene
    // keeps the cube-root lattice, and with it its cell planes.
    const long long cellLimit = 4LL * n + (1LL << 22);
    const long long entryLimit = std::min<long long>(16LL * n + (1LL << 24), 0xffffffffLL);
    // A ray may walk every cell along an axis, so no axis gets more cells
    // than a few per surface: a long thin scene (one box 1e38 tall) would
    // otherwise cost millions of empty cells per ray along it.
    const int axisLimit = static_cast<int>(std::min<long long>(4LL * n + 64, INT_MAX - 1));
    float s = CellEdge(e, n);
    int dims[3];
    for (;;) {
        long long cells = 1;
        for (int a = 0; a < 3; ++a) {
            dims[a] = std::min(AxisCells(e[a], s, cellLimit), axisLimit);
            // Checked before multiplying: three axes near the limit would
            // overflow the product.
            if (cells > cellLimit / dims[a]) {
                cells = cellLimit + 1;
                break;
            }
            cells *= dims[a];
            if (cells > cellLimit) break;
        }
        double excess = 0.0;
        if (cells > cellLimit) {
            excess = static_cast<double>(cells) / static_cast<double>(cellLimit);
        } else {
            long long entries = 0;
            for (int i = 0; i < n && entries <= entryLimit; ++i) {
                int lo[3], hi[3];
                if (Cover(bounds[static_cast<size_t>(i)], umin, e, dims, lo, hi))
                    entries += static_cast<long long>(hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
            }
            if (entries <= entryLimit) break;
            excess = static_cast<double>(entries) / static_cast<double>(entryLimit);
        }
        double factor = std::cbrt(excess);
        if (!(factor > 1.125)) factor = 1.125;
        s = static_cast<float>(s * factor);
        if (!std::isfinite(s)) s = std::numeric_limits<float>::max();
    }

    std::unique_ptr<qmGrid> grid(new qmGrid());
    grid->nx = dims[0];
    grid->ny = dims[1];
    grid->nz = dims[2];
    grid->box = u;
    const size_t cellCount = static_cast<size_t>(dims[0]) * dims[1] * dims[2];

    // Count the entries of every cell, then fill the lists in scene order.
    // The first pass also counts the entries of each kind, so that the
    // kinds' lists are made at their size and never grow.
    std::vector<uint32_t>& offsets = grid->offsets;
    offsets.assign(cellCount + 1, 0);
    size_t kindEntries[4] = {0, 0, 0, 0};
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<uint32_t> cursor;
        qmProgress progress(n);
        if (pass == 1) {
            uint32_t sum = 0;
            for (size_t c = 0; c < cellCount; ++c) {
                uint32_t k = offsets[c];
                offsets[c] = sum;
                sum += k;
            }
            offsets[cellCount] = sum;
            grid->items.resize(sum);
            cursor.assign(offsets.begin(), offsets.end() - 1);
        }
        for (int i = 0; i < n; ++i) {
            int lo[3], hi[3];
            if (Cover(bounds[static_cast<size_t>(i)], umin, e, dims, lo, hi)) {
                if (pass == 0)
                    kindEntries[surfaces[i]->Packed().index()] +=
                        static_cast<size_t>(hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
                for (int z = lo[2]; z < hi[2]; ++z) {
                    for (int y = lo[1]; y < hi[1]; ++y) {
                        for (int x = lo[0]; x < hi[0]; ++x) {
                            size_t c = grid->CellIndex(x, y, z);
                            if (pass == 0) ++offsets[c];
                            else grid->items[cursor[c]++] = surfaces[i];
                        }
                    }
                }
            }
            if (pass == 1) progress.Advance(+1);
        }
    }
    grid->SortOutPrimitives(kindEntries);
    return grid;
}

void qmGrid::SortOutPrimitives(const size_t kindEntries[4]) {
    const size_t cellCount = offsets.size() - 1;
    // Indexed as qmPacked's alternatives.
    others.reserve(kindEntries[0]);
    for (std::vector<float>* v : {&spheres.cx, &spheres.cy, &spheres.cz, &spheres.rr}) v->reserve(kindEntries[1]);
    spheres.at.reserve(kindEntries[1]);
    boxes.reserve(kindEntries[2]);
    triangles.reserve(kindEntries[3]);
    spheres.start.assign(cellCount + 1, 0);
    boxStart.assign(cellCount + 1, 0);
    triangleStart.assign(cellCount + 1, 0);
    otherStart.assign(cellCount + 1, 0);
    for (size_t c = 0; c < cellCount; ++c) {
        spheres.start[c] = static_cast<uint32_t>(spheres.at.size());
        boxStart[c] = static_cast<uint32_t>(boxes.size());
        triangleStart[c] = static_cast<uint32_t>(triangles.size());
        otherStart[c] = static_cast<uint32_t>(others.size());
        for (uint32_t k = offsets[c]; k < offsets[c + 1]; ++k) {
            const qmSurface* s = items[k];
            const uint32_t at = k - offsets[c];
            const qmPacked packed = s->Packed();
            if (const qmPackedSphere* sphere = std::get_if<qmPackedSphere>(&packed)) {
                spheres.cx.push_back(sphere->center.x);
                spheres.cy.push_back(sphere->center.y);
                spheres.cz.push_back(sphere->center.z);
                spheres.rr.push_back(sphere->rr);
                spheres.at.push_back(at);
            } else if (const qmPackedBox* box = std::get_if<qmPackedBox>(&packed)) {
                boxes.push_back(BoxEntry{*box, at});
            } else if (const qmPackedTriangle* t = std::get_if<qmPackedTriangle>(&packed)) {
                triangles.push_back(TriangleEntry{*t, at});
            } else {
                others.push_back(OtherEntry{s, at});
            }
        }
    }
    spheres.start[cellCount] = static_cast<uint32_t>(spheres.at.size());
    boxStart[cellCount] = static_cast<uint32_t>(boxes.size());
    triangleStart[cellCount] = static_cast<uint32_t>(triangles.size());
    otherStart[cellCount] = static_cast<uint32_t>(others.size());
}

size_t qmGrid::CellIndex(int x, int y, int z) const {
    return (static_cast<size_t>(z) * static_cast<size_t>(ny) + static_cast<size_t>(y)) * static_cast<size_t>(nx) +
           static_cast<size_t>(x);
}

int qmGrid::CellCount(int x, int y, int z) const {
    size_t c = CellIndex(x, y, z);
    return static_cast<int>(offsets[c + 1] - offsets[c]);
}

const qmSurface* qmGrid::CellItem(int x, int y, int z, int i) const {
    return items[offsets[CellIndex(x, y, z)] + static_cast<size_t>(i)];
}

// What the primitive tests of a cell share for one ray: the spheres' d . d
// and the box test's reciprocals.
struct qmGrid::RayData {
    explicit RayData(const qmRay& r) : ray(r), slab(r), a(r.direction.Dot(r.direction)) {}
    const qmRay& ray;
    qmSlabRay slab;
    float a;  // d . d
};

namespace {

// The spheres are tested in blocks: the discriminants of a whole block
// first, in a loop the compiler can run on several spheres at once, and
// the roots only in a block where one passes.
const int kBlock = 16;

// The discriminants of n spheres by the sphere's own steps; whether any
// passes.
inline bool Discriminants(const float* cx, const float* cy, const float* cz, const float* rr, int n,
                          const qmVector& o, const qmVector& d, float a, float* D) {
    int passed = 0;
    for (int i = 0; i < n; ++i) {
        const float lx = o.x - cx[i], ly = o.y - cy[i], lz = o.z - cz[i];
        D[i] = SphereDiscriminant(lx, ly, lz, SphereB(lx, ly, lz, d), a, rr[i]);
        passed |= SphereDiscriminantPasses(D[i]);
    }
    return passed != 0;
}

}  // namespace

// Offers every hit of cell c inside range to offer(t, position in the cell,
// surface hit); with AnyHit the first hit ends the visit instead.
template <bool AnyHit, typename Offer>
bool qmGrid::VisitCell(size_t c, const RayData& r, const qmRange& range, Offer&& offer) const {
    const qmRay& ray = r.ray;
    const uint32_t base = offsets[c];
    for (uint32_t i = spheres.start[c], end = spheres.start[c + 1]; i < end; i += kBlock) {
        const int n = static_cast<int>(end - i < static_cast<uint32_t>(kBlock) ? end - i : kBlock);
        float D[kBlock];
        if (!Discriminants(&spheres.cx[i], &spheres.cy[i], &spheres.cz[i], &spheres.rr[i], n, ray.origin,
                           ray.direction, r.a, D))
            continue;
        for (int j = 0; j < n; ++j) {
            if (!SphereDiscriminantPasses(D[j])) continue;
            const uint32_t k = i + static_cast<uint32_t>(j);
            const float lx = ray.origin.x - spheres.cx[k], ly = ray.origin.y - spheres.cy[k],
                        lz = ray.origin.z - spheres.cz[k];
            float t;
            if (SphereRoot(SphereB(lx, ly, lz, ray.direction), D[j], r.a, range, t)) {
                if (AnyHit) return true;
                offer(t, spheres.at[k], items[base + spheres.at[k]]);
            }
        }
    }
    for (uint32_t i = boxStart[c], end = boxStart[c + 1]; i < end; ++i) {
        const BoxEntry& e = boxes[i];
        float t;
        if (IntersectBox(e.record, r.slab, range, t)) {
            if (AnyHit) return true;
            offer(t, e.at, items[base + e.at]);
        }
    }
    for (uint32_t i = triangleStart[c], end = triangleStart[c + 1]; i < end; ++i) {
        const TriangleEntry& e = triangles[i];
        float t;
        if (IntersectTriangle(e.record, ray, range, t)) {
            if (AnyHit) return true;
            offer(t, e.at, items[base + e.at]);
        }
    }
    for (uint32_t i = otherStart[c], end = otherStart[c + 1]; i < end; ++i) {
        if constexpr (AnyHit) {
            if (others[i].surface->Occluded(ray, range)) return true;
        } else {
            qmRange asked = range;
            qmHit h;
            if (others[i].surface->Intersect(ray, asked, h)) offer(h.t, others[i].at, h.surface);
        }
    }
    return false;
}

// Every surface of the cell reports its own nearest hit in the cell's range
// (a surface that hits in a narrowed range reports the same hit in the
// whole one), and the nearest wins, the earlier in the cell at equal t:
// what asking them in cell order, each time lowering tmax to the last hit,
// gives.
bool qmGrid::CellNearest(size_t c, const RayData& r, qmRange& range, qmHit& hit) const {
    bool found = false;
    float bestT = 0.0f;
    uint32_t bestAt = 0;
    const qmSurface* bestSurface = nullptr;
    VisitCell<false>(c, r, range, [&](float t, uint32_t at, const qmSurface* surface) {
        if (!found || t < bestT || (t == bestT && at < bestAt)) {
            found = true;
            bestT = t;
            bestAt = at;
            bestSurface = surface;
        }
    });
    if (!found) return false;
    hit.t = bestT;
    hit.surface = bestSurface;
    range.tmax = bestT;
    return true;
}

bool qmGrid::CellAny(size_t c, const RayData& r, const qmRange& range) const {
    return VisitCell<true>(c, r, range, [](float, uint32_t, const qmSurface*) {});
}

template <bool AnyHit>
bool qmGrid::Walk(const qmRay& ray, qmRange& range, qmHit& hit) const {
    const float callerTmax = range.tmax;
    const int counts[3] = {nx, ny, nz};
    float near[3], far[3], delta[3], next[3];
    int index[3], step[3], stop[3];

    // Where the ray enters and leaves the box on each axis. A zero
    // component never crosses that axis's planes.
    for (int a = 0; a < 3; ++a) {
        const float o = Component(ray.origin, a), d = Component(ray.direction, a);
        const float lo = Component(box.min, a), hi = Component(box.max, a);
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
        const float o = Component(ray.origin, a), d = Component(ray.direction, a);
        const float lo = Component(box.min, a), hi = Component(box.max, a);
        const int n = counts[a];
        delta[a] = (far[a] - near[a]) / static_cast<float>(n);
        float p = o + range.tmin * d;
        float cell = (p - lo) * static_cast<float>(n) / (hi - lo);
        if (cell < 0.0f || std::isnan(cell)) index[a] = 0;
        else if (cell > static_cast<float>(n - 1)) index[a] = n - 1;
        else index[a] = static_cast<int>(cell);
        if (d > 0.0f) {
            step[a] = 1;
            stop[a] = n;
            next[a] = near[a] + static_cast<float>(index[a] + 1) * delta[a];
        } else if (d < 0.0f) {
            step[a] = -1;
            stop[a] = -1;
            next[a] = near[a] + static_cast<float>(n - index[a]) * delta[a];
        } else {
            step[a] = 0;
            stop[a] = -1;
            next[a] = kInf;
        }
        // Crossings that overflowed into undefined values never come.
        if (std::isnan(next[a])) next[a] = kInf;
    }

    // Every cell searches from the caller's lower bound up to and including
    // its far crossing. A hit computed exactly on a crossing, or one that
    // rounding puts just before the entry of the only cell listing its
    // surface, would otherwise belong to no cell. Cells still go near to
    // far and the first with a hit ends the walk, so every hit that lies
    // inside its cell is found as before. The range's tmin is the caller's
    // throughout; only tmax moves.
    const RayData data(ray);
    for (;;) {
        const int a = (next[0] < next[1] && next[0] < next[2]) ? 0 : (next[1] < next[2] ? 1 : 2);
        const float crossing = next[a];
        const float upTo = NextUp(crossing);  // hits are accepted below tmax
        range.tmax = upTo < callerTmax ? upTo : callerTmax;

        const size_t c = CellIndex(index[0], index[1], index[2]);
        if (offsets[c] != offsets[c + 1]) {
            if (AnyHit) {
                if (CellAny(c, data, range)) return true;
            } else if (CellNearest(c, data, range, hit)) {
                return true;
            }
        }

        // Later cells start beyond the caller's tmax, or there are none:
        // nothing further can be accepted.
        if (!(crossing <= callerTmax)) return false;
        next[a] = crossing + delta[a];
        if (std::isnan(next[a])) next[a] = kInf;
        index[a] += step[a];
        if (index[a] == stop[a]) return false;
    }
}

bool qmGrid::Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const { return Walk<false>(ray, range, hit); }

bool qmGrid::Occluded(const qmRay& ray, const qmRange& range) const {
    qmRange r = range;
    qmHit h;
    return Walk<true>(ray, r, h);
}
