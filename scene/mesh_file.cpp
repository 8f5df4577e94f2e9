/*
 * Reads the model-file keys of a mesh statement and turns the named model into mesh arrays. Key
 * reading only fills the key record and reports bad values to the parser. Loading then runs in a
 * fixed order: read, place, compute normals if asked, check sizes and indices, and only then move
 * the lists across. A failure on the way returns false with a reason and leaves the arrays
 * untouched.
 */
#include "scene/mesh_file.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "scene/parser.h"
#include "scene/statements.h"

namespace {

bool Finite(float x) { return std::isfinite(x); }

// Moves a model list into a mesh list, releasing the model's copy at once
// so a big model is never held twice over.
template <typename From, typename To, typename Convert>
void MoveList(From& from, To& to, Convert convert) {
    // The exact reserve spares push_back from regrowing, which would briefly hold two copies of
    // the new list.
    to.reserve(from.size());
    for (const auto& item : from) to.push_back(convert(item));
    // Swapping with an empty temporary frees the storage here; clear() would keep the capacity.
    From().swap(from);
}

}  // namespace

bool ReadMeshFileKey(qmParser& parser, const char* key, qmMeshFileKeys& keys) {
    if (qmParser::KeyIs(key, "file")) {
        if (keys.haveFile) parser.Error("file key given twice.");
        keys.haveFile = true;
        // Copied into the string at once, as ReadString returns the parser's own buffer, which the
        // next string or key overwrites.
        keys.file = parser.ReadString();
        if (keys.file.empty()) parser.Error("file name is empty.");
    } else if (qmParser::KeyIs(key, "scale")) {
        keys.placement.scale = parser.ReadFloat();
        // A negative scale passes. Error only records and prints, so a refused value stays in keys
        // and the parser's error state has to be checked before they are used.
        if (!Finite(keys.placement.scale) || keys.placement.scale == 0.0f)
            parser.Error("scale must be a finite number other than 0.");
    } else if (qmParser::KeyIs(key, "translate")) {
        const qmVector move = ReadVector(parser);
        keys.placement.move[0] = move.x;
        keys.placement.move[1] = move.y;
        keys.placement.move[2] = move.z;
        if (!Finite(move.x) || !Finite(move.y) || !Finite(move.z)) parser.Error("translate must be a finite vector.");
    } else if (qmParser::KeyIs(key, "fit")) {
        keys.placement.fit = parser.ReadFloat();
        if (!Finite(keys.placement.fit) || keys.placement.fit <= 0.0f)
            parser.Error("fit must be a finite number above 0.");
    } else if (qmParser::KeyIs(key, "rotate")) {
        const qmVector turn = ReadVector(parser);
        keys.placement.rotate[0] = turn.x;
        keys.placement.rotate[1] = turn.y;
        keys.placement.rotate[2] = turn.z;
        if (!Finite(turn.x) || !Finite(turn.y) || !Finite(turn.z)) parser.Error("rotate must be a finite vector.");
    } else if (qmParser::KeyIs(key, "normals")) {
        keys.computeNormals = ReadTruth(parser, "normals");
    } else if (qmParser::KeyIs(key, "up")) {
        const char* axis = parser.ReadString();
        if (std::strcmp(axis, "x") == 0 || std::strcmp(axis, "y") == 0 || std::strcmp(axis, "z") == 0)
            keys.placement.up = axis[0];
        else
            parser.Error("up must be \"x\", \"y\" or \"z\".");
    } else {
        return false;
    }
    if (!qmParser::KeyIs(key, "file")) keys.placed = true;
    return true;
}

bool LoadMeshFile(const std::string& path, const qmMeshFileKeys& keys, const qmMaterial* material,
                  qmMeshArrays& arrays, std::string& error) {
    qmModel model;
    if (!ReadModelFile(path, model, error)) return false;
    if (!PlaceModel(model, keys.placement, error)) {
        // The placement error gets the path put in front here, while the reader's own error is
        // passed on as it is.
        error = path + ": " + error;
        return false;
    }
    // Once placed, as meshconv computes them, so a mirrored model's
    // normals still point out of its swapped faces.
    if (keys.computeNormals) ComputeNormals(model);
    // Mesh indices are ints.
    if (model.vertices.size() > static_cast<size_t>(INT_MAX) || model.triangles.size() > static_cast<size_t>(INT_MAX)) {
        error = path + ": too many vertices or triangles for one mesh";
        return false;
    }
    // Lossless because of the size check above.
    const int n = static_cast<int>(model.vertices.size());
    // With 3 vertices, indices 0 to 2 pass and 3 is refused; with none, any triangle is refused.
    for (const qmModelTriangle& t : model.triangles) {
        if (t.a < 0 || t.a >= n || t.b < 0 || t.b >= n || t.c < 0 || t.c >= n) {
            error = path + ": triangle indices out of range";
            return false;
        }
    }
    // MoveList appends, so arrays must come in empty: positions already there would shift the
    // vertices the triangle indices refer to.
    MoveList(model.vertices, arrays.positions, [](const qmModelPoint& p) { return qmVector(p.x, p.y, p.z); });
    MoveList(model.normals, arrays.normals, [](const qmModelPoint& p) { return qmVector(p.x, p.y, p.z); });
    MoveList(model.uvs, arrays.uvs, [](const qmModelUV& t) { return qmTexCoord{t.u, t.v}; });
    MoveList(model.triangles, arrays.triangles,
             [material](const qmModelTriangle& t) { return qmBVH::MeshTriangle{t.a, t.b, t.c, material}; });
    return true;
}
