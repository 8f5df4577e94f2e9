// The model fuzzers: one of the model readers on the input bytes, read in
// place and again through a stream of tiny blocks of unknown size, and
// what a successful read promises checked on its result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "meshconv/mesh.h"
#include "model/input.h"
#include "model/model.h"

using qmModelReader = bool (*)(qmModelInput&, const std::string&, qmModel&, std::string&);

inline void FuzzCheck(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stdout, "check failed: %s\n", what);
        std::abort();
    }
}

template <typename T>
bool SameBytes(const qmModelArray<T>& a, const qmModelArray<T>& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

inline int ReadModelBytes(qmModelReader read, const uint8_t* bytes, size_t size) {
    qmModel mesh;
    std::string error;
    qmModelInput image(reinterpret_cast<const char*>(bytes), size);
    const bool ok = read(image, "input", mesh, error);
    FuzzCheck(ok || !error.empty(), "a failed read gave no message");

    // Seven-byte blocks put every line and value across block ends; the
    // size is unknown, so no declared count is checked before reading.
    std::unique_ptr<FILE, int (*)(FILE*)> file(fmemopen(const_cast<uint8_t*>(bytes), size, "rb"), std::fclose);
    if (size > 0 && file) {
        qmModelInput stream(file.get(), 7);
        qmModel streamed;
        std::string streamError;
        const bool streamOk = read(stream, "input", streamed, streamError);
        FuzzCheck(streamOk == ok, "reading in blocks and in place disagree");
        if (ok)
            FuzzCheck(SameBytes(mesh.vertices, streamed.vertices) && SameBytes(mesh.normals, streamed.normals) &&
                          SameBytes(mesh.uvs, streamed.uvs) && SameBytes(mesh.triangles, streamed.triangles),
                      "reading in blocks gives another model");
    }
    if (!ok) return 0;

    const long long n = static_cast<long long>(mesh.vertices.size());
    FuzzCheck(mesh.normals.empty() || mesh.normals.size() == mesh.vertices.size(), "normals not one per vertex");
    FuzzCheck(mesh.uvs.empty() || mesh.uvs.size() == mesh.vertices.size(), "uvs not one per vertex");
    for (const qmModelTriangle& t : mesh.triangles) {
        if (t.a < 0 || t.a >= n || t.b < 0 || t.b >= n || t.c < 0 || t.c >= n) {
            std::fprintf(stdout, "check failed: triangle %d %d %d with %lld vertices\n", t.a, t.b, t.c, n);
            std::abort();
        }
    }
    // The readers take finite values only, and a turn never overflows; the
    // fit may refuse a model without extent, nothing else. A model fit into
    // 2 units turns any way without leaving the float range.
    qmPlacement placement;
    placement.up = 'z';
    FuzzCheck(PlaceModel(mesh, placement, error), "turning a model failed");
    placement.up = 'y';
    placement.fit = 2.0f;
    if (PlaceModel(mesh, placement, error)) {
        qmPlacement rotation;
        rotation.rotate[0] = 30.0f;
        rotation.rotate[1] = -45.0f;
        rotation.rotate[2] = 200.0f;
        FuzzCheck(PlaceModel(mesh, rotation, error), "rotating a fit model failed");
    } else if (error != "a model without extent cannot be fit") {
        std::fprintf(stdout, "check failed: fitting failed: %s\n", error.c_str());
        std::abort();
    }
    ComputeNormals(mesh);
    FuzzCheck(FormatMesh(mesh, qmMeshOptions()).compare(0, 5, "mesh ") == 0, "no block");
    return 0;
}
