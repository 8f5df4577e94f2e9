// qmSphere: the sphere primitive.
#pragma once

#include "geometry/surface.h"

class qmSphere : public qmSurface {
public:
    qmSphere(const qmVector& center, float radius, const qmMaterial* material);
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    qmBBox GetBounds() const override;
    qmVector GetNormal(const qmVector& point) const override;
    qmTexCoord GetTexCoords(const qmVector& point) const override;
    const qmMaterial* GetMaterial() const override { return material; }

    qmVector center;
    float radius;
    const qmMaterial* material;
};
