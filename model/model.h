// qmModel: a triangle model read from an OBJ or PLY file, as velt's mesh
// statement and meshconv take it: positions, optional per-vertex normals
// and texture coordinates, and triangles as index triples. The readers fill
// it and PlaceModel moves it into the scene. Nothing here prints: every
// failure comes back as a message text, so the caller prints it once.
#pragma once

#include <string>
#include <vector>

#include "core/large_alloc.h"

class qmModelInput;

struct qmModelPoint {
    float x, y, z;
};

struct qmModelUV {
    float u, v;
};

// A triangle as three zero-based vertex indices, corners in file order.
struct qmModelTriangle {
    int a, b, c;
};

// The big arrays sit on large pages where the system has them: touching
// fresh memory a page at a time is much of what reading a large model
// costs otherwise.
template <typename T>
using qmModelArray = std::vector<T, qmLargeAllocator<T>>;

struct qmModel {
    qmModelArray<qmModelPoint> vertices;
    // Each empty, or one entry per vertex. A normal of zero length means
    // the file gave the corner none (the triangle is meant to look flat).
    qmModelArray<qmModelPoint> normals;
    qmModelArray<qmModelUV> uvs;
    qmModelArray<qmModelTriangle> triangles;
};

// Opens the file and picks the reader: a .ply or .obj extension decides,
// otherwise a file starting with the line "ply" is read as PLY and anything
// else as OBJ. Also refuses a model without faces. On failure error is
// "<path>:<line>: <message>" (binary PLY data: "<path>: <element> <n>:
// <message>", whole-file problems "<path>: <message>") and model is left in
// no defined state.
bool ReadModelFile(const std::string& path, qmModel& model, std::string& error);

// The readers over any input; name is the file name used in messages.
bool ReadObj(qmModelInput& in, const std::string& name, qmModel& model, std::string& error);
bool ReadPly(qmModelInput& in, const std::string& name, qmModel& model, std::string& error);
// The same over a file image in memory.
bool ParseObj(const std::string& name, const std::string& data, qmModel& model, std::string& error);
bool ParsePly(const std::string& name, const std::string& data, qmModel& model, std::string& error);

// Where a model goes in the scene. Applied in this order: the up-axis turn,
// the rotation, the fit, the scale, the move.
struct qmPlacement {
    // The model's up axis, 'x', 'y' or 'z': a quarter turn takes it to +y
    // (z: (x, y, z) -> (x, z, -y); x: (x, y, z) -> (-y, x, z); y: none).
    char up = 'y';
    // Degrees about x, then about y, then about z, each anticlockwise seen
    // from the positive end of its axis (the right-hand rule). Whole
    // multiples of 90 turn exactly.
    float rotate[3] = {0.0f, 0.0f, 0.0f};
    // When above 0, scales uniformly so that the largest extent of the
    // model's box is fit, and centres the box at the origin.
    float fit = 0.0f;
    // Scale factor, not 0; a negative one mirrors the model, and then the
    // corners of every triangle are swapped so that faces keep pointing
    // outward.
    float scale = 1.0f;
    float move[3] = {0.0f, 0.0f, 0.0f};
};

// Moves positions (and turns normals with the model) as placement says.
// Fails when an angle is not finite, when a coordinate would no longer be
// a finite float, or when a model of zero extent is to be fit; model is
// then left in no defined state.
bool PlaceModel(qmModel& model, const qmPlacement& placement, std::string& error);

// Area-weighted vertex normals: each vertex gets the sum of the
// unnormalised cross products of the triangles that use it, normalised
// (zero when the sum is zero). Replaces any normals the model had.
void ComputeNormals(qmModel& model);

// The smallest box around the vertices (all zero for a model without any).
void ModelBounds(const qmModel& model, qmModelPoint& min, qmModelPoint& max);
