// qmGrid: the regular grid subdivision over the scene's surfaces (which it
// refers to, not owns), walked cell by cell along each ray.
#pragma once

#include "core/array.h"
#include "geometry/surface.h"

class qmGrid : public qmCompositeSurface {
public:
    ~qmGrid() override;
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    qmBBox GetBounds() const override { return box; }

    // Builds over at least one surface; prints progress lines.
    static qmGrid* Build(const qmArray<qmSurface>& surfaces);

    int nx = 1, ny = 1, nz = 1;
    qmBBox box;
};
