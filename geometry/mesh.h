// qmMesh: a triangle mesh acting as one surface over a private hierarchy
// of its triangles, and the mesh statement reader.
#pragma once

#include "geometry/surface.h"

class qmParser;

class qmMesh : public qmCompositeSurface {
public:
    qmMesh() = default;
    ~qmMesh() override;
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    qmBBox GetBounds() const override;
    int GetTriangleCount() const { return count; }

    int count = 0;
    qmSurface* root = nullptr;  // owned; null for a mesh without triangles
};

// Reads one mesh statement after its keyword; null when malformed.
qmMesh* ReadMesh(qmParser& parser);
