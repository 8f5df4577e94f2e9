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

// Each triangle's place in the mesh's material list, which it fills in
// the order the triangles first name them; empty when every triangle has
// the same one (most meshes).
std::vector<uint32_t> PlacesOf(const qmBVH::MeshTriangle* triangles, size_t count,
                               std::vector<const qmMaterial*>& list) {
    MaterialPlaces places(list);
    places.Of(triangles[0].material);
    size_t t = 1;
    while (t < count && triangles[t].material == triangles[0].material) ++t;
    std::vector<uint32_t> of;
    if (t == count) return of;
    of.reserve(count);
    of.assign(t, 0);
    for (; t < count; ++t) of.push_back(places.Of(triangles[t].material));
    return of;
}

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
    std::vector<uint32_t> places = PlacesOf(arrays.triangles.data(), arrays.triangles.size(), shared.materials);
    // The faces are made where the tree puts them, straight from the
    // triangles, which go as soon as they are made.
    const qmBVH::MeshTriangle* triangles = arrays.triangles.data();
    const uint32_t* place = places.empty() ? nullptr : places.data();
    const qmMeshVertices* on = &shared;
    const auto face = [triangles, place, on](int t) {
        const qmBVH::MeshTriangle& c = triangles[t];
        return qmMeshFace(on, c.i, c.j, c.k, place ? place[t] : 0);
    };
    const auto madeAll = [&] {
        decltype(arrays.triangles)().swap(arrays.triangles);
        std::vector<uint32_t>().swap(places);
    };
    mesh->root = qmBVH::BuildMesh(count, face, madeAll, axes);
    return mesh;
}
