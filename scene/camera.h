// qmCamera: the viewpoint, its orthonormal basis and the fixed view
// window.
#pragma once

#include "core/vector.h"

struct qmCamera {
    qmCamera(const qmVector& eye, const qmVector& lookat, const qmVector& up);

    qmVector eye;
    qmVector gaze;
    qmVector up;
    qmVector u, v, w;
    float distance;
    float umin, vmin, umax, vmax;
};
