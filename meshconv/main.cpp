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

// The placement options as written.
struct PlacementTexts {
    char up[64] = {};
    char rotate[256] = {};
    char fit[64] = {};
    char scale[64] = {};
    char move[3][64] = {};
};

// Checks and converts the placement options; prints why not.
bool ParsePlacement(const PlacementTexts& texts, qmPlacement& placement) {
    if (std::strlen(texts.up) != 1 || !std::strchr("xyz", texts.up[0])) {
        gConsole.Print("meshconv: -up: '%s' is not an axis (expected x, y or z).\n", texts.up);
        return false;
    }
    placement.up = texts.up[0];
    if (!ParseColorText(texts.rotate, placement.rotate)) {
        gConsole.Print("meshconv: -rotate: '%s' is not three angles (expected \"x,y,z\" or \"x y z\" in degrees).\n",
                       texts.rotate);
        return false;
    }
    if (std::strcmp(texts.fit, "none") != 0) {
        if (!ParseOptionFloat("-fit", texts.fit, placement.fit)) return false;
        if (!(placement.fit > 0.0f)) {
            gConsole.Print("meshconv: -fit: the size must be above 0.\n");
            return false;
        }
    }
    if (!ParseOptionFloat("-scale", texts.scale, placement.scale)) return false;
    if (placement.scale == 0.0f) {
        gConsole.Print("meshconv: -scale: must not be 0 (every triangle would collapse to a point).\n");
        return false;
    }
    const char* moveNames[3] = {"-tx", "-ty", "-tz"};
    for (int k = 0; k < 3; ++k)
        if (!ParseOptionFloat(moveNames[k], texts.move[k], placement.move[k])) return false;
    return true;
}

int Run(int argc, char** argv) {
    // What the command line sets; the option table writes into these.
    char modelFile[4096] = {};
    char materialName[256] = {};
    char colorText[256] = {};
    PlacementTexts place;
    char normalsText[64] = {};
    qmCmdLineOption options[] = {
        {nullptr, "<model_file>", nullptr, "OBJ or PLY model to convert", modelFile, sizeof modelFile},
        {"-material", "<name>", "default", "name of a material defined in the scene", materialName,
         sizeof materialName},
        {"-color", "<r,g,b>", "none", "colour of the mesh, as the color key gives it (replaces -material)",
         colorText, sizeof colorText},
        {"-up", "<axis>", "y", "the model's up axis (x, y or z), turned to +y first", place.up, sizeof place.up},
        {"-rotate", "<x,y,z>", "0,0,0", "degrees about x, then y, then z (after -up, before -fit)", place.rotate,
         sizeof place.rotate},
        {"-fit", "<size>", "none", "scale to this largest extent, centred at the origin (before -scale)", place.fit,
         sizeof place.fit},
        {"-scale", "<s>", "1", "scale factor", place.scale, sizeof place.scale},
        {"-tx", "<x>", "0", "translation along x", place.move[0], sizeof place.move[0]},
        {"-ty", "<y>", "0", "translation along y", place.move[1], sizeof place.move[1]},
        {"-tz", "<z>", "0", "translation along z", place.move[2], sizeof place.move[2]},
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
    if (!ParsePlacement(place, placement)) return 1;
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
