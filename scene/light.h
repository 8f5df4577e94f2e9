// qmLight: a point light with ambient, diffuse and specular colours, or
// with samples above 1 a sphere of its radius that casts soft shadows.
#pragma once

#include "core/vector.h"

class qmLight {
public:
    static const int kMaxSamples = 1024;

    qmLight(const qmVector& position, float radius, const qmVector& ambient, const qmVector& diffuse,
            const qmVector& specular, int samples = 1)
        : position(position),
          radius(radius),
          ambient(ambient),
          diffuse(diffuse),
          specular(specular),
          samples(samples) {}
    virtual ~qmLight() = default;

    const qmVector& GetAmbient() const { return ambient; }
    const qmVector& GetDiffuse() const { return diffuse; }
    const qmVector& GetSpecular() const { return specular; }

    qmVector position;
    float radius;
    qmVector ambient, diffuse, specular;
    // Shadow rays per point, 1 to kMaxSamples: 1 is a point light at
    // position; more aim at stratified points of the disc of radius that
    // faces the point, and the light counts by the share that gets through.
    int samples;
};
