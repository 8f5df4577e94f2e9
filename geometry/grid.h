// qmGrid: the regular grid subdivision over the scene's surfaces (which it
// refers to, not owns), walked cell by cell along each ray.
#pragma once

#include <cstdint>
#include <vector>

#include "core/array.h"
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

    // Builds over at least one surface (null for none); prints progress
    // lines.
    static qmGrid* Build(const qmArray<qmSurface>& surfaces);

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

    // The cells' lists back to back: cell c holds
    // items[offsets[c]] .. items[offsets[c + 1] - 1].
    std::vector<uint32_t> offsets;
    std::vector<const qmSurface*> items;
};
