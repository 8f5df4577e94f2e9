// qmGrid: the regular grid subdivision over the scene's surfaces (which it
// refers to, not owns), walked cell by cell along each ray.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/large_alloc.h"
#include "geometry/surface.h"

class qmGrid : public qmCompositeSurface {
public:
    ~qmGrid() override = default;
    // The nearest hit of the first cell along the ray that yields one; the
    // earlier surface of a cell wins at equal t. Moves both bounds of the
    // range while it walks.
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    // Whether Intersect would report a hit.
    bool Occluded(const qmRay& ray, const qmRange& range) const override;
    // One walk: every surface listed in a cell along the ray asked over
    // the whole range, until one blocks.
    qmPassage Pass(const qmRay& ray, const qmRange& range, qmPassTest passes, qmCrossings& out) const override;
    qmBBox GetBounds() const override { return box; }

    // Builds over the surfaces (null for none). The array and the surfaces
    // it points to must outlive the grid and not change: the grid keeps
    // indices into the array, not copies of it. Prints progress lines.
    // Large scenes are built on slices threads (0: one per hardware
    // thread); the grid is the same for any number. Up to copiedEntries
    // entries of a kind, the cells also keep copies of the kind's records
    // (see below); the answers are the same either way.
    static constexpr size_t kCopiedEntries = size_t{1} << 22;
    static std::unique_ptr<qmGrid> Build(const qmSurface* const* surfaces, int n, int slices = 0,
                                         size_t copiedEntries = kCopiedEntries);

    // The walk's four-lane code whatever the processor offers (the answers
    // are the same; for tests of that code).
    void UseNarrowLanes() { wide = false; }

    // The surfaces listed in cell (x, y, z), in scene order.
    int CellCount(int x, int y, int z) const;
    const qmSurface* CellItem(int x, int y, int z, int i) const;

    int nx = 1, ny = 1, nz = 1;
    qmBBox box;

private:
    qmGrid() = default;
    struct Builder;
    size_t CellIndex(int x, int y, int z) const {
        return (static_cast<size_t>(z) * static_cast<size_t>(ny) + static_cast<size_t>(y)) * static_cast<size_t>(nx) +
               static_cast<size_t>(x);
    }

    // Every array of the grid is written in full before it is read.
    template <typename T>
    using Array = std::vector<T, qmLargeBufferAllocator<T>>;
    struct CellLists;

    // The walk: where it enters the lattice, then cell by cell, asking
    // one of three questions: the nearest hit, whether there is any, or a
    // shadow ray's way through (Pass, with its state in passing).
    enum class Query { Nearest, Any, Pass };
    struct Cursor;
    struct Passing;
    bool Enter(const qmRay& ray, float tmin, Cursor& at) const;
    template <Query Q>
    bool Walk(const qmRay& ray, qmRange& range, qmHit& hit, Passing* passing = nullptr) const;
    // The nearest hit in one cell, whether there is any, or the cell's
    // crossings, by kind.
    struct RayData;
    bool CellNearest(size_t c, RayData& r, qmRange& range, qmHit& hit) const;
    bool CellAny(size_t c, RayData& r, const qmRange& range) const;
    bool CellPass(size_t c, RayData& r, Passing& passing) const;
    template <Query Q, typename Offer>
    bool VisitCell(size_t c, RayData& r, const qmRange& range, Offer&& offer) const;
    template <Query Q, typename Offer>
    bool VisitSpheres(size_t c, const RayData& r, const qmRange& range, Offer&& offer) const;
    template <Query Q, bool Wide, typename Offer>
    bool TestSpheres(uint32_t i, int n, const RayData& r, const qmRange& range, Offer&& offer) const;
    template <Query Q, bool Wide, typename Offer>
    bool VisitBlocks(size_t c, const RayData& r, const qmRange& range, Offer&& offer) const;
#if defined(__x86_64__)
    template <Query Q, typename Offer>
    [[gnu::target("avx")]] bool VisitBlocksWide(size_t c, const RayData& r, const qmRange& range,
                                                Offer&& offer) const;
#endif
    template <Query Q, bool Copied, typename Record, typename Test, typename Offer>
    bool VisitRecords(size_t c, const CellLists& k, const Record* from, Test&& intersect, Offer&& offer) const;
    template <Query Q, typename Offer>
    bool VisitOthers(size_t c, RayData& r, const qmRange& range, Offer&& offer) const;

    // The cells' lists of one kind of surface. The kind's entries of cell c
    // are entries[start[c]] .. entries[start[c + 1] - 1]: 4-byte indices
    // into the kind's own list of its surfaces, which is in scene order. A
    // cell's entries come in the order the build reached them (a cell of
    // sphere blocks, below, in Morton order); the walk ranks hits by scene
    // place. start is empty for a kind no cell lists.
    struct CellLists {
        Array<uint32_t> ids;      // the kind's surfaces by their index in the scene's array
        Array<uint32_t> start;    // per cell, and one past the last
        Array<uint32_t> entries;  // indices into ids (and the kind's records)
    };
    CellLists lists[kPackedKinds];
    const CellLists& Lists(qmPackedKind kind) const { return lists[static_cast<int>(kind)]; }
    // The records of spheres, boxes and triangles, in their kind's order,
    // each held once however many cells list it, and tested in place with
    // the kind's own routine.
    Array<qmPackedSphere> sphereRecords;
    Array<qmPackedBox> boxRecords;
    Array<qmPackedTriangle> triangleRecords;
    // Below kCopiedEntries entries of a kind, the cells also keep copies
    // of their entries' records in entry order (spheres split by field, with
    // kPadding more zeros read as padding), so
    // that a cell's tests read memory in order: what the index costs per
    // test is then more than the memory the copies take.
    struct SphereCopies {
        Array<float> cx, cy, cz, rr;
    } sphereCopies;
    Array<qmPackedBox> boxCopies;
    Array<qmPackedTriangle> triangleCopies;
    // With copies, a cell listing more than kBlockedFrom spheres keeps
    // them in blocks of kBlockSpheres entries in entry order, each with the
    // union of its spheres' boxes: the walk tests four blocks' boxes at a
    // time and the spheres only of the blocks the ray touches in the cell's
    // range. A cell whose spheres' boxes are not all finite with min <= max
    // has no blocks (its spheres' hits need not lie in them).
    static constexpr uint32_t kBlockSpheres = 16, kBlockedFrom = 32;
    struct SphereBlocks {
        Array<uint32_t> first;      // per cell and one past the last: its first block; empty for none
        Array<float> lo[3], hi[3];  // the blocks' boxes by axis, and kPadding more read as padding
    } sphereBlocks;
    // The walk's tests read the copies and the blocks in whole fours, or
    // eights where the processor has AVX (wide), the same answers either way.
    static constexpr size_t kPadding = 7;
    bool wide = false;
    // One bit per cell: whether it lists anything, so that the walk passes
    // over empty cells with one test.
    Array<uint64_t> occupied;
    const qmSurface* const* surfaces = nullptr;  // the caller's array
};
