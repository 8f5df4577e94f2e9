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

struct qmHitRecord {
    qmVector point;
    qmVector normal;
    qmTexCoord uv;  // zero unless the material's textures use them
    const qmMaterial* material = nullptr;
    const qmSurface* primitive = nullptr;
};
