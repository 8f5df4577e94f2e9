// The top level of a scene file: statements, what becomes of the object
// each one yields, back-face culling while loading, and the summary.
#include "core/console.h"
#include "geometry/box.h"
#include "geometry/mesh.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/material.h"
#include "scene/parser.h"
#include "scene/scene.h"

namespace {

// Appends an object to a scene list; if the list cannot grow the object is
// released and the load fails with a parse error.
template <typename T, typename U>
void Append(qmParser& parser, qmArray<T>& list, U* object) {
    if (!list.Add(object)) {
        delete object;
        parser.Error("out of memory.");
    }
}

// Surfaces go through here: one that shading could not take (a primitive
// without a material) is refused, so a reader's fault fails the load
// instead of crashing the render.
template <typename U>
void AppendSurface(qmParser& parser, qmArray<qmSurface>& list, U* surface) {
    if (!surface->Shadeable()) {
        delete static_cast<qmSurface*>(surface);
        parser.Error("surface without a material.");
        return;
    }
    Append(parser, list, static_cast<qmSurface*>(surface));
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
    while (parser.PeekKind() == TokenKey) {
        const char* key = parser.ReadKey();
        if (qmParser::KeyIs(key, "sphere")) {
            if (qmSphere* sphere = ReadSphere(parser))
                AppendSurface(parser, surfaces, sphere);
            else
                parser.Error("malformed sphere key.");
            ++spheres;
        } else if (qmParser::KeyIs(key, "box")) {
            if (qmBox* box = ReadBox(parser))
                AppendSurface(parser, surfaces, box);
            else
                parser.Error("malformed box key.");
            ++boxes;
        } else if (qmParser::KeyIs(key, "triangle")) {
            if (qmTriangle* triangle = ReadTriangle(parser)) {
                // Seen from the camera in force now: facing away or edge-on.
                if (cull && camera && triangle->GetNormal(triangle->a.position).Dot(camera->gaze) >= 0.0f) {
                    delete static_cast<qmSurface*>(triangle);
                    ++culled;
                } else {
                    AppendSurface(parser, surfaces, triangle);
                }
            } else {
                parser.Error("malformed triangle key.");
            }
            ++triangles;
        } else if (qmParser::KeyIs(key, "mesh")) {
            if (qmMesh* mesh = ReadMesh(parser)) {
                triangles += mesh->GetTriangleCount();
                AppendSurface(parser, surfaces, mesh);
            } else {
                parser.Error("malformed mesh key.");
            }
        } else if (qmParser::KeyIs(key, "light")) {
            if (qmLight* light = ReadLight(parser))
                Append(parser, lights, light);
            else
                parser.Error("malformed light key.");
            ++lightCount;
        } else if (qmParser::KeyIs(key, "view")) {
            if (qmCamera* view = ReadView(parser)) {
                delete camera;
                camera = view;
            } else {
                parser.Error("malformed view key.");
            }
        } else if (qmParser::KeyIs(key, "material")) {
            ReadMaterial(parser);
        } else if (qmParser::KeyIs(key, "ambient")) {
            ambient = ReadVector(parser);
        } else if (qmParser::KeyIs(key, "background")) {
            background = ReadVector(parser);
        } else {
            parser.Error("unknown key.");
        }
    }
    parser.ReadToken(TokenEof);
    parser.Close();
    // Any error printed fails the load, whichever reader took the flag
    // afterwards: a statement that swallowed its neighbour's error must not
    // turn a broken scene into a picture.
    if (parser.TakeError() || parser.AnyErrorPrinted()) return false;

    surfaces.Trim();
    lights.Trim();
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
