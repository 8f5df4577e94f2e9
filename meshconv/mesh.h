// meshconv: converts OBJ and PLY models into a mesh block of velt's scene
// language. The model/ readers fill a qmModel; FormatMesh turns it into
// text. Nothing here prints: every failure comes back as a message text so
// that the program can print it once and never a half-written block.
#pragma once

#include <string>

#include "model/model.h"
#include "model/text.h"

// How the block is written: its name, its material and a transform applied
// to every vertex (scaled first, then moved).
struct qmMeshOptions {
    std::string name = "mesh";
    std::string material = "default";
    bool inlineColor = false;
    float color[3] = {1.0f, 1.0f, 1.0f};
    float scale = 1.0f;
    float move[3] = {0.0f, 0.0f, 0.0f};
};

// The mesh block, ending with a newline. Fails (with error set) only when a
// transformed coordinate is no longer a finite float.
bool FormatMesh(const qmModel& mesh, const qmMeshOptions& options, std::string& out, std::string& error);

// "r,g,b" or "r g b": exactly three finite numbers.
bool ParseColorText(const std::string& text, float rgb[3]);

// The mesh name for a model path: its file name without directory and
// extension, with characters that cannot stand in a scene string replaced.
std::string MeshNameFromPath(const std::string& path);
