// The picture fuzzers write each input to a temporary file and load it,
// as a scene's image texture would.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "image/image.h"

inline int LoadPictureBytes(const uint8_t* bytes, size_t size, const char* extension) {
    static std::string path;
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/velt_fuzz_" + std::to_string(getpid()) + extension;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(bytes, 1, size, f) != size) std::abort();
    std::fclose(f);
    qmImage image;
    if (image.CreateFromFile(path.c_str())) {
        // Touch the first and last pixel so a wrong size shows up.
        qmPixel p;
        image.GetPixel(0, 0, p);
        image.GetPixel(image.GetWidth() - 1, image.GetHeight() - 1, p);
        if (image.GetWidth() < 1 || image.GetHeight() < 1 || !image.GetData()) std::abort();
    }
    std::remove(path.c_str());
    return 0;
}
