// The model fuzzers: one of meshconv's readers on the input bytes, and
// what a successful read promises checked on its result.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "meshconv/mesh.h"

using qmModelReader = bool (*)(const std::string&, const std::string&, qmModel&, std::string&);

inline int ReadModelBytes(qmModelReader read, const uint8_t* bytes, size_t size) {
    const std::string data(reinterpret_cast<const char*>(bytes), size);
    qmModel mesh;
    std::string error;
    if (!read("input", data, mesh, error)) {
        if (error.empty()) {
            std::fprintf(stdout, "check failed: a failed read gave no message\n");
            std::abort();
        }
        return 0;
    }
    // Every corner names a vertex the reader kept.
    const long long n = static_cast<long long>(mesh.vertices.size());
    for (const qmModelTriangle& t : mesh.triangles) {
        if (t.a < 0 || t.a >= n || t.b < 0 || t.b >= n || t.c < 0 || t.c >= n) {
            std::fprintf(stdout, "check failed: triangle %d %d %d with %lld vertices\n", t.a, t.b, t.c, n);
            std::abort();
        }
    }
    // The readers take finite coordinates only, so with no scaling or
    // moving the block can always be written.
    std::string text;
    if (!FormatMesh(mesh, qmMeshOptions(), text, error)) {
        std::fprintf(stdout, "check failed: FormatMesh failed: %s\n", error.c_str());
        std::abort();
    }
    return 0;
}
