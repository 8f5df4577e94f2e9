#include "geometry/mesh.h"

bool qmMesh::Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const {
    return root ? root->Intersect(ray, range, hit) : false;
}

bool qmMesh::Occluded(const qmRay& ray, const qmRange& range) const {
    return root ? root->Occluded(ray, range) : false;
}

qmPassage qmMesh::Pass(const qmRay& ray, const qmRange& range, qmPassTest passes, qmCrossings& out) const {
    return root ? root->Pass(ray, range, passes, out) : qmPassage::Open;
}

namespace {

bool AllHaveMaterials(const qmBVH::MeshTriangle* triangles, size_t count) {
    for (size_t t = 0; t < count; ++t)
        if (!triangles[t].material) return false;
    return true;
}

}  // namespace

// A mesh without triangles reports the empty box, which widens no union
// it takes part in.
qmBBox qmMesh::GetBounds() const { return root ? root->GetBounds() : qmBBox::Empty(); }

std::unique_ptr<qmMesh> qmMesh::Build(const qmVector* vertices, const qmBVH::MeshTriangle* triangles, int count,
                                      qmSplitAxes& axes) {
    if (!AllHaveMaterials(triangles, static_cast<size_t>(count > 0 ? count : 0))) return nullptr;
    std::unique_ptr<qmMesh> mesh(new qmMesh());
    mesh->count = count;
    // Without triangles the mesh stays empty and nothing hits it.
    if (count > 0) {
        mesh->root = qmBVH::BuildMesh(vertices, triangles, count, axes);
    }
    return mesh;
}

std::unique_ptr<qmMesh> qmMesh::Build(const qmMeshArrays& arrays, qmSplitAxes& axes) {
    const size_t vertices = arrays.positions.size();
    const bool normals = !arrays.normals.empty(), uvs = !arrays.uvs.empty();
    if ((normals && arrays.normals.size() != vertices) || (uvs && arrays.uvs.size() != vertices)) return nullptr;
    const int count = static_cast<int>(arrays.triangles.size());
    // Positions only: the tree makes the triangles in its own block, in
    // leaf order, and keeps no other copy of them.
    if (!normals && !uvs) return Build(arrays.positions.data(), arrays.triangles.data(), count, axes);

    if (!AllHaveMaterials(arrays.triangles.data(), arrays.triangles.size())) return nullptr;
    std::unique_ptr<qmMesh> mesh(new qmMesh());
    mesh->count = count;
    if (count == 0) return mesh;
    auto corner = [&](int i) {
        const size_t k = static_cast<size_t>(i);
        qmVertex v;
        v.position = arrays.positions[k];
        if (normals) v.normal = arrays.normals[k];
        if (uvs) v.texcoord = arrays.uvs[k];
        return v;
    };
    if (count == 1) {
        // Its own root, as a mesh of positions only would have it.
        const qmBVH::MeshTriangle& t = arrays.triangles[0];
        mesh->root = std::make_unique<qmTriangle>(corner(t.i), corner(t.j), corner(t.k), t.material);
        return mesh;
    }
    mesh->triangles.reserve(static_cast<size_t>(count));
    for (const qmBVH::MeshTriangle& t : arrays.triangles)
        mesh->triangles.emplace_back(corner(t.i), corner(t.j), corner(t.k), t.material);
    // The same partition tree BuildMesh makes, over the triangles in place.
    std::vector<const qmSurface*, qmLargeAllocator<const qmSurface*>> leaves(static_cast<size_t>(count));
    for (int t = 0; t < count; ++t) leaves[static_cast<size_t>(t)] = &mesh->triangles[static_cast<size_t>(t)];
    mesh->root = qmBVH::Build(leaves.data(), count, false, axes);
    return mesh;
}
