#include "geometry/grid.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/parallel.h"
#include "core/progress.h"
#include "geometry/box.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"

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

namespace {

// Scenes smaller than this are built on the calling thread alone: starting
// threads would cost more than they save.
const int kSlicedFrom = 1 << 16;

// The surfaces [first, last) of slice k of count.
void SliceBounds(int n, int k, int count, int& first, int& last) {
    first = static_cast<int>(static_cast<long long>(n) * k / count);
    last = static_cast<int>(static_cast<long long>(n) * (k + 1) / count);
}

long long CoverCount(const int lo[3], const int hi[3]) {
    return static_cast<long long>(hi[0] - lo[0]) * (hi[1] - lo[1]) * (hi[2] - lo[2]);
}

template <typename T>
using BuildArray = std::vector<T, qmLargeBufferAllocator<T>>;

// What the build keeps of a surface between its passes: its first cell
// (shifted down in lattices of more than 2^32 cells), its index in its
// kind, and its extent in cells on each axis (10, 11, 11 bits), or one of
// the two marks below.
struct CoverNote {
    uint32_t key, at, span;
};
// A surface that covers no cell, and one whose cells are asked for again
// (its extent does not fit the packing, or the lattice has more than 2^32
// cells).
const uint32_t kNoCells = 0;
const uint32_t kAskAgain = 0xffffffffu;

// Sorts the notes by key (none above maxKey), a digit of at most twelve
// bits a pass from the lowest, in as few passes as the keys' width needs.
void SortByKey(BuildArray<CoverNote>& notes, uint32_t maxKey) {
    int bits = 0;
    while (bits < 32 && (maxKey >> bits) != 0) ++bits;
    if (bits == 0) return;
    const int passes = (bits + 11) / 12;
    const int digit = (bits + passes - 1) / passes;
    const uint32_t mask = (uint32_t{1} << digit) - 1;
    BuildArray<CoverNote> other(notes.size());
    std::vector<size_t> at(size_t{1} << digit);
    for (int shift = 0; shift < bits; shift += digit) {
        std::fill(at.begin(), at.end(), 0);
        for (const CoverNote& note : notes) ++at[note.key >> shift & mask];
        size_t sum = 0;
        for (size_t& a : at) {
            const size_t here = a;
            a = sum;
            sum += here;
        }
        for (const CoverNote& note : notes) other[at[note.key >> shift & mask]++] = note;
        notes.swap(other);
    }
}

// A stretch of the surfaces that one thread takes in the passes over
// them: the union of their boxes, and per kind how many they hold and
// where they start in the kind's list.
struct Slice {
    int first = 0, last = 0;
    qmBBox bounds;
    uint32_t kindFirst[kPackedKinds] = {};
    uint32_t kindCount[kPackedKinds] = {};
    long long entries = 0;
};

}  // namespace

// The build in its phases, in the order Build runs them: count the
// surfaces and their union, choose the lattice, note each surface's record
// and first cell, sort each kind's notes by first cell, fill the cells'
// lists, and copy records into entry order. The passes over the surfaces
// run a slice per thread; the grid is the same for any number.
struct qmGrid::Builder {
    Builder(const qmSurface* const* list, int count, int slices)
        : surfaces(list), n(count),
          sliceCount(count < kSlicedFrom ? 1 : (slices > 0 ? std::min(slices, 64) : qmSliceCount(8))),
          slice(static_cast<size_t>(sliceCount)) {
        for (int k = 0; k < sliceCount; ++k) SliceBounds(n, k, sliceCount, slice[k].first, slice[k].last);
    }

    const qmSurface* const* surfaces;
    const int n;
    const int sliceCount;
    std::vector<Slice> slice;
    qmBBox u;
    float umin[3] = {}, e[3] = {};
    int dims[3] = {1, 1, 1};
    size_t cellCount = 1;
    size_t kindTotal[kPackedKinds] = {};
    // Notes per kind, and how far past its first cell (in cell order) any
    // surface reaches.
    std::array<BuildArray<CoverNote>, kPackedKinds> notes;
    size_t reach = 0;
    int keyShift = 0;

    bool CoverOf(int i, int lo[3], int hi[3]) const {
        return Cover(surfaces[i]->GetBounds(), umin, e, dims, lo, hi);
    }
    void Count();
    void ChooseLattice();
    long long CountEntries(long long limit);
    void Note(qmGrid& grid);
    CoverNote NoteOf(const qmGrid& grid, int i, uint32_t at, size_t& sliceReach) const;
    void SortByFirstCell(qmPackedKind kind);
    void Fill(qmGrid& grid, qmPackedKind kind);
    template <typename Visit>
    void VisitBand(const qmGrid& grid, qmPackedKind kind, int k, Visit&& visit) const;
    static void MarkOccupied(qmGrid& grid, size_t cellCount);
    static void Copy(qmGrid& grid, size_t copiedEntries);
};

// The union of the surfaces' boxes and their number per kind. Boxes are
// asked for again in later passes rather than kept: GetBounds gives the
// same box every time, and a box per surface would be the largest array of
// the build.
void qmGrid::Builder::Count() {
    qmRunSlices(sliceCount, [&](int k) {
        Slice& sl = slice[static_cast<size_t>(k)];
        qmBBox box = qmBBox::Empty();
        for (int i = sl.first; i < sl.last; ++i) {
            if (i > 0) box.Union(surfaces[i]->GetBounds());
            ++sl.kindCount[surfaces[i]->Packed().index()];
        }
        sl.bounds = box;
    });
    // Starting from the first box rather than an empty one keeps a first
    // corner component that is not a number, as the grid always has.
    u = surfaces[0]->GetBounds();
    for (const Slice& sl : slice) u.Union(sl.bounds);
    for (int a = 0; a < 3; ++a) {
        umin[a] = qmCoord(u.min, a);
        e[a] = qmCoord(u.max, a) - qmCoord(u.min, a);
    }
    for (Slice& sl : slice) {
        for (int k = 0; k < kPackedKinds; ++k) {
            sl.kindFirst[k] = static_cast<uint32_t>(kindTotal[k]);
            kindTotal[k] += sl.kindCount[k];
        }
    }
}

// The entries the lattice holds, counted until they pass limit. The
// slices count up to the limit each; only past it is the count redone in
// order, since how far it got then sets the next cell size.
long long qmGrid::Builder::CountEntries(long long limit) {
    qmRunSlices(sliceCount, [&](int k) {
        Slice& sl = slice[static_cast<size_t>(k)];
        long long entries = 0;
        for (int i = sl.first; i < sl.last && entries <= limit; ++i) {
            int lo[3], hi[3];
            if (CoverOf(i, lo, hi)) entries += CoverCount(lo, hi);
        }
        sl.entries = entries;
    });
    long long entries = 0;
    for (const Slice& sl : slice) entries += sl.entries;
    if (entries <= limit) return entries;
    entries = 0;
    for (int i = 0; i < n && entries <= limit; ++i) {
        int lo[3], hi[3];
        if (CoverOf(i, lo, hi)) entries += CoverCount(lo, hi);
    }
    return entries;
}

// The cube-root lattice. Memory stays proportional to the surfaces: only a
// scene whose lattice would need more cells or cell entries than the
// limits (tens of MB beyond the surfaces' own share) gets coarser cells;
// every other scene keeps the cube-root lattice, and with it its cell
// planes.
void qmGrid::Builder::ChooseLattice() {
    const long long cellLimit = 4LL * n + (1LL << 22);
    const long long entryLimit = std::min<long long>(16LL * n + (1LL << 24), 0xffffffffLL);
    // A ray may walk every cell along an axis, so no axis gets more cells
    // than a few per surface: a long thin scene (one box 1e38 tall) would
    // otherwise cost millions of empty cells per ray along it.
    const int axisLimit = static_cast<int>(std::min<long long>(4LL * n + 64, INT_MAX - 1));
    float s = CellEdge(e, n);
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
        double excess;
        if (cells > cellLimit) {
            excess = static_cast<double>(cells) / static_cast<double>(cellLimit);
        } else {
            const long long entries = CountEntries(entryLimit);
            if (entries <= entryLimit) break;
            excess = static_cast<double>(entries) / static_cast<double>(entryLimit);
        }
        double factor = std::cbrt(excess);
        if (!(factor > 1.125)) factor = 1.125;
        s = static_cast<float>(s * factor);
        if (!std::isfinite(s)) s = std::numeric_limits<float>::max();
    }
    cellCount = static_cast<size_t>(dims[0]) * dims[1] * dims[2];
    while (((cellCount - 1) >> keyShift) > 0xffffffffULL) ++keyShift;
}

// Surface i's note: its first cell and extent, so that later passes need
// not ask the surface again; sliceReach grows to how far past its first
// cell it reaches.
CoverNote qmGrid::Builder::NoteOf(const qmGrid& grid, int i, uint32_t at, size_t& sliceReach) const {
    int lo[3], hi[3];
    if (!CoverOf(i, lo, hi)) return CoverNote{0, at, kNoCells};
    const size_t first = grid.CellIndex(lo[0], lo[1], lo[2]);
    sliceReach = std::max(sliceReach, grid.CellIndex(hi[0] - 1, hi[1] - 1, hi[2] - 1) - first);
    const int dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    const uint32_t span = keyShift == 0 && dx < 1024 && dy < 2048 && dz < 2048
                              ? static_cast<uint32_t>(dx) | static_cast<uint32_t>(dy) << 10 |
                                    static_cast<uint32_t>(dz) << 21
                              : kAskAgain;
    return CoverNote{static_cast<uint32_t>(first >> keyShift), at, span};
}

// Each kind's list of its surfaces and their records, in scene order, and
// every surface's note; each slice writes its own stretch of them. The
// progress line counts surfaces: the calling thread moves it for its own
// slice and the rest once all are done, so the lines are those of one
// pass in order.
void qmGrid::Builder::Note(qmGrid& grid) {
    for (int k = 0; k < kPackedKinds; ++k) {
        grid.lists[k].ids.resize(kindTotal[k]);
        notes[static_cast<size_t>(k)].resize(kindTotal[k]);
    }
    grid.sphereRecords.resize(kindTotal[static_cast<int>(qmPackedKind::Sphere)]);
    grid.boxRecords.resize(kindTotal[static_cast<int>(qmPackedKind::Box)]);
    grid.triangleRecords.resize(kindTotal[static_cast<int>(qmPackedKind::Triangle)]);
    std::vector<size_t> sliceReach(static_cast<size_t>(sliceCount), 0);
    qmProgress progress(n);
    qmRunSlices(sliceCount, [&](int k) {
        const Slice& sl = slice[static_cast<size_t>(k)];
        uint32_t next[kPackedKinds];
        std::copy(sl.kindFirst, sl.kindFirst + kPackedKinds, next);
        for (int i = sl.first; i < sl.last; ++i) {
            const qmPacked packed = surfaces[i]->Packed();
            const qmPackedKind kind = KindOf(packed);
            const int kindIndex = static_cast<int>(kind);
            const uint32_t at = next[kindIndex]++;
            grid.lists[kindIndex].ids[at] = static_cast<uint32_t>(i);
            switch (kind) {
            case qmPackedKind::Sphere: grid.sphereRecords[at] = std::get<qmPackedSphere>(packed); break;
            case qmPackedKind::Box: grid.boxRecords[at] = std::get<qmPackedBox>(packed); break;
            case qmPackedKind::Triangle: grid.triangleRecords[at] = std::get<qmPackedTriangle>(packed); break;
            case qmPackedKind::Other: break;
            }
            notes[static_cast<size_t>(kindIndex)][at] = NoteOf(grid, i, at, sliceReach[static_cast<size_t>(k)]);
            if (k == 0) progress.Advance(+1);
        }
    });
    for (int left = n - (slice[0].last - slice[0].first); left > 0;) {
        const int quiet = std::min(progress.QuietSteps(), left);
        progress.Skip(quiet);
        left -= quiet;
        if (left > 0) {
            progress.Advance(+1);
            --left;
        }
    }
    reach = *std::max_element(sliceReach.begin(), sliceReach.end());
}

// A cell's entries may come in any order (the walk ranks hits by their
// surface's place in the scene), so the surfaces are taken in order of
// their first cell: the counts and the fill then run through the cells
// nearly in order instead of jumping across the whole lattice for every
// surface.
void qmGrid::Builder::SortByFirstCell(qmPackedKind kind) {
    SortByKey(notes[static_cast<size_t>(kind)], static_cast<uint32_t>((cellCount - 1) >> keyShift));
}

// visit(c, at) for every cell c of band k (of sliceCount bands of cells)
// that a surface of the kind covers, at being the surface's index in its
// kind. The notes are in order of first cell.
template <typename Visit>
void qmGrid::Builder::VisitBand(const qmGrid& grid, qmPackedKind kind, int k, Visit&& visit) const {
    const BuildArray<CoverNote>& list = notes[static_cast<size_t>(kind)];
    const size_t from = cellCount * static_cast<size_t>(k) / static_cast<size_t>(sliceCount);
    const size_t to = cellCount * static_cast<size_t>(k + 1) / static_cast<size_t>(sliceCount);
    if (from == to) return;
    const uint32_t keyFrom = static_cast<uint32_t>((from > reach ? from - reach : 0) >> keyShift);
    const uint32_t keyTo = static_cast<uint32_t>((to - 1) >> keyShift);
    const size_t rowCells = static_cast<size_t>(dims[0]), layerCells = rowCells * static_cast<size_t>(dims[1]);
    auto it = std::lower_bound(list.begin(), list.end(), keyFrom,
                               [](const CoverNote& note, uint32_t key) { return note.key < key; });
    for (; it != list.end() && it->key <= keyTo; ++it) {
        const CoverNote note = *it;
        if (note.span == kNoCells) continue;
        int lo[3], hi[3];
        if (note.span == kAskAgain) {
            CoverOf(static_cast<int>(grid.Lists(kind).ids[note.at]), lo, hi);
        } else {
            lo[0] = static_cast<int>(note.key % rowCells);
            lo[1] = static_cast<int>(note.key / rowCells % static_cast<size_t>(dims[1]));
            lo[2] = static_cast<int>(note.key / layerCells);
            hi[0] = lo[0] + static_cast<int>(note.span & 1023);
            hi[1] = lo[1] + static_cast<int>(note.span >> 10 & 2047);
            hi[2] = lo[2] + static_cast<int>(note.span >> 21);
        }
        for (int z = lo[2]; z < hi[2]; ++z)
            for (int y = lo[1]; y < hi[1]; ++y)
                for (int x = lo[0]; x < hi[0]; ++x) {
                    const size_t c = grid.CellIndex(x, y, z);
                    if (c >= from && c < to) visit(c, note.at);
                }
    }
}

// The kind's cell lists: each slice owns a band of cells, so one array of
// counts serves them all. The array counts cell c at c + 1; once the
// counts have become cursors and the fill has moved them past their
// entries, it is the kind's starts. The notes are released after.
void qmGrid::Builder::Fill(qmGrid& grid, qmPackedKind kind) {
    CellLists& out = grid.lists[static_cast<int>(kind)];
    out.start.assign(cellCount + 1, 0);
    uint32_t* cursor = out.start.data() + 1;
    qmRunSlices(sliceCount, [&](int k) { VisitBand(grid, kind, k, [&](size_t c, uint32_t) { ++cursor[c]; }); });
    uint32_t sum = 0;
    for (size_t c = 0; c < cellCount; ++c) {
        const uint32_t here = cursor[c];
        cursor[c] = sum;
        sum += here;
    }
    out.entries.resize(sum);
    uint32_t* entries = out.entries.data();
    qmRunSlices(sliceCount,
                [&](int k) { VisitBand(grid, kind, k, [&](size_t c, uint32_t at) { entries[cursor[c]++] = at; }); });
    BuildArray<CoverNote>().swap(notes[static_cast<size_t>(kind)]);
}

void qmGrid::Builder::MarkOccupied(qmGrid& grid, size_t cellCount) {
    grid.occupied.assign((cellCount + 63) / 64, 0);
    for (const CellLists& k : grid.lists) {
        if (k.start.empty()) continue;
        for (size_t c = 0; c < cellCount; ++c)
            if (k.start[c] != k.start[c + 1]) grid.occupied[c / 64] |= uint64_t{1} << (c % 64);
    }
}

// Copies of the records in entry order, for each kind of at most
// copiedEntries entries.
void qmGrid::Builder::Copy(qmGrid& grid, size_t copiedEntries) {
    auto copied = [&](qmPackedKind kind) -> const Array<uint32_t>* {
        const Array<uint32_t>& at = grid.Lists(kind).entries;
        return !at.empty() && at.size() <= copiedEntries ? &at : nullptr;
    };
    if (const Array<uint32_t>* at = copied(qmPackedKind::Sphere)) {
        SphereCopies& copy = grid.sphereCopies;
        for (Array<float>* v : {&copy.cx, &copy.cy, &copy.cz, &copy.rr}) v->resize(at->size());
        for (size_t i = 0; i < at->size(); ++i) {
            const qmPackedSphere& r = grid.sphereRecords[(*at)[i]];
            copy.cx[i] = r.center.x;
            copy.cy[i] = r.center.y;
            copy.cz[i] = r.center.z;
            copy.rr[i] = r.rr;
        }
    }
    if (const Array<uint32_t>* at = copied(qmPackedKind::Box)) {
        grid.boxCopies.resize(at->size());
        for (size_t i = 0; i < at->size(); ++i) grid.boxCopies[i] = grid.boxRecords[(*at)[i]];
    }
    if (const Array<uint32_t>* at = copied(qmPackedKind::Triangle)) {
        grid.triangleCopies.resize(at->size());
        for (size_t i = 0; i < at->size(); ++i) grid.triangleCopies[i] = grid.triangleRecords[(*at)[i]];
    }
}

std::unique_ptr<qmGrid> qmGrid::Build(const qmSurface* const* surfaces, int n, int slices, size_t copiedEntries) {
    if (n <= 0) return nullptr;
    Builder builder(surfaces, n, slices);
    builder.Count();
    builder.ChooseLattice();
    std::unique_ptr<qmGrid> grid(new qmGrid());
    grid->nx = builder.dims[0];
    grid->ny = builder.dims[1];
    grid->nz = builder.dims[2];
    grid->box = builder.u;
    grid->surfaces = surfaces;
    builder.Note(*grid);
    for (int k = 0; k < kPackedKinds; ++k) {
        if (builder.kindTotal[k] == 0) continue;
        builder.SortByFirstCell(static_cast<qmPackedKind>(k));
        builder.Fill(*grid, static_cast<qmPackedKind>(k));
    }
    Builder::MarkOccupied(*grid, builder.cellCount);
    Builder::Copy(*grid, copiedEntries);
    return grid;
}

size_t qmGrid::CellIndex(int x, int y, int z) const {
    return (static_cast<size_t>(z) * static_cast<size_t>(ny) + static_cast<size_t>(y)) * static_cast<size_t>(nx) +
           static_cast<size_t>(x);
}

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
    RayData(const qmRay& r, const qmRange& range)
        : ray(r), slab(r), a(r.direction.Dot(r.direction)), tmin(range.tmin), tmax(range.tmax) {}
    const qmRay& ray;
    qmSlabRay slab;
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

// The visits below offer every hit of one kind in cell c inside range to
// offer(t, index in the scene's array, surface hit); with AnyHit the first
// hit ends the visit instead (they return true).

template <bool AnyHit, typename Offer>
QM_INLINE bool qmGrid::VisitSpheres(size_t c, const RayData& r, const qmRange& range, Offer&& offer) const {
    const CellLists& k = Lists(qmPackedKind::Sphere);
    const qmRay& ray = r.ray;
    const bool copied = !sphereCopies.cx.empty();
    for (uint32_t i = k.start[c], end = k.start[c + 1]; i < end; i += kBlock) {
        const int n = static_cast<int>(end - i < static_cast<uint32_t>(kBlock) ? end - i : kBlock);
        const uint32_t* at = &k.entries[i];
        float gx[kBlock], gy[kBlock], gz[kBlock], gr[kBlock], D[kBlock];
        const float *cx = gx, *cy = gy, *cz = gz, *rr = gr;
        if (copied) {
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
        }
        if (!Discriminants(cx, cy, cz, rr, n, ray.origin, ray.direction, r.a, D)) continue;
        for (int j = 0; j < n; ++j) {
            if (!SphereDiscriminantPasses(D[j])) continue;
            const float lx = ray.origin.x - cx[j], ly = ray.origin.y - cy[j], lz = ray.origin.z - cz[j];
            float t;
            if (SphereRoot(SphereB(lx, ly, lz, ray.direction), D[j], r.a, range, t)) {
                if (AnyHit) return true;
                const uint32_t id = k.ids[at[j]];
                offer(t, id, surfaces[id]);
            }
        }
    }
    return false;
}

// Boxes or triangles: from the copies in entry order (Copied) or through
// the entries' indices into the records; intersect(record, t) is the
// kind's test.
template <bool AnyHit, bool Copied, typename Record, typename Test, typename Offer>
QM_INLINE bool qmGrid::VisitRecords(size_t c, const CellLists& k, const Record* from, Test&& intersect, Offer&& offer) const {
    for (uint32_t i = k.start[c], end = k.start[c + 1]; i < end; ++i) {
        float t;
        if (intersect(from[Copied ? i : k.entries[i]], t)) {
            if (AnyHit) return true;
            const uint32_t id = k.ids[k.entries[i]];
            offer(t, id, surfaces[id]);
        }
    }
    return false;
}

// The surfaces asked through the interface, once per ray where RayData has
// room for their answers (see there).
template <bool AnyHit, typename Offer>
bool qmGrid::VisitOthers(size_t c, RayData& r, const qmRange& range, Offer&& offer) const {
    const CellLists& k = Lists(qmPackedKind::Other);
    for (uint32_t i = k.start[c], end = k.start[c + 1]; i < end; ++i) {
        const uint32_t id = k.ids[k.entries[i]];
        RayData::Asked* asked = r.Find(id);
        if constexpr (AnyHit) {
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

template <bool AnyHit, typename Offer>
bool qmGrid::VisitCell(size_t c, RayData& r, const qmRange& range, Offer&& offer) const {
    if (!Lists(qmPackedKind::Sphere).start.empty() && VisitSpheres<AnyHit>(c, r, range, offer)) return true;
    if (const CellLists& k = Lists(qmPackedKind::Box); !k.start.empty()) {
        auto box = [&](const qmPackedBox& b, float& t) { return IntersectBox(b, r.slab, range, t); };
        if (boxCopies.empty() ? VisitRecords<AnyHit, false>(c, k, boxRecords.data(), box, offer)
                              : VisitRecords<AnyHit, true>(c, k, boxCopies.data(), box, offer))
            return true;
    }
    if (const CellLists& k = Lists(qmPackedKind::Triangle); !k.start.empty()) {
        auto triangle = [&](const qmPackedTriangle& p, float& t) { return IntersectTriangle(p, r.ray, range, t); };
        if (triangleCopies.empty() ? VisitRecords<AnyHit, false>(c, k, triangleRecords.data(), triangle, offer)
                                   : VisitRecords<AnyHit, true>(c, k, triangleCopies.data(), triangle, offer))
            return true;
    }
    return !Lists(qmPackedKind::Other).start.empty() && VisitOthers<AnyHit>(c, r, range, offer);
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
    VisitCell<false>(c, r, range, [&](float t, uint32_t id, const qmSurface* surface) {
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
    return VisitCell<true>(c, r, range, [](float, uint32_t, const qmSurface*) {});
}

// The walk's place in the lattice: the cell on each axis, the parameter of
// each axis's next crossing, how far apart the crossings are, and the
// index's step and the value at which it leaves the lattice.
struct qmGrid::Cursor {
    float delta[3], next[3];
    int index[3], step[3], stop[3];
};

// Where the walk starts: the cell of the point at tmin, clamped onto the
// lattice. False when the ray misses the box. A zero direction component
// never crosses that axis's planes.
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

// Every cell searches from the caller's lower bound up to and including
// its far crossing. A hit computed exactly on a crossing, or one that
// rounding puts just before the entry of the only cell listing its
// surface, would otherwise belong to no cell. Cells still go near to far
// and the first with a hit ends the walk, so every hit that lies inside
// its cell is found. The range's tmin is the caller's throughout; only
// tmax moves.
template <bool AnyHit>
bool qmGrid::Walk(const qmRay& ray, qmRange& range, qmHit& hit) const {
    Cursor at;
    if (!Enter(ray, range.tmin, at)) return false;
    const float callerTmax = range.tmax;
    RayData data(ray, range);
    for (;;) {
        const int a = (at.next[0] < at.next[1] && at.next[0] < at.next[2]) ? 0 : (at.next[1] < at.next[2] ? 1 : 2);
        const float crossing = at.next[a];
        const float upTo = NextUp(crossing);  // hits are accepted below tmax
        range.tmax = upTo < callerTmax ? upTo : callerTmax;

        const size_t c = CellIndex(at.index[0], at.index[1], at.index[2]);
        if (occupied[c / 64] >> (c % 64) & 1) {
            if (AnyHit) {
                if (CellAny(c, data, range)) return true;
            } else if (CellNearest(c, data, range, hit)) {
                return true;
            }
        }

        // Later cells start beyond the caller's tmax, or there are none:
        // nothing further can be accepted.
        if (!(crossing <= callerTmax)) break;
        at.next[a] = crossing + at.delta[a];
        if (std::isnan(at.next[a])) at.next[a] = kInf;
        at.index[a] += at.step[a];
        if (at.index[a] == at.stop[a]) break;
    }
    if (AnyHit) {
        for (int i = 0; i < data.askedCount; ++i) {
            const RayData::Asked& asked = data.asked[i];
            if (surfaces[asked.id]->Occluded(ray, qmRange{data.tmin, asked.t})) return true;
        }
    }
    return false;
}

bool qmGrid::Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const { return Walk<false>(ray, range, hit); }

bool qmGrid::Occluded(const qmRay& ray, const qmRange& range) const {
    qmRange r = range;
    qmHit h;
    return Walk<true>(ray, r, h);
}
