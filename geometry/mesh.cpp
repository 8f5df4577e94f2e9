#include "geometry/mesh.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "core/array.h"
#include "core/large_alloc.h"
#include "geometry/bvh.h"
#include "scene/material.h"
#include "scene/parser.h"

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

namespace {

// A list of plain records growing by doubling, for the positions of the
// "v" entries and the corners of the "t" entries; a failed growth leaves
// the list as it was.
template <typename T>
class RecordList {
public:
    RecordList() = default;
    ~RecordList() { std::free(items); }
    RecordList(const RecordList&) = delete;
    RecordList& operator=(const RecordList&) = delete;

    bool Add(const T& v) {
        if (count == capacity) {
            if (capacity > std::numeric_limits<int>::max() / 2) return false;
            int grown = capacity ? capacity * 2 : 1;
            void* fresh = qmAllocateLarge(sizeof(T) * static_cast<size_t>(grown));
            if (!fresh) return false;
            if (count) std::memcpy(fresh, items, sizeof(T) * static_cast<size_t>(count));
            std::free(items);
            items = static_cast<T*>(fresh);
            capacity = grown;
        }
        items[count++] = v;
        return true;
    }
    int Count() const { return count; }
    const T& operator[](int i) const { return items[i]; }
    const T* Data() const { return items; }

private:
    T* items = nullptr;
    int count = 0;
    int capacity = 0;
};

}  // namespace

qmMesh* ReadMesh(qmParser& parser) {
    if (parser.PeekKind() == TokenString) parser.ReadString();  // the name is not used
    parser.ReadToken(TokenBeginAggregate);

    RecordList<qmVector> vertices;
    RecordList<qmBVH::MeshTriangle> triangles;
    const qmMaterial* material = nullptr;
    bool haveMaterial = false, materialFailed = false, outOfMemory = false;
    auto noMemory = [&] {
        if (!outOfMemory) {
            outOfMemory = true;
            parser.Error("out of memory.");
        }
    };

    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        if (qmParser::KeyIs(key, "v")) {
            if (!vertices.Add(ReadVector(parser))) noMemory();
        } else if (qmParser::KeyIs(key, "t")) {
            if (!haveMaterial) parser.Error("material key must be before triangle key.");
            parser.ReadToken(TokenBeginList);
            int i = parser.ReadInt();
            int j = parser.ReadInt();
            int k = parser.ReadInt();
            parser.ReadToken(TokenEndList);
            const int n = vertices.Count();
            if (i < 0 || i >= n || j < 0 || j >= n || k < 0 || k >= n) {
                parser.Error("triangle indices out of range.");
                continue;
            }
            // The triangles themselves are made once the hierarchy has
            // put them in order.
            if (!triangles.Add(qmBVH::MeshTriangle{i, j, k, material})) noMemory();
        } else if (qmParser::KeyIs(key, "material")) {
            material = ReadMaterial(parser);
            haveMaterial = true;
            if (!material) materialFailed = true;
        } else {
            parser.Error("unknown key.");
        }
    }
    if (!haveMaterial) parser.Error("Required key \"material\" missing.\n");
    parser.ReadToken(TokenEndAggregate);

    if (parser.TakeError() || materialFailed) return nullptr;
    // A triangle read before any material has none; such a mesh is refused
    // whatever became of the error flag, since shading needs a material.
    for (int t = 0; t < triangles.Count(); ++t)
        if (!triangles[t].material) return nullptr;
    qmMesh* mesh = new qmMesh();
    mesh->count = triangles.Count();
    // Without triangles the mesh stays empty and nothing hits it.
    if (mesh->count > 0) {
        mesh->root = qmBVH::BuildMesh(vertices.Data(), triangles.Data(), triangles.Count());
        if (!mesh->root) {
            parser.Error("out of memory.");
            parser.TakeError();
            delete mesh;
            return nullptr;
        }
    }
    return mesh;
}
