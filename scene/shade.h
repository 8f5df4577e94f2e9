// qmShadeOptions, the hit record shading works from, and Shade, the local
// term of a primary ray's hit (see qmTracer for the whole road of a ray).
#pragma once

#include "core/hit_record.h"
#include "core/vector.h"

class qmScene;

// How a hit is shaded; the defaults are the plain picture.
struct qmShadeOptions {
    bool shadows = true;  // a shadow ray per light
    bool smooth = false;  // blend a triangle's vertex normals where it has them
    // The most rays on one road from the eye: 1 is the primary ray alone,
    // each reflection or refraction one more.
    int depth = 5;
};

// The largest depth; with two secondary rays a hit, the rays of a pixel
// are bounded by the weight cut-off long before.
const int kMaxDepth = 64;

// What shading needs of a hit, computed once: the point, the surface's
// normals there and the side hit, the incoming ray, its material and, when
// a texture of the material reads them, the texture coordinates.
qmHitRecord MakeHitRecord(const qmRay& ray, const qmHit& hit, bool smooth = false);

// The local term at a primary ray's hit, clamped.
qmVector Shade(const qmScene& scene, const qmRay& ray, const qmHit& hit, const qmShadeOptions& options);
