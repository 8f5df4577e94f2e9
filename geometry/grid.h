// qmGrid: the regular grid subdivision over the scene's surfaces (which it
// refers to, not owns), walked cell by cell along each ray.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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
    qmBBox GetBounds() const override { return box; }

    // Builds over the surfaces, which must outlive the grid (null for
    // none); prints progress lines.
    static std::unique_ptr<qmGrid> Build(const qmSurface* const* surfaces, int n);

    // The surfaces listed in cell (x, y, z), in scene order.
    int CellCount(int x, int y, int z) const;
    const qmSurface* CellItem(int x, int y, int z, int i) const;

    int nx = 1, ny = 1, nz = 1;
    qmBBox box;

private:
    qmGrid() = default;
    size_t CellIndex(int x, int y, int z) const;
    template <bool AnyHit>
    bool Walk(const qmRay& ray, qmRange& range, qmHit& hit) const;
    // The nearest hit in one cell, or whether there is any.
    struct RayData;
    bool CellNearest(size_t c, const RayData& r, qmRange& range, qmHit& hit) const;
    bool CellAny(size_t c, const RayData& r, const qmRange& range) const;
    template <bool AnyHit, typename Offer>
    bool VisitCell(size_t c, const RayData& r, const qmRange& range, Offer&& offer) const;
    // Splits the cells' lists by kind; kindEntries holds the number of
    // entries of each of qmPacked's alternatives.
    void SortOutPrimitives(const size_t kindEntries[4]);

    // The cells' lists back to back: cell c holds
    // items[offsets[c]] .. items[offsets[c + 1] - 1].
    std::vector<uint32_t> offsets;
    std::vector<const qmSurface*> items;

    // The same lists split by kind, each cell's entries of a kind back to
    // back in cell order with their place in the cell: spheres, boxes and
    // triangles by their packed records, tested in place with their own
    // routines; other surfaces asked through the interface.
    struct SphereData {
        std::vector<float> cx, cy, cz, rr;  // the records split by field, for blocks of spheres
        std::vector<uint32_t> at;           // place in the cell
        std::vector<uint32_t> start;        // per cell, and one past the last
    } spheres;
    struct BoxEntry {
        qmPackedBox record;
        uint32_t at;
    };
    struct TriangleEntry {
        qmPackedTriangle record;
        uint32_t at;
    };
    struct OtherEntry {
        const qmSurface* surface;
        uint32_t at;
    };
    std::vector<BoxEntry> boxes;
    std::vector<TriangleEntry> triangles;
    std::vector<OtherEntry> others;
    std::vector<uint32_t> boxStart, triangleStart, otherStart;
};
