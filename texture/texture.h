// qmTexture: the colour source of a material slot; qmColorTexture, the
// solid colour; and the texture statement readers.
#pragma once

#include "core/vector.h"

class qmParser;
class qmSurface;

class qmTexture {
public:
    virtual ~qmTexture() = default;
    virtual qmVector GetColor(const qmSurface* surface, const qmVector& point) const = 0;
};

class qmColorTexture : public qmTexture {
public:
    explicit qmColorTexture(const qmVector& color) : color(color) {}
    qmVector GetColor(const qmSurface*, const qmVector&) const override { return color; }
    qmVector color;
};

// Reads a texture statement starting at its "{"; null when it failed or
// held no texture key.
qmTexture* ReadTexture(qmParser& parser);
// Reads "< r g b >" into a new solid-colour texture.
qmColorTexture* ReadColorTexture(qmParser& parser);
