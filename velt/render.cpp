#include "velt/render.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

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

void RenderRow(const qmScene& scene, qmImage& image, int y, const qmShadeOptions& shade) {
    const qmCamera& cam = *scene.camera;
    const int width = image.GetWidth(), height = image.GetHeight();
    const qmVector background = scene.GetBackground().Clamp();
    const qmVector back = cam.w.Scale(-cam.distance);
    const float v = WindowCoord(cam.vmin, cam.vmax, y, height);
    for (int x = 0; x < width; ++x) {
        const float u = WindowCoord(cam.umin, cam.umax, x, width);
        qmRay ray;
        ray.origin = cam.eye;
        ray.direction = cam.u.Scale(u).Add(cam.v.Scale(v)).Add(back);
        qmRange range = {0.0f, 2e30f};
        qmHit hit;
        qmVector c = scene.NearestHit(ray, range, hit) ? Shade(scene, ray, hit, shade) : background;
        image.SetPixel(x, y, qmPixel(ToByte(c.x), ToByte(c.y), ToByte(c.z), 255));
    }
}

}  // namespace

void RenderImage(const qmScene& scene, qmImage& image, const qmRenderOptions& options) {
    const int width = image.GetWidth(), height = image.GetHeight();
    const qmShadeOptions& shade = options.shade;
    int threads = options.threads;
    qmProgress progress(width * height);
    if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    if (threads > height) threads = height;
    if (threads <= 1) {
        for (int y = 0; y < height; ++y) {
            RenderRow(scene, image, y, shade);
            for (int x = 0; x < width; ++x) progress.Advance(+1);
        }
        return;
    }

    // Workers take rows in turn; this thread reports them in row order.
    std::atomic<int> nextRow{0};
    std::vector<char> rowDone(static_cast<size_t>(height), 0);
    std::mutex mutex;
    std::condition_variable rowFinished;
    auto worker = [&] {
        for (int y; (y = nextRow.fetch_add(1)) < height;) {
            RenderRow(scene, image, y, shade);
            {
                std::lock_guard<std::mutex> lock(mutex);
                rowDone[static_cast<size_t>(y)] = 1;
            }
            rowFinished.notify_one();
        }
    };
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        try {
            pool.emplace_back(worker);
        } catch (...) {
            break;  // fewer threads than asked for still finish the picture
        }
    }
    if (pool.empty()) worker();
    for (int y = 0; y < height; ++y) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            rowFinished.wait(lock, [&] { return rowDone[static_cast<size_t>(y)] != 0; });
        }
        for (int x = 0; x < width; ++x) progress.Advance(+1);
    }
    for (auto& t : pool) t.join();
}
