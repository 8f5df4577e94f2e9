// qmImageTexture: a picture mapped through the surface's texture
// coordinates, wrapped into the unit square and blended over four pixels.
#pragma once

#include "image/image.h"
#include "texture/texture.h"

class qmImageTexture : public qmTexture {
public:
    qmVector GetColor(const qmSurface* surface, const qmVector& point) const override;
    qmImage image;
};

// Reads the file name after the key "image" and loads the picture from
// the scene file's directory.
qmImageTexture* ReadImageTexture(qmParser& parser);
