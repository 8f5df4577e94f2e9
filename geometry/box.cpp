/*
 * Keeps a box as two sorted corners and answers from them: Intersect fills in t and the surface,
 * and GetNormal finds the face again from the point alone.
 */
#include "geometry/box.h"

#include <cmath>

qmBox::qmBox(const qmVector& p0, const qmVector& p1, const qmMaterial* material_) : material(material_) {
    min.x = p0.x < p1.x ? p0.x : p1.x;
    min.y = p0.y < p1.y ? p0.y : p1.y;
    min.z = p0.z < p1.z ? p0.z : p1.z;
    max.x = p0.x > p1.x ? p0.x : p1.x;
    max.y = p0.y > p1.y ? p0.y : p1.y;
    max.z = p0.z > p1.z ? p0.z : p1.z;
}

bool qmBox::Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const {
    float t;
    // On a miss hit is left untouched; range is not narrowed even on a hit.
    if (!IntersectBox(Record(), qmSlabRay(ray), range, t)) return false;
    hit.t = t;
    hit.surface = this;
    return true;
}

qmBBox qmBox::GetBounds() const { return PrimitiveBounds(qmBBox{min, max}); }

qmVector qmBox::GetNormal(const qmVector& p) const {
    // Stands for the upper z face, which has no test, and for points near no face.
    qmVector n(0.0f, 0.0f, 1.0f);
    // The first match wins, lower planes first: on a box from 0 to 2, (2, 1, 0) gives -z, not +x.
    if (std::fabs(p.x - min.x) < 0.0001f) {
        n = qmVector(-1.0f, 0.0f, 0.0f);
    } else if (std::fabs(p.y - min.y) < 0.0001f) {
        n = qmVector(0.0f, -1.0f, 0.0f);
    } else if (std::fabs(p.z - min.z) < 0.0001f) {
        n = qmVector(0.0f, 0.0f, -1.0f);
    } else if (std::fabs(p.x - max.x) < 0.0001f) {
        n = qmVector(1.0f, 0.0f, 0.0f);
    } else if (std::fabs(p.y - max.y) < 0.0001f) {
        n = qmVector(0.0f, 1.0f, 0.0f);
    }
    return n.Normalized();
}

