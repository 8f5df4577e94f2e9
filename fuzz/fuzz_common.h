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
    bool (*read)(const uint8_t*, size_t, const char*, qmImage&) = nullptr;
    if (qmImage::HasExtension(extension, ".tga")) read = qmReadTGA;
    if (qmImage::HasExtension(extension, ".pcx")) read = qmReadPCX;
    if (qmImage::HasExtension(extension, ".ppm")) read = qmReadPPM;
    if (qmImage::HasExtension(extension, ".png")) read = qmReadPNG;
    if (qmImage::HasExtension(extension, ".jpg")) read = qmReadJPEG;
    if (!read) std::abort();
    qmImage image;
    if (read(bytes, size, extension, image)) {
        // Touch the first and last pixel so a wrong size shows up.
        qmPixel p;
        image.GetPixel(0, 0, p);
        image.GetPixel(image.GetWidth() - 1, image.GetHeight() - 1, p);
        if (image.GetWidth() < 1 || image.GetHeight() < 1 || !image.GetData()) std::abort();
    }
    return 0;
}
