#include "velt/render.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "core/progress.h"
#include "image/image.h"
#include "scene/camera.h"
#include "scene/scene.h"
#include "scene/shade.h"
#include "scene/trace.h"

namespace {

// Window coordinate of pixel i of n; a single pixel sits at the centre.
float WindowCoord(float lo, float hi, int i, int n) {
    if (n == 1) return (lo + hi) * 0.5f;
    return lo + (hi - lo) * i / (n - 1);
}

// Offset of sub-sample k of n from the pixel centre, in pixel cells: the
// middle of the k-th of n equal strata of [-1/2, 1/2].
float SubOffset(int k, int n) { return static_cast<float>(2 * k + 1 - n) / static_cast<float>(2 * n); }

unsigned char ToByte(float c) { return static_cast<unsigned char>(c * 255.0f); }

qmPixel ToPixel(const qmVector& c) { return qmPixel(ToByte(c.x), ToByte(c.y), ToByte(c.z), 255); }

// The colours seen through the camera's window completed for the picture.
class Sampler {
public:
    Sampler(const qmScene& scene, int width, int height, const qmShadeOptions& shade)
        : tracer(scene, shade),
          cam(*scene.camera),
          window(cam.Window(width, height)),
          width(width),
          height(height),
          back(cam.w.Scale(-cam.distance)) {}

    // Pixel (x, y) of the whole picture from n x n rays over its cell, rows
    // of sub-samples from the bottom and each row from the left, sub-sample
    // (i, j) keyed j * n + i; n = 1 is the centre ray alone, keyed 0.
    qmPixel Pixel(int x, int y, int n) const {
        const float u = WindowCoord(window.umin, window.umax, x, width);
        const float v = WindowCoord(window.vmin, window.vmax, y, height);
        qmSampleKey key;
        key.x = x;
        key.y = y;
        if (n == 1) return ToPixel(Trace(u, v, key));
        // A double holds the sum of up to 256 equal floats exactly, so a
        // flat region keeps its colour to the byte.
        double r = 0.0, g = 0.0, b = 0.0;
        for (int j = 0; j < n; ++j) {
            const float sv = v + window.dv * SubOffset(j, n);
            for (int i = 0; i < n; ++i) {
                key.sub = j * n + i;
                const qmVector c = Trace(u + window.du * SubOffset(i, n), sv, key);
                r += c.x;
                g += c.y;
                b += c.z;
            }
        }
        const double count = static_cast<double>(n) * n;
        return ToPixel(qmVector(static_cast<float>(r / count), static_cast<float>(g / count),
                                static_cast<float>(b / count)));
    }

private:
    // The clamped colour seen through window point (u, v).
    qmVector Trace(float u, float v, const qmSampleKey& key) const {
        qmRay ray;
        ray.origin = cam.eye;
        ray.direction = cam.u.Scale(u).Add(cam.v.Scale(v)).Add(back);
        return tracer.Trace(ray, 0, qmVector(1, 1, 1), key).Clamp();
    }

    const qmTracer tracer;
    const qmCamera& cam;
    const qmViewWindow window;
    const int width, height;
    const qmVector back;
};

// Whether two centre colours differ by at least limit in a byte.
bool Differ(const qmPixel& a, const qmPixel& b, float limit) {
    const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    return static_cast<float>(d) >= limit;
}

// Runs row(y) for every row, the rows taken in turn by up to `threads`
// threads, and done(y) on this thread for each row in order once it is
// finished.
template <typename Row, typename Done>
void ForEachRow(int height, int threads, const Row& row, const Done& done) {
    if (threads <= 0) threads = static_cast<int>(std::thread::hardware_concurrency());
    if (threads > height) threads = height;
    if (threads <= 1) {
        for (int y = 0; y < height; ++y) {
            row(y);
            done(y);
        }
        return;
    }

    std::atomic<int> nextRow{0};
    std::vector<char> rowDone(static_cast<size_t>(height), 0);
    std::mutex mutex;
    std::condition_variable rowFinished;
    auto worker = [&] {
        for (int y; (y = nextRow.fetch_add(1)) < height;) {
            row(y);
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
        done(y);
    }
    for (auto& t : pool) t.join();
}

}  // namespace

void RenderImage(const qmScene& scene, qmImage& image, const qmRenderOptions& options) {
    const int width = image.GetWidth(), height = image.GetHeight(), n = options.samples;
    const Sampler sampler(scene, width, height, options.shade);
    qmProgress progress(width * height);
    auto advance = [&](int) {
        for (int x = 0; x < width; ++x) progress.Advance(+1);
    };
    if (n == 1 || options.threshold <= 0.0f) {
        ForEachRow(
            height, options.threads,
            [&](int y) {
                for (int x = 0; x < width; ++x) image.SetPixel(x, y, sampler.Pixel(x, y, n));
            },
            advance);
        return;
    }

    // Adaptive: every pixel's centre first, then n x n rays where a centre
    // differs from a neighbour's. Each pass depends only on the one
    // before, so the picture is the same on any number of threads.
    std::vector<qmPixel> centres(static_cast<size_t>(width) * static_cast<size_t>(height));
    auto centre = [&](int x, int y) -> qmPixel& { return centres[static_cast<size_t>(y) * width + x]; };
    ForEachRow(
        height, options.threads,
        [&](int y) {
            for (int x = 0; x < width; ++x) centre(x, y) = sampler.Pixel(x, y, 1);
        },
        [](int) {});
    const float limit = options.threshold * 255.0f;
    ForEachRow(
        height, options.threads,
        [&](int y) {
            for (int x = 0; x < width; ++x) {
                const qmPixel& c = centre(x, y);
                const bool edge = (x > 0 && Differ(c, centre(x - 1, y), limit)) ||
                                  (x + 1 < width && Differ(c, centre(x + 1, y), limit)) ||
                                  (y > 0 && Differ(c, centre(x, y - 1), limit)) ||
                                  (y + 1 < height && Differ(c, centre(x, y + 1), limit));
                image.SetPixel(x, y, edge ? sampler.Pixel(x, y, n) : c);
            }
        },
        advance);
}
