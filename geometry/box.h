// qmBox: the axis-aligned box primitive.
#pragma once

#include "geometry/surface.h"

class qmBox : public qmSurface {
public:
    // Corners in any order; not widened.
    qmBox(const qmVector& p0, const qmVector& p1, const qmMaterial* material);
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    qmBBox GetBounds() const override;
    qmVector GetNormal(const qmVector& point) const override;
    qmTexCoord GetTexCoords(const qmVector&) const override { return qmTexCoord(); }
    const qmMaterial* GetMaterial() const override { return material; }

    qmVector min, max;
    const qmMaterial* material;
};
