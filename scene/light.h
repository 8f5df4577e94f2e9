// qmLight: a point light with ambient, diffuse and specular colours.
#pragma once

#include "core/vector.h"

class qmLight {
public:
    qmLight(const qmVector& position, float radius, const qmVector& ambient, const qmVector& diffuse,
            const qmVector& specular)
        : position(position), radius(radius), ambient(ambient), diffuse(diffuse), specular(specular) {}
    virtual ~qmLight() = default;

    const qmVector& GetAmbient() const { return ambient; }
    const qmVector& GetDiffuse() const { return diffuse; }
    const qmVector& GetSpecular() const { return specular; }

    qmVector position;
    float radius;
    qmVector ambient, diffuse, specular;
};
