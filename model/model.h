// qmModel: a triangle model read from an OBJ or PLY file. The readers fill
// it; meshconv writes it as a mesh block. Nothing here prints: every
// failure comes back as a message text, so the caller prints it once.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct qmModelPoint {
    float x, y, z;
};

// A triangle as three zero-based vertex indices, corners in file order.
struct qmModelTriangle {
    int a, b, c;
};

struct qmModel {
    std::vector<qmModelPoint> vertices;
    std::vector<qmModelTriangle> triangles;
};

// Largest model file accepted. The converted block is several times the
// size of its input, and both are held in memory.
const size_t kMaxModelBytes = size_t(256) << 20;

// Each reader parses a whole file image. name is the file name used in
// messages; on failure error is "<name>:<line>: <message>" (binary PLY data:
// "<name>: <element> <n>: <message>") and model is left in no defined state.
bool ParseObj(const std::string& name, const std::string& data, qmModel& model, std::string& error);
bool ParsePly(const std::string& name, const std::string& data, qmModel& model, std::string& error);

// Reads the file (at most kMaxModelBytes) and picks the reader: a .ply or
// .obj extension decides, otherwise a file starting with the line "ply" is
// read as PLY and anything else as OBJ. Also refuses a model without faces.
bool ReadModelFile(const std::string& path, qmModel& model, std::string& error);
