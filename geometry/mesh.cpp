#include "geometry/mesh.h"

#include <limits>

qmMesh::~qmMesh() { delete root; }

bool qmMesh::Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const {
    return root ? root->Intersect(ray, range, hit) : false;
}

bool qmMesh::Occluded(const qmRay& ray, const qmRange& range) const {
    return root ? root->Occluded(ray, range) : false;
}

// A mesh without triangles reports an empty box (min above max on every
// axis), which widens no union it takes part in.
qmBBox qmMesh::GetBounds() const {
    if (root) return root->GetBounds();
    const float inf = std::numeric_limits<float>::infinity();
    qmBBox empty;
    empty.min = qmVector(inf, inf, inf);
    empty.max = qmVector(-inf, -inf, -inf);
    return empty;
}

std::unique_ptr<qmMesh> qmMesh::Build(const qmVector* vertices, const qmBVH::MeshTriangle* triangles, int count,
                                      qmSplitAxes& axes) {
    for (int t = 0; t < count; ++t)
        if (!triangles[t].material) return nullptr;
    std::unique_ptr<qmMesh> mesh(new qmMesh());
    mesh->count = count;
    // Without triangles the mesh stays empty and nothing hits it.
    if (count > 0) {
        mesh->root = qmBVH::BuildMesh(vertices, triangles, count, axes).release();
    }
    return mesh;
}
