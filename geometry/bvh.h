// qmBVH: the bounding volume hierarchy; inner nodes are qmBVH objects and
// leaves are the surfaces themselves, which the tree owns.
#pragma once

#include "core/array.h"
#include "geometry/surface.h"

class qmBVH : public qmCompositeSurface {
public:
    explicit qmBVH(const qmBBox& box);
    ~qmBVH() override;
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    qmBBox GetBounds() const override { return box; }

    // Builds over at least one surface; returns the surface itself for one.
    // Reorders the array. sort selects the sorting split rule instead of
    // the partition rule.
    static qmSurface* Build(qmArray<qmSurface>& surfaces, bool sort);

    qmSurface* left = nullptr;
    qmSurface* right = nullptr;
    qmBBox box;
};
