/*
 * Answers ray queries by running the shared test on a record made afresh from centre and radius,
 * and turns surface points into normals and angular texture coordinates.
 */
#include "geometry/sphere.h"

#include <cmath>

qmSphere::qmSphere(const qmVector& center_, float radius_, const qmMaterial* material_)
    : center(center_), radius(radius_), material(material_) {}

bool qmSphere::Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const {
    float t;
    if (!IntersectSphere(Record(), ray, ray.direction.Dot(ray.direction), range, t)) return false;
    hit.t = t;
    hit.surface = this;
    return true;
}

qmBBox qmSphere::GetBounds() const {
    return PrimitiveBounds(qmBBox{qmVector(center.x - radius, center.y - radius, center.z - radius),
                                  qmVector(center.x + radius, center.y + radius, center.z + radius)});
}

qmVector qmSphere::GetNormal(const qmVector& point) const { return Sub(point, center).DividedByLength(); }

qmTexCoord qmSphere::GetTexCoords(const qmVector& point) const {
    // Rounding can put the cosine a hair outside [-1, 1] at the poles.
    float cosTheta = (point.y - center.y) / radius;
    if (cosTheta > 1.0f) cosTheta = 1.0f;
    if (cosTheta < -1.0f) cosTheta = -1.0f;
    float theta = std::acos(cosTheta) * 180.0f * 0.31830987f;
    float phi = std::atan2(point.x - center.x, point.z - center.z) * 180.0f * 0.31830987f;
    // atan2 gives -180 to 180 degrees, so the negative half moves up a full turn: offset (-2, 0,
    // 0) gives -90, then 270, and u = 0.75.
    if (phi < 0.0f) phi += 360.0f;
    qmTexCoord tc;
    tc.u = phi * 0.0027777778f;
    // With a positive radius theta is 0 at the top pole, hence v = 1 there.
    tc.v = (180.0f - theta) * 0.0055555557f;
    return tc;
}

