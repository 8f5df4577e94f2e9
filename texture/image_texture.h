// qmImageTexture: a picture mapped through the surface's texture
// coordinates, wrapped into the unit square and blended over four pixels.
#pragma once

#include <string>

#include "image/image.h"
#include "texture/texture.h"

class qmImageTexture : public qmTexture {
public:
    qmVector GetColor(const qmSurface* surface, const qmVector& point) const override;
    qmImage image;

    // The colour of every point while the picture is empty (failed to load).
    static const qmVector missingColor;
};

// Reads the file name after the key "image" and loads the picture from
// the scene file's directory.
qmImageTexture* ReadImageTexture(qmParser& parser);

// The directory part of scenePath (up to and including its last '/' or
// '\', without a drive designator) followed by fileName as written.
std::string JoinScenePath(const char* scenePath, const char* fileName);
