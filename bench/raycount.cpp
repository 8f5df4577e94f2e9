// raycount: renders a scene as velt does with its default options (the
// regular grid, every hardware thread, one ray a pixel) and counts the rays
// it casts: primary rays, secondary rays (reflected and refracted) and
// shadow rays. The counting sits in a wrapper around the grid that this
// program alone puts in place, so velt itself carries no counter; bench/run
// uses the counts of a run of its own beside the timed ones. The picture
// written is velt's, byte for byte, which bench/run checks.
//
//   raycount SCENE.scn [-s SIZE] [-o OUT.ppm]
//     -s SIZE     picture width and height (default 1024)
//     -o OUT.ppm  also write the picture
//
// Prints one line: "rays TOTAL primary P secondary S shadow H segments G",
// TOTAL = P + S + H. The rays are told apart by their queries: a shadow ray
// runs from the point to the light with t up to 1, and asks whether
// anything is in the way, or (in a scene with glass) for its crossings.
// The wrapper answers the latter as qmSurface::Pass does by default, by
// asking for the nearest crossing, then the next beyond it on the same ray,
// and so on (the same crossings velt's one walk gathers); those further
// questions are its segments (G), counted apart and not as rays. Every
// other nearest-hit question is a primary or a secondary ray.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "geometry/surface.h"
#include "image/image.h"
#include "scene/scene.h"
#include "velt/render.h"

namespace {

bool SameRay(const qmRay& a, const qmRay& b) {
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.origin.z == b.origin.z &&
           a.direction.x == b.direction.x && a.direction.y == b.direction.y && a.direction.z == b.direction.z;
}

// The shadow ray this thread asked about last: a question on the same ray
// is its next segment.
thread_local qmRay lastShadow;

// Answers as the structure it wraps does, counting the questions. The
// counters are shared by the render threads; relaxed increments suffice,
// since they are read only after every thread has finished.
class CountingSurface final : public qmCompositeSurface {
public:
    explicit CountingSurface(const qmSurface& inner) : inner(inner) {}
    bool Intersect(const qmRay& ray, qmRange& range, qmHit& hit) const override {
        if (!(range.tmax <= 1.0f)) {
            traced.fetch_add(1, std::memory_order_relaxed);
        } else if (SameRay(ray, lastShadow)) {
            segments.fetch_add(1, std::memory_order_relaxed);
        } else {
            shadows.fetch_add(1, std::memory_order_relaxed);
            lastShadow = ray;
        }
        return inner.Intersect(ray, range, hit);
    }
    bool Occluded(const qmRay& ray, const qmRange& range) const override {
        shadows.fetch_add(1, std::memory_order_relaxed);
        return inner.Occluded(ray, range);
    }
    qmBBox GetBounds() const override { return inner.GetBounds(); }
    bool Shadeable() const override { return inner.Shadeable(); }

    mutable std::atomic<unsigned long long> traced{0}, shadows{0}, segments{0};

private:
    const qmSurface& inner;
};

int Usage() {
    std::fprintf(stderr, "usage: raycount SCENE.scn [-s SIZE] [-o OUT.ppm]\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    const char* out = nullptr;
    int size = 1024;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-s") == 0 && i + 1 < argc) {
            size = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc) {
            out = argv[++i];
        } else if (!path && argv[i][0] != '-') {
            path = argv[i];
        } else {
            return Usage();
        }
    }
    if (!path || size < 1 || size > 65535) return Usage();

    qmScene scene;
    scene.SetCull(false);  // velt's -cull default
    if (!scene.Load(path)) {
        std::fprintf(stderr, "raycount: cannot load \"%s\".\n", path);
        return 1;
    }
    scene.BuildGrid();
    // A scene without surfaces has no grid; every query then finds nothing
    // and is not counted (the count is the primary rays alone).
    std::unique_ptr<CountingSurface> counter;
    if (scene.grid) {
        counter.reset(new CountingSurface(*scene.grid));
        scene.grid = counter.get();
    }
    qmImage image;
    if (!image.CreateBlank(size, size, 3)) return 1;
    RenderImage(scene, image, qmRenderOptions());
    if (out && !image.WriteToFile(out)) return 1;

    const unsigned long long primary = static_cast<unsigned long long>(size) * size;
    const unsigned long long traced = counter ? counter->traced.load() : primary;
    const unsigned long long shadow = counter ? counter->shadows.load() : 0;
    const unsigned long long segments = counter ? counter->segments.load() : 0;
    std::printf("rays %llu primary %llu secondary %llu shadow %llu segments %llu\n", traced + shadow, primary,
                traced - primary, shadow, segments);
    return 0;
}
