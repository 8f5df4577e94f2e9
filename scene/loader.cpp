// The top level of a scene file: statements, what becomes of the object
// each one yields, back-face culling while loading, included files, and
// the summary.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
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
// Files up to this size are looked over for include statements before
// the scene is read, so that the meter's total holds the bytes of the
// files they name from the start. Larger ones are read once only; the
// files they include grow the total when they are met.
const long long kForeseeLimit = 1 << 20;

using FileId = std::pair<dev_t, ino_t>;

// A file an include statement will open, in the order of opening.
struct Foreseen {
    FileId id;
    long long size;
};

// What one load gathers over the scene file and the files it includes.
struct LoadState {
    // Wide enough that no scene, however many statements or mesh
    // triangles it holds, can overflow them.
    long long spheres = 0, boxes = 0, triangles = 0, culled = 0, lights = 0;
    // The files being read, the scene file first, by the names they were
    // opened with and by what the file system calls them, so that a file
    // reached again under another name is still known.
    std::vector<std::string> names;
    std::vector<FileId> ids;
    std::vector<Foreseen> foreseen;
    size_t nextForeseen = 0;
    bool includedFailed = false;  // an included file printed an error
    bool outOfMemory = false;     // reading stops in every file
};

bool FileIdOf(const char* path, FileId& id) {
    struct stat st;
    if (stat(path, &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Where an include statement in the file at path finds the file it
// names: beside that file, or as it is when absolute.
std::string IncludedPath(const char* path, const std::string& name) {
    return name[0] == '/' ? name : JoinScenePath(path, name.c_str());
}

// A regular file of at most kForeseeLimit bytes that holds the word at
// all: most scenes do not, and a search is cheaper than the tokenizer.
bool SmallFileMentions(const std::string& path, const char* word) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kForeseeLimit) return false;
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    bytes.resize(std::fread(&bytes[0], 1, bytes.size(), f));
    std::fclose(f);
    return bytes.find(word) != std::string::npos;
}

// The files the include statements of a small file at path will open, in
// the order the loader opens them (its own includes after each), as far
// as a scene without errors goes: top-level keys are statements, and an
// include the loader would refuse fails the load anyway. chain holds the
// files open around it, path's own last.
void Foresee(const std::string& path, std::vector<FileId>& chain, std::vector<Foreseen>& out) {
    if (!SmallFileMentions(path, "include")) return;
    qmParser parser;
    if (!parser.OpenSilent(path.c_str())) return;
    int depth = 0;
    while (parser.PeekKind() != TokenEof) {
        const qmTokenKind kind = parser.PeekKind();
        if (kind != TokenKey || depth > 0) {
            depth += kind == TokenBeginAggregate ? 1 : kind == TokenEndAggregate && depth > 0 ? -1 : 0;
            parser.ReadToken(kind);
            continue;
        }
        if (!qmParser::KeyIs(parser.ReadKey(), "include") || parser.PeekKind() != TokenString) continue;
        const std::string included = IncludedPath(path.c_str(), parser.ReadString());
        FileId id;
        struct stat st;
        if (!FileIdOf(included.c_str(), id) || stat(included.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            std::find(chain.begin(), chain.end(), id) != chain.end() || chain.size() > kMaxIncludeDepth)
            continue;
        out.push_back({id, static_cast<long long>(st.st_size)});
        chain.push_back(id);
        Foresee(included, chain, out);
        chain.pop_back();
    }
    parser.Close();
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

// Whether the file about to be included is the next one foreseen, whose
// bytes the meter's total holds already.
bool TakeForeseen(LoadState& state, const FileId& id) {
    if (state.nextForeseen >= state.foreseen.size() || state.foreseen[state.nextForeseen].id != id) return false;
    ++state.nextForeseen;
    return true;
}

// The file the current string token names, read in place. It is read
// while that token is still current, so that messages about it name its
// line, and then the token is taken. Relative names are found beside the
// including file, absolute ones as they are.
void ReadIncluded(qmParser& parser, qmScene& scene, LoadState& state) {
    if (parser.PeekKind() != TokenString) {
        parser.ReadString();  // the mismatch message
        return;
    }
    const std::string path = IncludedPath(parser.GetFileName(), parser.Text());
    FileId id;
    qmParser included;
    const bool found = FileIdOf(path.c_str(), id);
    if (found && std::find(state.ids.begin(), state.ids.end(), id) != state.ids.end()) {
        parser.Error(("a file includes itself: " + Chain(state.names, path) + ".").c_str());
    } else if (found && state.names.size() > kMaxIncludeDepth) {
        parser.Error(("included files nest deeper than 16: " + Chain(state.names, path) + ".").c_str());
    } else if (!found || !included.OpenIncluded(path.c_str(), parser, TakeForeseen(state, id))) {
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
    LoadState state;
    FileId id;
    state.names.push_back(path);
    // A scene file the file system cannot name includes nothing that
    // could be it.
    if (FileIdOf(path, id)) state.ids.push_back(id);
    std::vector<FileId> chain = state.ids;
    Foresee(path, chain, state.foreseen);
    long long foreseenBytes = 0;
    for (const Foreseen& f : state.foreseen) foreseenBytes += f.size;
    qmParser parser;
    if (!parser.Open(path, foreseenBytes)) {
        gConsole.Print("Unable to open scene file \"%s\".\n", path);
        return false;
    }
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
