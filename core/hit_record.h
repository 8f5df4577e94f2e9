// qmTexCoord, the texture-coordinate pair, and qmHitRecord: what shading
// and textures know of a hit, filled once after the nearest hit is found.
#pragma once

#include "core/vector.h"

struct qmMaterial;
class qmSurface;

struct qmTexCoord {
    float u = 0.0f;
    float v = 0.0f;
};

// The side of a surface a ray arrived from: the front is the side its
// geometric normal points to (a sphere's or a box's outside).
enum class qmSide : unsigned char { Front, Back };

struct qmHitRecord {
    qmVector point;
    qmVector normal;     // for shading: under smooth shading a triangle's blend of its corners' normals
    qmVector geometric;  // the surface's own normal, which decides the side
    qmVector incoming;   // the direction of the ray that hit, as cast (not normalised)
    // Under smooth shading, where rays leaving towards the incoming side
    // start: the point, or on a triangle with corner normals the point
    // lifted towards the corners' tangent planes. Not set otherwise.
    qmVector lifted;
    // Under smooth shading, whether normal is a blend of a triangle's corner
    // normals (the smooth surface stands in for the facets).
    bool blended = false;
    float t = 0.0f;  // of the hit along the ray, in multiples of incoming
    qmSide side = qmSide::Front;
    qmTexCoord uv;  // zero unless the material's textures use them
    const qmMaterial* material = nullptr;
    const qmSurface* primitive = nullptr;
};
