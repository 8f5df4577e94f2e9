#include "scene/scene.h"

#include "geometry/grid.h"

qmScene::qmScene() : camera(new qmCamera(qmVector(0, 0, 5), qmVector(0, 0, 0), qmVector(0, 1, 0))) {}

qmScene::~qmScene() = default;

bool qmScene::AddSurface(std::unique_ptr<qmSurface> surface) {
    if (!surface || !surface->Shadeable()) return false;
    surfaces.push_back(std::move(surface));
    return true;
}

std::vector<const qmSurface*> qmScene::SurfaceList() const {
    std::vector<const qmSurface*> list;
    list.reserve(surfaces.size());
    for (const auto& s : surfaces) list.push_back(s.get());
    return list;
}

void qmScene::BuildBVH(bool sort) {
    if (surfaces.empty()) return;
    if (surfaces.size() == 1) {
        bvh = surfaces[0].get();  // a tree of one is the surface itself
        return;
    }
    const std::vector<const qmSurface*> list = SurfaceList();
    built = qmBVH::Build(list.data(), static_cast<int>(list.size()), sort, splitAxes);
    bvh = built.get();
}

void qmScene::BuildGrid() {
    if (surfaces.empty()) return;
    const std::vector<const qmSurface*> list = SurfaceList();
    built = qmGrid::Build(list.data(), static_cast<int>(list.size()));
    grid = built.get();
}

bool qmScene::NearestHit(const qmRay& ray, qmRange& range, qmHit& hit) const {
    if (bvh || grid) {
        const qmSurface* accel = bvh ? bvh : grid;
        if (!accel->Intersect(ray, range, hit)) return false;
        range.tmax = hit.t;
        return true;
    }
    bool found = false;
    for (const auto& surface : surfaces) {
        if (surface->Intersect(ray, range, hit)) {
            range.tmax = hit.t;
            found = true;
        }
    }
    return found;
}

// A surface that hits in a narrowed range hits in the wider one too, so the
// flat search finds a hit exactly when some surface hits in the whole range.
bool qmScene::Occluded(const qmRay& ray, const qmRange& range) const {
    if (bvh) return bvh->Occluded(ray, range);
    if (grid) return grid->Occluded(ray, range);
    for (const auto& surface : surfaces) {
        if (surface->Occluded(ray, range)) return true;
    }
    return false;
}
