// The mesh statement: vertices, triangles as index triples, and the
// material in force for the triangles that follow it.
#include <climits>
#include <new>
#include <vector>

#include "core/large_alloc.h"
#include "geometry/mesh.h"
#include "scene/parser.h"
#include "scene/statements.h"

namespace {

// Indices are ints, so a list stops short of what an int can count.
template <typename T>
void Append(std::vector<T, qmLargeAllocator<T>>& list, const T& item) {
    if (list.size() >= static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
    list.push_back(item);
}

}  // namespace

std::unique_ptr<qmMesh> ReadMesh(qmParser& parser, qmMaterialTable& materials, qmSplitAxes& axes) {
    if (parser.PeekKind() == TokenString) parser.ReadString();  // the name is not used
    parser.ReadToken(TokenBeginAggregate);

    std::vector<qmVector, qmLargeAllocator<qmVector>> vertices;
    std::vector<qmBVH::MeshTriangle, qmLargeAllocator<qmBVH::MeshTriangle>> triangles;
    const qmMaterial* material = nullptr;
    bool haveMaterial = false, materialFailed = false;

    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        if (qmParser::KeyIs(key, "v")) {
            Append(vertices, ReadVector(parser));
        } else if (qmParser::KeyIs(key, "t")) {
            if (!haveMaterial) parser.Error("material key must be before triangle key.");
            parser.ReadToken(TokenBeginList);
            int i = parser.ReadInt();
            int j = parser.ReadInt();
            int k = parser.ReadInt();
            parser.ReadToken(TokenEndList);
            const int n = static_cast<int>(vertices.size());
            if (i < 0 || i >= n || j < 0 || j >= n || k < 0 || k >= n) {
                parser.Error("triangle indices out of range.");
                continue;
            }
            // The triangles themselves are made once the hierarchy has
            // put them in order.
            Append(triangles, qmBVH::MeshTriangle{i, j, k, material});
        } else if (qmParser::KeyIs(key, "material")) {
            material = ReadMaterial(parser, materials);
            haveMaterial = true;
            if (!material) materialFailed = true;
        } else {
            parser.Error("unknown key.");
        }
    }
    if (!haveMaterial) parser.Error("Required key \"material\" missing.\n");
    parser.ReadToken(TokenEndAggregate);

    if (parser.TakeError() || materialFailed) return nullptr;
    // Refused (null) when a triangle came before any material.
    return qmMesh::Build(vertices.data(), triangles.data(), static_cast<int>(triangles.size()), axes);
}
