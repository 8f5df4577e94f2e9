// qmCamera: the viewpoint, its orthonormal basis and the view window,
// fixed or following the picture's shape.
#pragma once

#include "core/vector.h"

// The window completed for a picture: the window coordinates of the
// centres of the first and last pixel along u and v, and the spacing of
// neighbouring pixel centres (each pixel's own cell of the window).
struct qmViewWindow {
    float umin, vmin, umax, vmax;
    float du, dv;
};

struct qmCamera {
    // fov: the angle in degrees across the picture's shorter side, in
    // (0, 180); 0 keeps the fixed square window.
    qmCamera(const qmVector& eye, const qmVector& lookat, const qmVector& up, float fov = 0.0f);

    // The window for a picture of width x height pixels (each at least 1).
    // Without a field of view it is the fixed square [umin, umax] x
    // [vmin, vmax], stretched over the picture; with one it has the
    // picture's aspect ratio, so pixels are square.
    qmViewWindow Window(int width, int height) const;

    qmVector eye;
    qmVector gaze;
    qmVector up;
    qmVector u, v, w;
    float distance;
    float umin, vmin, umax, vmax;
    float fov;
};
