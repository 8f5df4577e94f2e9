// qmCamera: the viewpoint, its orthonormal basis and the fixed view
// window; and the view statement reader.
#pragma once

#include "core/vector.h"

class qmParser;

struct qmCamera {
    qmCamera(const qmVector& eye, const qmVector& lookat, const qmVector& up);

    qmVector eye;
    qmVector gaze;
    qmVector up;
    qmVector u, v, w;
    float distance;
    float umin, vmin, umax, vmax;
};

// Reads a view statement body; null when malformed.
qmCamera* ReadView(qmParser& parser);
