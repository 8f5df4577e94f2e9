// qmSurface: the interface of everything a ray can hit (primitives and
// acceleration structures), and qmPacked, the record of a primitive that
// accelerators keep to test it in place.
#pragma once

#include <variant>

#include "core/hit_record.h"
#include "core/vector.h"
#include "geometry/bbox.h"
#include "geometry/passage.h"

// The values each primitive's ray test starts from. The test itself is the
// primitive's own routine on the record (IntersectSphere in sphere.h,
// IntersectBox in box.h, IntersectTriangle in triangle.h), so an
// accelerator holding records answers exactly as the primitives do.
struct qmPackedSphere {
    qmVector center;
    float rr;  // squared radius
};
struct qmPackedBox {
    qmVector min, max;
};
struct qmPackedTriangle {
    qmVector pa, e1, e2;  // first corner, Pa - Pb, Pa - Pc
};
// std::monostate: no record; the surface is asked through the interface.
using qmPacked = std::variant<std::monostate, qmPackedSphere, qmPackedBox, qmPackedTriangle>;

// The kinds of record, numbered as qmPacked's alternatives, for the
// accelerators that keep each kind apart. A new kind of record is added to
// both, and to the grid's cell lists (grid.h) and the hierarchy's mixed
// leaves (bvh.cpp).
enum class qmPackedKind { Other, Sphere, Box, Triangle };
constexpr int kPackedKinds = 4;
static_assert(std::variant_size_v<qmPacked> == kPackedKinds, "one kind per record");
inline qmPackedKind KindOf(const qmPacked& p) { return static_cast<qmPackedKind>(p.index()); }

class qmSurface {
public:
    virtual ~qmSurface() = default;
    // Reports the nearest hit with range.tmin < t < range.tmax. On success
    // fills both fields of hit (surface is always a primitive); on failure
    // leaves hit untouched. Primitives never change the range; the grid
    // moves it while walking.
    virtual bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const = 0;
    virtual qmBBox GetBounds() const = 0;
    virtual qmVector GetNormal(const qmVector& point) const = 0;
    virtual qmTexCoord GetTexCoords(const qmVector& point) const = 0;
    virtual const qmMaterial* GetMaterial() const = 0;
    // Whether every primitive this surface can report has a material, so
    // shading may take it. Holders of surfaces refuse any that are not.
    virtual bool Shadeable() const { return GetMaterial() != nullptr; }
    // Whether Intersect would report any hit in the range; composites
    // answer without searching for the nearest one. The range is not
    // changed.
    virtual bool Occluded(const qmRay& ray, const qmRange& range) const {
        qmRange r = range;
        qmHit h;
        return Intersect(ray, r, h);
    }
    // A shadow ray's way through the range: Blocked at a hit on a
    // primitive that `passes` refuses, wherever in the range it lies;
    // otherwise Open with every hit the nearest-hit queries from tmin, then
    // from each hit's t on, would report added to out (or Full when out ran
    // out of room). Composites answer in one walk.
    virtual qmPassage Pass(const qmRay& ray, const qmRange& range, qmPassTest passes, qmCrossings& out) const {
        qmRange r = range;
        qmHit h;
        for (uint32_t k = 0; Intersect(ray, r, h); ++k) {
            if (!passes(*h.surface)) return qmPassage::Blocked;
            if (!out.Add(h.t, qmCrossings::Rank(k), h.surface)) return qmPassage::Full;
            r = qmRange{h.t, range.tmax};
        }
        return qmPassage::Open;
    }
    // A surface that reports a record promises that Intersect and Occluded
    // are its kind's routine on that record, with hit.surface = this. The
    // record is taken when an accelerator is built.
    virtual qmPacked Packed() const { return {}; }
};

// The shared trivial implementations used by composite surfaces.
class qmCompositeSurface : public qmSurface {
public:
    qmVector GetNormal(const qmVector&) const override { return qmVector(); }
    qmTexCoord GetTexCoords(const qmVector&) const override { return qmTexCoord(); }
    const qmMaterial* GetMaterial() const override { return nullptr; }
};
