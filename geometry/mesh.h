// qmMesh: a triangle mesh acting as one surface over a private hierarchy
// of its triangles, and the mesh statement reader.
#pragma once

#include "geometry/surface.h"

class qmParser;

class qmMesh : public qmCompositeSurface {
public:
    qmMesh() = default;
    ~qmMesh() override;
    qmMesh(const qmMesh&) = delete;
    qmMesh& operator=(const qmMesh&) = delete;
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    bool Occluded(const qmRay& ray, const qmRange& range) const override;
    // The root's box; for a mesh without triangles an empty box with min
    // above max on every axis.
    qmBBox GetBounds() const override;
    int GetTriangleCount() const { return count; }
    // The reader makes a mesh only of triangles that all have a material.
    bool Shadeable() const override { return true; }

    int count = 0;
    qmSurface* root = nullptr;  // owned; null for a mesh without triangles
};

// Reads one mesh statement after its keyword; null when malformed.
qmMesh* ReadMesh(qmParser& parser);
