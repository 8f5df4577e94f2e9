// meshconv: converts OBJ and PLY models into a mesh block of velt's scene
// language. The model/ readers fill a qmModel, PlaceModel moves it, and
// FormatMesh or WriteMesh turn it into text. Nothing here prints: every
// failure comes back as a message text or a false, so that the program
// prints it once.
#pragma once

#include <cstdio>
#include <string>

#include "model/model.h"
#include "model/text.h"

// How the block is written: its name and its material. Where the model
// goes is qmPlacement's business (model/model.h), done before writing.
struct qmMeshOptions {
    std::string name = "mesh";
    std::string material = "default";
    bool inlineColor = false;
    float color[3] = {1.0f, 1.0f, 1.0f};
};

// The mesh block, ending with a newline: each vertex's "v" followed by its
// "n" and "uv" when the model has them, then the triangles.
std::string FormatMesh(const qmModel& mesh, const qmMeshOptions& options);
// The same block written to out a MiB at a time; false when out could not
// take all of it.
bool WriteMesh(FILE* out, const qmModel& mesh, const qmMeshOptions& options);

// The summary meshconv prints on standard error: the counts and the box
// around the vertices, without a line feed.
std::string DescribeModel(const qmModel& mesh);

// "r,g,b" or "r g b": exactly three finite numbers (a colour, or the
// angles of -rotate).
bool ParseColorText(const std::string& text, float rgb[3]);

// The mesh name for a model path: its file name without directory and
// extension, with characters that cannot stand in a scene string replaced.
std::string MeshNameFromPath(const std::string& path);
