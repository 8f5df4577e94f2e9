// qmMesh: a triangle mesh acting as one surface over a private hierarchy
// of its triangles, and qmMeshArrays, what a mesh is built from.
#pragma once

#include <memory>
#include <vector>

#include "core/large_alloc.h"
#include "geometry/bvh.h"
#include "geometry/surface.h"
#include "geometry/triangle.h"

// A mesh as a reader gathers it: vertex positions, optionally a normal and
// a texture-coordinate pair per vertex (the k-th belonging to the k-th
// position), and triangles as vertex indices with a material each.
struct qmMeshArrays {
    std::vector<qmVector, qmLargeAllocator<qmVector>> positions;
    std::vector<qmVector, qmLargeAllocator<qmVector>> normals;     // empty, or one per position
    std::vector<qmTexCoord, qmLargeAllocator<qmTexCoord>> uvs;     // empty, or one per position
    std::vector<qmBVH::MeshTriangle, qmLargeAllocator<qmBVH::MeshTriangle>> triangles;
};

class qmMesh : public qmCompositeSurface {
public:
    qmMesh() = default;
    qmMesh(const qmMesh&) = delete;
    qmMesh& operator=(const qmMesh&) = delete;
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override;
    bool Occluded(const qmRay& ray, const qmRange& range) const override;
    qmPassage Pass(const qmRay& ray, const qmRange& range, qmPassTest passes, qmCrossings& out) const override;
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
    // The same from gathered arrays, which it takes over (the triangles are
    // released once the mesh's own faces are made): the faces' corners
    // carry the vertices' normals and texture coordinates where the arrays
    // have them. Also null when normals or uvs is neither empty nor as long
    // as positions. Indices must be checked against positions.
    static std::unique_ptr<qmMesh> Build(qmMeshArrays&& arrays, qmSplitAxes& axes);

    int count = 0;
    // The tree over the faces (or the one face), which refer to vertices;
    // null for a mesh without triangles.
    std::unique_ptr<qmSurface> root;

private:
    // Kept once for all faces; never moves, as the mesh itself does not.
    qmMeshVertices vertices;
};
