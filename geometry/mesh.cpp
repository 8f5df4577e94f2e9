#include "geometry/mesh.h"

#include <cstdlib>
#include <limits>
#include <new>

#include "core/array.h"
#include "geometry/bvh.h"
#include "geometry/triangle.h"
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

// The positions of the "v" entries, growing by doubling; a failed growth
// leaves the list as it was.
class VertexList {
public:
    VertexList() = default;
    ~VertexList() { std::free(items); }
    VertexList(const VertexList&) = delete;
    VertexList& operator=(const VertexList&) = delete;

    bool Add(const qmVector& v) {
        if (count == capacity) {
            if (capacity > std::numeric_limits<int>::max() / 2) return false;
            int grown = capacity ? capacity * 2 : 1;
            void* fresh = std::realloc(items, sizeof(qmVector) * static_cast<size_t>(grown));
            if (!fresh) return false;
            items = static_cast<qmVector*>(fresh);
            capacity = grown;
        }
        items[count++] = v;
        return true;
    }
    int Count() const { return count; }
    const qmVector& operator[](int i) const { return items[i]; }

private:
    qmVector* items = nullptr;
    int count = 0;
    int capacity = 0;
};

}  // namespace

qmMesh* ReadMesh(qmParser& parser) {
    if (parser.PeekKind() == TokenString) parser.ReadString();  // the name is not used
    parser.ReadToken(TokenBeginAggregate);

    VertexList vertices;
    qmArray<qmSurface> triangles;
    const qmMaterial* material = nullptr;
    bool haveMaterial = false, materialFailed = false, outOfMemory = false;

    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        if (qmParser::KeyIs(key, "v")) {
            qmVector v;
            parser.ReadToken(TokenBeginList);
            v.x = parser.ReadFloat();
            v.y = parser.ReadFloat();
            v.z = parser.ReadFloat();
            parser.ReadToken(TokenEndList);
            if (!vertices.Add(v) && !outOfMemory) {
                outOfMemory = true;
                parser.Error("out of memory.");
            }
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
            // Only the positions are given; normals and texture
            // coordinates stay zero.
            qmVertex a, b, c;
            a.position = vertices[i];
            b.position = vertices[j];
            c.position = vertices[k];
            qmTriangle* triangle = new (std::nothrow) qmTriangle(a, b, c, material);
            if (!triangle || !triangles.Add(triangle)) {
                delete triangle;
                if (!outOfMemory) {
                    outOfMemory = true;
                    parser.Error("out of memory.");
                }
            }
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

    if (parser.TakeError() || materialFailed) {
        for (int i = 0; i < triangles.Count(); ++i) delete triangles[i];
        return nullptr;
    }
    qmMesh* mesh = new qmMesh();
    mesh->count = triangles.Count();
    // Without triangles the mesh stays empty and nothing hits it.
    if (mesh->count > 0) mesh->root = qmBVH::Build(triangles, false);
    return mesh;
}
