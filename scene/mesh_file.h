// The mesh statement's model file: the file and placement keys, and
// LoadMeshFile, which reads the model with the readers meshconv uses,
// places it and turns it into the arrays a mesh is built from.
#pragma once

#include <string>

#include "geometry/mesh.h"
#include "model/model.h"

class qmParser;

// What the file and placement keys of one mesh statement said.
struct qmMeshFileKeys {
    bool haveFile = false;
    std::string file;       // as written; looked up beside the scene file
    bool placed = false;    // any of scale, translate, fit, up, rotate, normals given
    qmPlacement placement;
    bool computeNormals = false;  // area-weighted, once the model is placed
};

// Reads the value of the key just read when it is "file", "scale",
// "translate", "fit", "up", "rotate" or "normals" and returns true; any
// other key is left alone. Bad values are parse errors.
bool ReadMeshFileKey(qmParser& parser, const char* key, qmMeshFileKeys& keys);

// Fills arrays from the model at path (positions, and normals and texture
// coordinates where the file has them, or normals computed when
// computeNormals is set), every triangle with material.
// On failure error says why, naming the file and its line or element.
// Throws std::bad_alloc when memory runs out.
bool LoadMeshFile(const std::string& path, const qmMeshFileKeys& keys, const qmMaterial* material,
                  qmMeshArrays& arrays, std::string& error);
