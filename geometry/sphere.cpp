#include "geometry/sphere.h"

#include <cmath>


qmSphere::qmSphere(const qmVector& center_, float radius_, const qmMaterial* material_)
    : center(center_), radius(radius_), material(material_) {}

bool qmSphere::Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const {
    const qmVector& d = ray.direction;
    qmVector L = Sub(ray.origin, center);
    float a = d.Dot(d);
    float b = 2.0f * L.Dot(d);
    float k = L.Dot(L) - radius * radius;
    float D = b * b - 4.0f * a * k;
    if (D < 0.0001f) return false;
    float s = std::sqrt(D);
    float t = (-b - s) / (2.0f * a);
    if (range.tmin < t && t < range.tmax) {
        hit.t = t;
        hit.surface = this;
        return true;
    }
    t = (s - b) / (2.0f * a);
    if (range.tmin < t && t < range.tmax) {
        hit.t = t;
        hit.surface = this;
        return true;
    }
    return false;
}

qmBBox qmSphere::GetBounds() const {
    qmBBox box(qmVector(center.x - radius, center.y - radius, center.z - radius),
               qmVector(center.x + radius, center.y + radius, center.z + radius));
    box.Fix();
    return box;
}

qmVector qmSphere::GetNormal(const qmVector& point) const { return Sub(point, center).Normalized(); }

qmTexCoord qmSphere::GetTexCoords(const qmVector& point) const {
    // Rounding can put the cosine a hair outside [-1, 1] at the poles.
    float cosTheta = (point.y - center.y) / radius;
    if (cosTheta > 1.0f) cosTheta = 1.0f;
    if (cosTheta < -1.0f) cosTheta = -1.0f;
    float theta = std::acos(cosTheta) * 180.0f * 0.31830987f;
    float phi = std::atan2(point.x - center.x, point.z - center.z) * 180.0f * 0.31830987f;
    if (phi < 0.0f) phi += 360.0f;
    qmTexCoord tc;
    tc.u = phi * 0.0027777778f;
    tc.v = (180.0f - theta) * 0.0055555557f;
    return tc;
}

