// qmLight: a point light with ambient, diffuse and specular colours; and
// the light statement reader.
#pragma once

#include "core/vector.h"

class qmParser;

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

// Reads a light statement after its keyword; null when malformed.
qmLight* ReadLight(qmParser& parser);
