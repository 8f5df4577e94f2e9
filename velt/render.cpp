#include "velt/render.h"

#include "core/progress.h"
#include "image/image.h"
#include "scene/camera.h"
#include "scene/scene.h"
#include "scene/shade.h"

namespace {

// Window coordinate of pixel i of n; a single pixel sits at the centre.
float WindowCoord(float lo, float hi, int i, int n) {
    if (n == 1) return (lo + hi) * 0.5f;
    return lo + (hi - lo) * i / (n - 1);
}

unsigned char ToByte(float c) { return static_cast<unsigned char>(c * 255.0f); }

}  // namespace

void RenderImage(const qmScene& scene, qmImage& image) {
    const qmCamera& cam = *scene.camera;
    const int width = image.GetWidth(), height = image.GetHeight();
    const qmVector background = scene.GetBackground().Clamp();
    qmProgress progress(width * height);
    const qmVector back = cam.w.Scale(-cam.distance);

    for (int y = 0; y < height; ++y) {
        const float v = WindowCoord(cam.vmin, cam.vmax, y, height);
        for (int x = 0; x < width; ++x) {
            const float u = WindowCoord(cam.umin, cam.umax, x, width);
            qmRay ray;
            ray.origin = cam.eye;
            ray.direction = cam.u.Scale(u).Add(cam.v.Scale(v)).Add(back);
            qmRange range = {0.0f, 2e30f};
            qmHit hit;
            qmVector c = scene.NearestHit(ray, range, hit) ? Shade(scene, ray, hit) : background;
            image.SetPixel(x, y, qmPixel(ToByte(c.x), ToByte(c.y), ToByte(c.z), 255));
            progress.Advance(+1);
        }
    }
}
