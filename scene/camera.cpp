#include "scene/camera.h"

qmCamera::qmCamera(const qmVector& eye_, const qmVector& lookat, const qmVector& up_)
    : eye(eye_), gaze(Sub(lookat, eye_)), up(up_) {
    qmVector b = Sub(eye_, lookat);
    w = b.Normalized();
    u = Cross(up_, b).Normalized();
    v = Cross(w, u);
    distance = 1.0f;
    umin = -0.5f;
    vmin = -0.5f;
    umax = -umin;
    vmax = -vmin;
}

