// qmMarbleTexture: stripes along x disturbed by octaves of gradient noise,
// shown as grey or through a qmColorRamp.
#pragma once

#include <memory>

#include "texture/texture.h"

class qmColorRamp {
public:
    qmColorRamp(const qmVector* entries, int count);
    qmVector Lookup(float x) const;
    int count;
    std::unique_ptr<qmVector[]> entries;
};

class qmMarbleTexture : public qmTexture {
public:
    qmVector GetColor(const qmHitRecord& hit) const override;

    float scale = 1.0f;
    float period = 1.0f;
    float distortion = 1.0f;
    int octaves = 8;
    std::unique_ptr<qmColorRamp> ramp;
};
