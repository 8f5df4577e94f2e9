// qmTexture: the colour source of a material slot, read from a hit
// record; qmColorTexture, the solid colour.
#pragma once

#include "core/hit_record.h"
#include "core/vector.h"

class qmTexture {
public:
    virtual ~qmTexture() = default;
    virtual qmVector GetColor(const qmHitRecord& hit) const = 0;
    // Whether GetColor reads the hit's texture coordinates, which cost a
    // little to compute and are filled only when some texture needs them.
    virtual bool UsesTexCoords() const { return false; }
    // The colour GetColor gives at every hit, where it reads nothing of the
    // hit; else null.
    virtual const qmVector* Uniform() const { return nullptr; }
};

class qmColorTexture : public qmTexture {
public:
    explicit qmColorTexture(const qmVector& color) : color(color) {}
    qmVector GetColor(const qmHitRecord&) const override { return color; }
    const qmVector* Uniform() const override { return &color; }
    qmVector color;
};
