// qmBox: the axis-aligned box primitive, and its ray test on the packed
// record, which the grid and the hierarchy run in place.
#pragma once

#include "geometry/surface.h"

class qmBox final : public qmSurface {
public:
    // Corners in any order; not widened.
    qmBox(const qmVector& p0, const qmVector& p1, const qmMaterial* material);
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    qmBBox GetBounds() const override;
    qmVector GetNormal(const qmVector& point) const override;
    qmTexCoord GetTexCoords(const qmVector&) const override { return qmTexCoord(); }
    const qmMaterial* GetMaterial() const override { return material; }
    qmPacked Packed() const override { return Record(); }
    qmPackedBox Record() const { return qmPackedBox{min, max}; }

    qmVector min, max;
    const qmMaterial* material;
};

// The box's test on a ray prepared for slab tests. Only the entry counts:
// a ray starting inside the box misses it, so a box never shadows its own
// surface. Gives t when the entry lies inside the range.
// kSigned for a ray whose signs are all +1 or -1 (see SlabTestSigned).
template <bool kSigned = false>
inline bool IntersectBox(const qmPackedBox& b, const qmSlabRay& ray, const qmRange& range, float& t) {
    float near, far;
    if (!(kSigned ? SlabTestSigned(b.min, b.max, ray, near, far) : SlabTest(b.min, b.max, ray, near, far)))
        return false;
    if (!(range.tmin < near && near < range.tmax)) return false;
    t = near;
    return true;
}
