// Mirror and refraction directions and the dielectric Fresnel term, for a
// unit direction d arriving at a surface whose unit normal n faces it
// (d . n <= 0).
#pragma once

#include <cmath>

#include "core/vector.h"

// d mirrored about the surface: d + 2 cos(i) n, with cos(i) = -d . n.
inline qmVector qmReflect(const qmVector& d, const qmVector& n, float cosi) { return d.Add(n.Scale(2.0f * cosi)); }

// The refracted direction for eta = n1 / n2 (the index the ray leaves over
// the one it enters): false under total internal reflection, where no
// light passes. Gives the cosine of the refracted angle too.
inline bool qmRefract(const qmVector& d, const qmVector& n, float cosi, float eta, qmVector& out, float& cost) {
    const float k = 1.0f - eta * eta * (1.0f - cosi * cosi);
    if (k < 0.0f) return false;
    cost = std::sqrt(k);
    out = d.Scale(eta).Add(n.Scale(eta * cosi - cost));
    return true;
}

// The share of light a smooth dielectric boundary reflects, both
// polarisations averaged, for the cosines of the incident and refracted
// angles (as qmRefract gives them) and eta = n1 / n2. Under total internal
// reflection, where qmRefract finds no refracted ray, the share is 1; at
// exactly grazing incidence too.
inline float qmFresnel(float cosi, float cost, float eta) {
    const float s = (eta * cosi - cost) / (eta * cosi + cost);
    const float p = (cosi - eta * cost) / (cosi + eta * cost);
    const float f = 0.5f * (s * s + p * p);
    return f < 1.0f ? f : 1.0f;  // also when grazing made it 0 / 0
}
