// qmGrid::Build: the lattice by the cube-root rule and the cells' lists,
// built in phases over slices of the surfaces.
#include "geometry/grid.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/parallel.h"
#include "core/progress.h"

namespace {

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
    static void BlockSpheres(qmGrid& grid, size_t cellCount);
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
    // corner component that is not a number in the grid's box, as the
    // one-by-one union of the definition does.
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
        for (Array<float>* v : {&copy.cx, &copy.cy, &copy.cz, &copy.rr}) v->assign(at->size() + kPadding, 0.0f);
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

namespace {

// Spreads the low ten bits of v three bits apart.
uint32_t Spread(uint32_t v) {
    v &= 0x3ff;
    v = (v | v << 16) & 0x030000ff;
    v = (v | v << 8) & 0x0300f00f;
    v = (v | v << 4) & 0x030c30c3;
    v = (v | v << 2) & 0x09249249;
    return v;
}

// Puts n entries in the Morton order of their boxes' centres (ties in
// their order before), so that neighbours in the list lie close together.
template <typename Bounds>
void InMortonOrder(uint32_t* entries, uint32_t n, Bounds&& bounds) {
    std::vector<std::pair<uint32_t, uint32_t>> keyed(n);
    std::vector<qmVector> centre(n);
    qmBBox span = qmBBox::Empty();
    for (uint32_t i = 0; i < n; ++i) {
        const qmBBox b = bounds(entries[i]);
        centre[i] = qmVector((b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f);
        span.Include(centre[i]);
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t code = 0;
        for (int a = 0; a < 3; ++a) {
            const float lo = qmCoord(span.min, a), extent = qmCoord(span.max, a) - lo;
            const float q = extent > 0.0f ? (qmCoord(centre[i], a) - lo) / extent * 1023.0f : 0.0f;
            code |= Spread(static_cast<uint32_t>(q >= 0.0f && q <= 1023.0f ? q : 0.0f)) << a;
        }
        keyed[i] = {code, entries[i]};
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const std::pair<uint32_t, uint32_t>& x, const std::pair<uint32_t, uint32_t>& y) {
                         return x.first < y.first;
                     });
    for (uint32_t i = 0; i < n; ++i) entries[i] = keyed[i].second;
}

}  // namespace

// The blocks of the cells that list many spheres (see grid.h), their
// entries put in Morton order first so that each block's box is small.
// Runs before the copies are made, which follow the entries' order.
void qmGrid::Builder::BlockSpheres(qmGrid& grid, size_t cellCount) {
    CellLists& k = grid.lists[static_cast<int>(qmPackedKind::Sphere)];
    // The box of the sphere an entry names.
    auto bounds = [&](uint32_t entry) { return grid.surfaces[k.ids[entry]]->GetBounds(); };
    auto blocked = [&](size_t c) {
        if (k.start[c + 1] - k.start[c] <= kBlockedFrom) return false;
        for (uint32_t i = k.start[c]; i < k.start[c + 1]; ++i) {
            const qmBBox b = bounds(k.entries[i]);
            if (!b.Ordered() || !std::isfinite(b.min.x) || !std::isfinite(b.min.y) || !std::isfinite(b.min.z) ||
                !std::isfinite(b.max.x) || !std::isfinite(b.max.y) || !std::isfinite(b.max.z))
                return false;
        }
        return true;
    };
    SphereBlocks& out = grid.sphereBlocks;
    out.first.assign(cellCount + 1, 0);
    uint32_t count = 0;
    for (size_t c = 0; c < cellCount; ++c) {
        out.first[c] = count;
        if (blocked(c)) count += (k.start[c + 1] - k.start[c] + kBlockSpheres - 1) / kBlockSpheres;
    }
    out.first[cellCount] = count;
    if (count == 0) {
        Array<uint32_t>().swap(out.first);
        return;
    }
    for (int a = 0; a < 3; ++a) {
        out.lo[a].assign(count + kPadding, 0.0f);
        out.hi[a].assign(count + kPadding, 0.0f);
    }
    for (size_t c = 0; c < cellCount; ++c) {
        if (out.first[c] == out.first[c + 1]) continue;
        InMortonOrder(k.entries.data() + k.start[c], k.start[c + 1] - k.start[c], bounds);
        for (uint32_t b = out.first[c]; b < out.first[c + 1]; ++b) {
            const uint32_t from = k.start[c] + (b - out.first[c]) * kBlockSpheres;
            const uint32_t to = std::min(from + kBlockSpheres, k.start[c + 1]);
            qmBBox box = qmBBox::Empty();
            for (uint32_t i = from; i < to; ++i) box.Union(bounds(k.entries[i]));
            for (int a = 0; a < 3; ++a) {
                out.lo[a][b] = qmCoord(box.min, a);
                out.hi[a][b] = qmCoord(box.max, a);
            }
        }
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
#if defined(__x86_64__)
    grid->wide = __builtin_cpu_supports("avx");
#endif
    builder.Note(*grid);
    for (int k = 0; k < kPackedKinds; ++k) {
        if (builder.kindTotal[k] == 0) continue;
        builder.SortByFirstCell(static_cast<qmPackedKind>(k));
        builder.Fill(*grid, static_cast<qmPackedKind>(k));
    }
    Builder::MarkOccupied(*grid, builder.cellCount);
    const size_t sphereEntries = grid->Lists(qmPackedKind::Sphere).entries.size();
    if (sphereEntries > 0 && sphereEntries <= copiedEntries) Builder::BlockSpheres(*grid, builder.cellCount);
    Builder::Copy(*grid, copiedEntries);
    return grid;
}
