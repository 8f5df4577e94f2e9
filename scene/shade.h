// Shade: the colour seen along a primary ray at its nearest hit (ambient,
// diffuse and specular terms per light, with optional shadow rays).
#pragma once

#include "core/vector.h"

class qmScene;

// Filled by the driver's -shadows option.
extern bool gShadows;

qmVector Shade(const qmScene& scene, const qmRay& ray, const qmHit& hit);
