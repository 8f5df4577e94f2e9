// qmImageTexture: a picture mapped through the surface's texture
// coordinates, wrapped into the unit square and blended over four pixels.
#pragma once

#include "image/image.h"
#include "texture/texture.h"

class qmImageTexture : public qmTexture {
public:
    qmVector GetColor(const qmHitRecord& hit) const override;
    bool UsesTexCoords() const override { return true; }
    qmImage image;

    // The colour of every point while the picture is empty (failed to load).
    static const qmVector missingColor;
};
