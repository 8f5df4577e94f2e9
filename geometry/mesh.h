// qmMesh: a triangle mesh acting as one surface over a private hierarchy
// of its triangles.
#pragma once

#include <memory>

#include "geometry/bvh.h"
#include "geometry/surface.h"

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
    // Build makes a mesh only of triangles that all have a material.
    bool Shadeable() const override { return true; }

    // A mesh over triangles given as vertex indices with a material each
    // (indices already checked); empty for none. Null when a triangle has
    // no material, since shading could not take it. Throws std::bad_alloc
    // when memory runs out.
    static std::unique_ptr<qmMesh> Build(const qmVector* vertices, const qmBVH::MeshTriangle* triangles, int count,
                                        qmSplitAxes& axes);

    int count = 0;
    qmSurface* root = nullptr;  // owned; null for a mesh without triangles
};
