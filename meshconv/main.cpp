// meshconv: prints a model file (Wavefront OBJ or PLY) as a mesh block of
// velt's scene language on standard output, and its counts and box on
// standard error. The block is printed a MiB at a time once the whole model
// was read and placed, so a file that cannot be read prints nothing; a
// failed write gives status 1.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cmdline/cmdline.h"
#include "core/console.h"
#include "meshconv/mesh.h"

namespace {

// A string option filled to its last usable byte may have been cut short.
bool Truncated(const char* buffer, size_t size) { return std::strlen(buffer) >= size - 1; }

bool ParseOptionFloat(const char* option, const char* text, float& value) {
    if (ParseFloatText(text, text + std::strlen(text), value)) return true;
    gConsole.Print("meshconv: %s: '%s' is not a number.\n", option, text);
    return false;
}

int Run(int argc, char** argv) {
    // What the command line sets; the option table writes into these.
    char modelFile[4096] = {};
    char materialName[256] = {};
    char colorText[256] = {};
    char upText[64] = {};
    char fitText[64] = {};
    char scaleText[64] = {};
    char moveText[3][64] = {};
    char normalsText[64] = {};
    qmCmdLineOption options[] = {
        {nullptr, "<model_file>", nullptr, "OBJ or PLY model to convert", modelFile, sizeof modelFile},
        {"-material", "<name>", "default", "name of a material defined in the scene", materialName,
         sizeof materialName},
        {"-color", "<r,g,b>", "none", "colour of the mesh, as the color key gives it (replaces -material)",
         colorText, sizeof colorText},
        {"-up", "<axis>", "y", "the model's up axis (x, y or z), turned to +y first", upText, sizeof upText},
        {"-fit", "<size>", "none", "scale to this largest extent, centred at the origin (before -scale)", fitText,
         sizeof fitText},
        {"-scale", "<s>", "1", "scale factor", scaleText, sizeof scaleText},
        {"-tx", "<x>", "0", "translation along x", moveText[0], sizeof moveText[0]},
        {"-ty", "<y>", "0", "translation along y", moveText[1], sizeof moveText[1]},
        {"-tz", "<z>", "0", "translation along z", moveText[2], sizeof moveText[2]},
        {"-normals", "<bool>", "false", "compute area-weighted vertex normals (replacing the file's)", normalsText,
         sizeof normalsText},
    };
    qmCmdLine cmdLine(options, sizeof options / sizeof options[0]);
    if (!cmdLine.Parse(argc, argv)) {
        cmdLine.PrintUsage(argv[0]);
        return cmdLine.HelpRequested() ? 0 : 1;
    }

    if (Truncated(modelFile, sizeof modelFile)) {
        gConsole.Print("meshconv: model file name too long.\n");
        return 1;
    }
    qmMeshOptions settings;
    settings.name = MeshNameFromPath(modelFile);
    settings.material = materialName;
    if (settings.material.empty() || Truncated(materialName, sizeof materialName) ||
        settings.material.find('"') != std::string::npos || settings.material.find('\n') != std::string::npos) {
        gConsole.Print("meshconv: -material: the name must be 1 to %zu characters without quotes or line breaks.\n",
                       sizeof materialName - 2);
        return 1;
    }
    if (std::strcmp(colorText, "none") != 0) {
        if (!ParseColorText(colorText, settings.color)) {
            gConsole.Print("meshconv: -color: '%s' is not a colour (expected three numbers, \"r,g,b\" or \"r g b\").\n",
                           colorText);
            return 1;
        }
        settings.inlineColor = true;
    }
    qmPlacement placement;
    if (std::strlen(upText) != 1 || !std::strchr("xyz", upText[0])) {
        gConsole.Print("meshconv: -up: '%s' is not an axis (expected x, y or z).\n", upText);
        return 1;
    }
    placement.up = upText[0];
    if (std::strcmp(fitText, "none") != 0) {
        if (!ParseOptionFloat("-fit", fitText, placement.fit)) return 1;
        if (!(placement.fit > 0.0f)) {
            gConsole.Print("meshconv: -fit: the size must be above 0.\n");
            return 1;
        }
    }
    if (!ParseOptionFloat("-scale", scaleText, placement.scale)) return 1;
    if (placement.scale == 0.0f) {
        gConsole.Print("meshconv: -scale: must not be 0 (every triangle would collapse to a point).\n");
        return 1;
    }
    const char* moveNames[3] = {"-tx", "-ty", "-tz"};
    for (int k = 0; k < 3; ++k)
        if (!ParseOptionFloat(moveNames[k], moveText[k], placement.move[k])) return 1;
    const bool computeNormals = std::strcmp(normalsText, "true") == 0;
    if (!computeNormals && std::strcmp(normalsText, "false") != 0) {
        gConsole.Print("meshconv: -normals: '%s' is not true or false.\n", normalsText);
        return 1;
    }

    qmModel mesh;
    std::string error;
    if (!ReadModelFile(modelFile, mesh, error)) {
        gConsole.Print("meshconv: %s\n", error.c_str());
        return 1;
    }
    if (!PlaceModel(mesh, placement, error)) {
        gConsole.Print("meshconv: %s: %s\n", modelFile, error.c_str());
        return 1;
    }
    if (computeNormals) ComputeNormals(mesh);
    if (!WriteMesh(stdout, mesh, settings)) {
        gConsole.Print("meshconv: cannot write to standard output.\n");
        return 1;
    }
    gConsole.Print("meshconv: %s: %s\n", modelFile, DescribeModel(mesh).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The one place running out of memory is reported; the readers check
    // declared counts before they allocate.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        gConsole.Print("meshconv: out of memory.\n");
        return 1;
    }
}
