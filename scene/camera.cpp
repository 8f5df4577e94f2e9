#include "scene/camera.h"

#include <algorithm>
#include <cmath>

qmCamera::qmCamera(const qmVector& eye_, const qmVector& lookat, const qmVector& up_, float fov_)
    : eye(eye_), gaze(Sub(lookat, eye_)), up(up_), fov(fov_) {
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

namespace {

// Spacing of n pixel centres spread from lo to hi; a single pixel has the
// whole span as its cell.
float Spacing(float lo, float hi, int n) { return n == 1 ? hi - lo : (hi - lo) / static_cast<float>(n - 1); }

}  // namespace

qmViewWindow qmCamera::Window(int width, int height) const {
    if (fov <= 0.0f)
        return {umin, vmin, umax, vmax, Spacing(umin, umax, width), Spacing(vmin, vmax, height)};
    // The outer edges of the shorter side's end pixels lie fov apart as
    // seen from the eye; pixel centres sit half a pixel inside the edges.
    const float half = distance * std::tan(fov * (3.14159265f / 360.0f));
    const float pixel = 2.0f * half / static_cast<float>(std::min(width, height));
    const float uspan = pixel * static_cast<float>(width - 1), vspan = pixel * static_cast<float>(height - 1);
    return {-0.5f * uspan, -0.5f * vspan, 0.5f * uspan, 0.5f * vspan, pixel, pixel};
}
