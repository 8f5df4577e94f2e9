#include "geometry/mesh.h"

#include <algorithm>
#include <unordered_map>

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
    qmMeshArrays arrays;
    if (count > 0) {
        int used = 0;
        for (int t = 0; t < count; ++t)
            used = std::max(used, std::max(triangles[t].i, std::max(triangles[t].j, triangles[t].k)) + 1);
        arrays.positions.assign(vertices, vertices + used);
        arrays.triangles.assign(triangles, triangles + count);
    }
    return Build(std::move(arrays), axes);
}

namespace {

// The place of each material in the mesh's list, made as the triangles
// name them: most meshes have one material, or a few in long runs.
class MaterialPlaces {
public:
    explicit MaterialPlaces(std::vector<const qmMaterial*>& list) : list(list) {}
    uint32_t Of(const qmMaterial* material) {
        if (!list.empty() && list[last] == material) return last;
        const auto found = places.emplace(material, static_cast<uint32_t>(list.size()));
        if (found.second) list.push_back(material);
        last = found.first->second;
        return last;
    }

private:
    std::vector<const qmMaterial*>& list;
    std::unordered_map<const qmMaterial*, uint32_t> places;
    uint32_t last = 0;
};

}  // namespace

std::unique_ptr<qmMesh> qmMesh::Build(qmMeshArrays&& arrays, qmSplitAxes& axes) {
    const size_t vertices = arrays.positions.size();
    const bool normals = !arrays.normals.empty(), uvs = !arrays.uvs.empty();
    if ((normals && arrays.normals.size() != vertices) || (uvs && arrays.uvs.size() != vertices)) return nullptr;
    if (!AllHaveMaterials(arrays.triangles.data(), arrays.triangles.size())) return nullptr;
    std::unique_ptr<qmMesh> mesh(new qmMesh());
    const int count = static_cast<int>(arrays.triangles.size());
    mesh->count = count;
    // Without triangles the mesh stays empty and nothing hits it.
    if (count == 0) return mesh;
    qmMeshVertices& shared = mesh->vertices;
    shared.positions = std::move(arrays.positions);
    shared.normals = std::move(arrays.normals);
    shared.uvs = std::move(arrays.uvs);
    qmMeshFaceList faces;
    faces.reserve(static_cast<size_t>(count));
    MaterialPlaces places(shared.materials);
    for (const qmBVH::MeshTriangle& t : arrays.triangles)
        faces.emplace_back(&shared, t.i, t.j, t.k, places.Of(t.material));
    decltype(arrays.triangles)().swap(arrays.triangles);
    mesh->root = qmBVH::BuildMesh(std::move(faces), axes);
    return mesh;
}
