// The mesh statement: vertices with optional normals and texture
// coordinates, triangles as index triples, and the material in force for
// the triangles that follow it. The arrays are gathered first and built
// into a mesh in one step (qmMesh::Build); a file key takes them from a
// model file instead.
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "core/large_alloc.h"
#include "geometry/mesh.h"
#include "scene/mesh_file.h"
#include "scene/parser.h"
#include "scene/statements.h"

namespace {

// Indices are ints, so a list stops short of what an int can count.
template <typename T>
void Append(std::vector<T, qmLargeAllocator<T>>& list, const T& item) {
    if (list.size() >= static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
    list.push_back(item);
}

// Entries taken at once: no more than fit below the limit of Append, so
// that the entry reaching it is read token by token and fails there.
const int kChunk = 256;
template <typename T>
int Room(const std::vector<T, qmLargeAllocator<T>>& list) {
    const size_t left = static_cast<size_t>(INT_MAX) - list.size();
    return left < static_cast<size_t>(kChunk) ? static_cast<int>(left) : kChunk;
}

// A list that must match the v entries one for one: none at all, or as
// many as there are v entries.
void CheckCount(qmParser& parser, size_t vertices, size_t entries, const char* key) {
    if (entries == 0 || entries == vertices) return;
    char message[128];
    std::snprintf(message, sizeof message, "mesh has %zu v entries but %zu %s entries.", vertices, entries, key);
    parser.Error(message);
}

// A t entry's triangle, when its corners are vertices read before it; the
// mesh makes its faces from these corners.
void AddTriangle(qmParser& parser, qmMeshArrays& arrays, const int ijk[3], const qmMaterial* material) {
    const int n = static_cast<int>(arrays.positions.size());
    for (int c = 0; c < 3; ++c) {
        if (ijk[c] < 0 || ijk[c] >= n) {
            parser.Error("triangle indices out of range.");
            return;
        }
    }
    Append(arrays.triangles, qmBVH::MeshTriangle{ijk[0], ijk[1], ijk[2], material});
}

// What can only be checked once every entry is read, and the model of a
// file key, read before the closing brace so that its failure is reported
// at the statement's last line; not at all once the scene has failed.
void FinishEntries(qmParser& parser, qmMeshArrays& arrays, const qmMeshFileKeys& fileKeys, bool haveMaterial,
                   const qmMaterial* material) {
    if (!haveMaterial) parser.Error("Required key \"material\" missing.\n");
    // n and uv entries may be grouped or follow each v, so their counts
    // can only be checked once all are read.
    CheckCount(parser, arrays.positions.size(), arrays.normals.size(), "n");
    CheckCount(parser, arrays.positions.size(), arrays.uvs.size(), "uv");
    if (fileKeys.haveFile && (!arrays.positions.empty() || !arrays.normals.empty() || !arrays.uvs.empty() ||
                              !arrays.triangles.empty()))
        parser.Error("a mesh with a file key takes no v, n, uv or t entries.");
    if (!fileKeys.haveFile && fileKeys.placed)
        parser.Error("scale, translate, fit, up, rotate and normals need a file key.");
    // Every triangle of the model takes the statement's material.
    if (fileKeys.haveFile && material && !parser.AnyErrorPrinted()) {
        std::string error;
        // A relative name is found beside the scene, an absolute one as is.
        const std::string path = fileKeys.file[0] == '/' ? fileKeys.file
                                                         : JoinScenePath(parser.GetFileName(), fileKeys.file.c_str());
        if (!LoadMeshFile(path, fileKeys, material, arrays, error))
            parser.Error(("cannot read model " + error + ".").c_str());
    }
}

}  // namespace

std::unique_ptr<qmMesh> ReadMesh(qmParser& parser, qmMaterialTable& materials, qmSplitAxes& axes) {
    if (parser.PeekKind() == TokenString) parser.ReadString();  // the name is not used
    parser.ReadToken(TokenBeginAggregate);

    qmMeshArrays arrays;
    const qmMaterial* material = nullptr;
    bool haveMaterial = false, materialFailed = false;
    qmMeshFileKeys fileKeys;

    while (parser.PeekKind() == TokenKey) {
        // Runs of plain v and t entries, most of a large mesh, are taken
        // straight from the parser's block, a chunk at a time.
        float xyz[3 * kChunk];
        if (const int n = parser.TakeFloatEntries("v", xyz, Room(arrays.positions))) {
            for (int e = 0; e < n; ++e) arrays.positions.emplace_back(xyz[3 * e], xyz[3 * e + 1], xyz[3 * e + 2]);
            continue;
        }
        int ijk[3 * kChunk];
        if (haveMaterial) {
            const int below = static_cast<int>(arrays.positions.size());
            if (const int n = parser.TakeIntEntries("t", ijk, Room(arrays.triangles), below)) {
                for (int e = 0; e < n; ++e)
                    arrays.triangles.push_back({ijk[3 * e], ijk[3 * e + 1], ijk[3 * e + 2], material});
                continue;
            }
        }
        const char* key = parser.ReadKey();
        if (qmParser::KeyIs(key, "v")) {
            Append(arrays.positions, ReadVector(parser));
        } else if (qmParser::KeyIs(key, "n")) {
            const qmVector n = ReadVector(parser);
            // A zero normal is allowed: its triangles keep the face normal.
            if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z))
                parser.Error("n entry is not a finite vector.");
            Append(arrays.normals, n);
        } else if (qmParser::KeyIs(key, "uv")) {
            parser.ReadToken(TokenBeginList);
            qmTexCoord uv;
            uv.u = parser.ReadFloat();
            uv.v = parser.ReadFloat();
            parser.ReadToken(TokenEndList);
            if (!std::isfinite(uv.u) || !std::isfinite(uv.v)) parser.Error("uv entry is not a finite pair.");
            Append(arrays.uvs, uv);
        } else if (qmParser::KeyIs(key, "t")) {
            if (!haveMaterial) parser.Error("material key must be before triangle key.");
            ReadIntTriple(parser, ijk);
            AddTriangle(parser, arrays, ijk, material);
        } else if (qmParser::KeyIs(key, "material")) {
            material = ReadMaterial(parser, materials);
            haveMaterial = true;
            if (!material) materialFailed = true;
        } else if (ReadMeshFileKey(parser, key, fileKeys)) {
        } else {
            parser.Error("unknown key.");
        }
    }
    FinishEntries(parser, arrays, fileKeys, haveMaterial, material);
    parser.ReadToken(TokenEndAggregate);

    if (parser.TakeError() || materialFailed) return nullptr;
    // Refused (null) when a triangle came before any material.
    return qmMesh::Build(std::move(arrays), axes);
}
