// Shade: the colour seen along a primary ray at its nearest hit (ambient,
// diffuse and specular terms per light, with optional shadow rays), and
// the hit record it shades from.
#pragma once

#include "core/hit_record.h"
#include "core/vector.h"

class qmScene;

// How a hit is shaded; the defaults are the plain picture.
struct qmShadeOptions {
    bool shadows = true;  // a shadow ray per light
    bool smooth = false;  // blend a triangle's vertex normals where it has them
};

// What shading needs of a hit, computed once: the point, the surface's
// normal there, its material and, when a texture of the material reads
// them, the texture coordinates.
qmHitRecord MakeHitRecord(const qmRay& ray, const qmHit& hit, bool smooth = false);

qmVector Shade(const qmScene& scene, const qmRay& ray, const qmHit& hit, const qmShadeOptions& options);
