// The top level of a scene file: statements, what becomes of the object
// each one yields, back-face culling while loading, and the summary.
#include <new>

#include "core/console.h"
#include "geometry/box.h"
#include "geometry/mesh.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "scene/parser.h"
#include "scene/scene.h"
#include "scene/statements.h"

namespace {

// Surfaces go through here: one that shading could not take (a primitive
// without a material) is refused, so a reader's fault fails the load
// instead of crashing the render.
void Keep(qmParser& parser, qmScene& scene, std::unique_ptr<qmSurface> surface) {
    if (!scene.AddSurface(std::move(surface))) parser.Error("surface without a material.");
}

}  // namespace

bool qmScene::Load(const char* path) {
    qmParser parser;
    if (!parser.Open(path)) {
        gConsole.Print("Unable to open scene file \"%s\".\n", path);
        return false;
    }
    // Wide enough that no file, however many statements or mesh triangles
    // it holds, can overflow them.
    long long spheres = 0, boxes = 0, triangles = 0, culled = 0, lightCount = 0;
    try {
        while (parser.PeekKind() == TokenKey) {
            const char* key = parser.ReadKey();
            if (qmParser::KeyIs(key, "sphere")) {
                if (auto sphere = ReadSphere(parser, materials))
                    Keep(parser, *this, std::move(sphere));
                else
                    parser.Error("malformed sphere key.");
                ++spheres;
            } else if (qmParser::KeyIs(key, "box")) {
                if (auto box = ReadBox(parser, materials))
                    Keep(parser, *this, std::move(box));
                else
                    parser.Error("malformed box key.");
                ++boxes;
            } else if (qmParser::KeyIs(key, "triangle")) {
                if (auto triangle = ReadTriangle(parser, materials)) {
                    // Seen from the camera in force now: facing away or
                    // edge-on.
                    if (cull && triangle->GetNormal(triangle->a.position).Dot(camera->gaze) >= 0.0f)
                        ++culled;
                    else
                        Keep(parser, *this, std::move(triangle));
                } else {
                    parser.Error("malformed triangle key.");
                }
                ++triangles;
            } else if (qmParser::KeyIs(key, "mesh")) {
                if (auto mesh = ReadMesh(parser, materials, splitAxes)) {
                    triangles += mesh->GetTriangleCount();
                    Keep(parser, *this, std::move(mesh));
                } else {
                    parser.Error("malformed mesh key.");
                }
            } else if (qmParser::KeyIs(key, "light")) {
                if (auto light = ReadLight(parser))
                    lights.push_back(std::move(light));
                else
                    parser.Error("malformed light key.");
                ++lightCount;
            } else if (qmParser::KeyIs(key, "view")) {
                if (auto view = ReadView(parser))
                    camera = std::move(view);
                else
                    parser.Error("malformed view key.");
            } else if (qmParser::KeyIs(key, "material")) {
                ReadMaterial(parser, materials);
            } else if (qmParser::KeyIs(key, "ambient")) {
                ambient = ReadVector(parser);
            } else if (qmParser::KeyIs(key, "background")) {
                background = ReadVector(parser);
            } else {
                parser.Error("unknown key.");
            }
        }
        parser.ReadToken(TokenEof);
    } catch (const std::bad_alloc&) {
        // Reported where it happened, like any other error; the rest of
        // the file is not read.
        parser.Error("out of memory.");
    }
    parser.Close();
    // Any error printed fails the load, whichever reader took the flag
    // afterwards: a statement that swallowed its neighbour's error must not
    // turn a broken scene into a picture.
    if (parser.TakeError() || parser.AnyErrorPrinted()) return false;

    surfaces.shrink_to_fit();
    lights.shrink_to_fit();
    if (spheres > 0) gConsole.Print("%4lld sphere%s.\n", spheres, spheres == 1 ? "" : "s");
    if (triangles > 0) {
        gConsole.Print("%4lld triangle%s", triangles, triangles == 1 ? "" : "s");
        if (cull) gConsole.Print(" (%lld culled)", culled);
        gConsole.Print(".\n");
    }
    if (boxes > 0) gConsole.Print("%4lld box%s.\n", boxes, boxes == 1 ? "" : "es");
    gConsole.Print("%4lld light%s.\n", lightCount, lightCount == 1 ? "" : "s");
    return true;
}
