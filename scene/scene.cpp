#include "scene/scene.h"

#include "geometry/bvh.h"
#include "geometry/grid.h"
#include "geometry/surface.h"
#include "scene/camera.h"
#include "scene/light.h"

qmScene::qmScene() : camera(new qmCamera(qmVector(0, 0, 5), qmVector(0, 0, 0), qmVector(0, 1, 0))) {}

qmScene::~qmScene() {
    if (bvh) {
        delete bvh;  // the hierarchy owns the surfaces
    } else {
        delete grid;  // the grid only refers to them
        for (int i = 0; i < surfaces.Count(); ++i) delete surfaces[i];
    }
    for (int i = 0; i < lights.Count(); ++i) delete lights[i];
    delete camera;
}

void qmScene::BuildBVH(bool sort) {
    if (surfaces.Count() > 0) bvh = qmBVH::Build(surfaces, sort);
}

void qmScene::BuildGrid() {
    if (surfaces.Count() > 0) grid = qmGrid::Build(surfaces);
}

bool qmScene::NearestHit(const qmRay& ray, qmRange& range, qmHit& hit) const {
    if (bvh || grid) {
        const qmSurface* accel = bvh ? bvh : grid;
        if (!accel->Intersect(ray, range, hit)) return false;
        range.tmax = hit.t;
        return true;
    }
    bool found = false;
    for (int i = 0; i < surfaces.Count(); ++i) {
        if (surfaces[i]->Intersect(ray, range, hit)) {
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
    for (int i = 0; i < surfaces.Count(); ++i) {
        if (surfaces[i]->Occluded(ray, range)) return true;
    }
    return false;
}
