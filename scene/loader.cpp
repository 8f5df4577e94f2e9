// The top level of a scene file: statements, what becomes of the object
// each one yields, back-face culling while loading, included files, and
// the summary.
#include <sys/stat.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "core/console.h"
#include "geometry/box.h"
#include "geometry/mesh.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "scene/parser.h"
#include "scene/scene.h"
#include "scene/statements.h"

namespace {

// How deep included files may nest below the scene file.
const size_t kMaxIncludeDepth = 16;

// What one load gathers over the scene file and the files it includes.
struct LoadState {
    // Wide enough that no scene, however many statements or mesh
    // triangles it holds, can overflow them.
    long long spheres = 0, boxes = 0, triangles = 0, culled = 0, lights = 0;
    // The files being read, the scene file first, by the names they were
    // opened with and by what the file system calls them, so that a file
    // reached again under another name is still known.
    std::vector<std::string> names;
    std::vector<std::pair<dev_t, ino_t>> ids;
    bool includedFailed = false;  // an included file printed an error
    bool outOfMemory = false;     // reading stops in every file
};

bool FileIdOf(const char* path, std::pair<dev_t, ino_t>& id) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Surfaces go through here: one that shading could not take (a primitive
// without a material) is refused, so a reader's fault fails the load
// instead of crashing the render.
void Keep(qmParser& parser, qmScene& scene, std::unique_ptr<qmSurface> surface) {
    if (!scene.AddSurface(std::move(surface))) parser.Error("surface without a material.");
}

// The statements that make surfaces; false when key names none of them.
bool ReadSurfaceStatement(qmParser& parser, qmScene& scene, const char* key, LoadState& state) {
    if (qmParser::KeyIs(key, "sphere")) {
        if (auto sphere = ReadSphere(parser, scene.materials))
            Keep(parser, scene, std::move(sphere));
        else
            parser.Error("malformed sphere key.");
        ++state.spheres;
    } else if (qmParser::KeyIs(key, "box")) {
        if (auto box = ReadBox(parser, scene.materials))
            Keep(parser, scene, std::move(box));
        else
            parser.Error("malformed box key.");
        ++state.boxes;
    } else if (qmParser::KeyIs(key, "triangle")) {
        if (auto triangle = ReadTriangle(parser, scene.materials)) {
            // Seen from the camera in force now: facing away or edge-on.
            if (scene.cull && triangle->GetNormal(triangle->a.position).Dot(scene.camera->gaze) >= 0.0f)
                ++state.culled;
            else
                Keep(parser, scene, std::move(triangle));
        } else {
            parser.Error("malformed triangle key.");
        }
        ++state.triangles;
    } else if (qmParser::KeyIs(key, "mesh")) {
        if (auto mesh = ReadMesh(parser, scene.materials, scene.splitAxes)) {
            state.triangles += mesh->GetTriangleCount();
            Keep(parser, scene, std::move(mesh));
        } else {
            parser.Error("malformed mesh key.");
        }
    } else {
        return false;
    }
    return true;
}

// The other statements of the language; false when key names none.
bool ReadSettingStatement(qmParser& parser, qmScene& scene, const char* key, LoadState& state) {
    if (qmParser::KeyIs(key, "light")) {
        if (auto light = ReadLight(parser))
            scene.lights.push_back(std::move(light));
        else
            parser.Error("malformed light key.");
        ++state.lights;
    } else if (qmParser::KeyIs(key, "view")) {
        if (auto view = ReadView(parser))
            scene.camera = std::move(view);
        else
            parser.Error("malformed view key.");
    } else if (qmParser::KeyIs(key, "material")) {
        ReadMaterial(parser, scene.materials);
    } else if (qmParser::KeyIs(key, "ambient")) {
        scene.ambient = ReadVector(parser);
    } else if (qmParser::KeyIs(key, "background")) {
        scene.background = ReadVector(parser);
    } else {
        return false;
    }
    return true;
}

std::string Chain(const std::vector<std::string>& names, const std::string& last) {
    std::string chain;
    for (const std::string& name : names) chain += name + " -> ";
    return chain + last;
}

void ReadStatements(qmParser& parser, qmScene& scene, LoadState& state);

// The file the current string token names, read in place. It is read
// while that token is still current, so that messages about it name its
// line, and then the token is taken. Relative names are found beside the
// including file, absolute ones as they are.
void ReadIncluded(qmParser& parser, qmScene& scene, LoadState& state) {
    if (parser.PeekKind() != TokenString) {
        parser.ReadString();  // the mismatch message
        return;
    }
    const std::string name = parser.Text();
    const std::string path = name[0] == '/' ? name : JoinScenePath(parser.GetFileName(), name.c_str());
    std::pair<dev_t, ino_t> id;
    qmParser included;
    const bool found = FileIdOf(path.c_str(), id);
    if (found && std::find(state.ids.begin(), state.ids.end(), id) != state.ids.end()) {
        parser.Error(("a file includes itself: " + Chain(state.names, path) + ".").c_str());
    } else if (found && state.names.size() > kMaxIncludeDepth) {
        parser.Error(("included files nest deeper than 16: " + Chain(state.names, path) + ".").c_str());
    } else if (!found || !included.OpenIncluded(path.c_str(), parser)) {
        parser.Error(("unable to open included file \"" + path + "\".").c_str());
    } else {
        state.names.push_back(path);
        state.ids.push_back(id);
        ReadStatements(included, scene, state);
        included.Close();
        if (included.TakeError() || included.AnyErrorPrinted()) state.includedFailed = true;
        state.names.pop_back();
        state.ids.pop_back();
    }
    if (!state.outOfMemory) parser.ReadString();
}

// The statements of one file, up to its end.
void ReadStatements(qmParser& parser, qmScene& scene, LoadState& state) {
    try {
        while (parser.PeekKind() == TokenKey) {
            const char* key = parser.ReadKey();
            if (ReadSurfaceStatement(parser, scene, key, state) || ReadSettingStatement(parser, scene, key, state))
                continue;
            if (qmParser::KeyIs(key, "include")) {
                ReadIncluded(parser, scene, state);
                if (state.outOfMemory) return;
            } else {
                parser.Error("unknown key.");
            }
        }
        parser.ReadToken(TokenEof);
    } catch (const std::bad_alloc&) {
        // Reported where it happened, like any other error; the rest of
        // the scene is not read.
        parser.Error("out of memory.");
        state.outOfMemory = true;
    }
}

}  // namespace

bool qmScene::Load(const char* path) {
    qmParser parser;
    if (!parser.Open(path)) {
        gConsole.Print("Unable to open scene file \"%s\".\n", path);
        return false;
    }
    LoadState state;
    std::pair<dev_t, ino_t> id;
    state.names.push_back(path);
    // A scene file the file system cannot name (a pipe, say) includes
    // nothing that could be it.
    if (FileIdOf(path, id)) state.ids.push_back(id);
    ReadStatements(parser, *this, state);
    parser.Close();
    // Any error printed fails the load, whichever reader took the flag
    // afterwards: a statement that swallowed its neighbour's error must not
    // turn a broken scene into a picture.
    if (parser.TakeError() || parser.AnyErrorPrinted() || state.includedFailed) return false;

    surfaces.shrink_to_fit();
    lights.shrink_to_fit();
    if (state.spheres > 0) gConsole.Print("%4lld sphere%s.\n", state.spheres, state.spheres == 1 ? "" : "s");
    if (state.triangles > 0) {
        gConsole.Print("%4lld triangle%s", state.triangles, state.triangles == 1 ? "" : "s");
        if (cull) gConsole.Print(" (%lld culled)", state.culled);
        gConsole.Print(".\n");
    }
    if (state.boxes > 0) gConsole.Print("%4lld box%s.\n", state.boxes, state.boxes == 1 ? "" : "es");
    gConsole.Print("%4lld light%s.\n", state.lights, state.lights == 1 ? "" : "s");
    return true;
}
