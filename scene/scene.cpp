#include "scene/scene.h"

#include <typeinfo>

#include "geometry/grid.h"

qmScene::qmScene() : camera(new qmCamera(qmVector(0, 0, 5), qmVector(0, 0, 0), qmVector(0, 1, 0))) {}

qmScene::~qmScene() = default;

bool qmScene::AddSurface(std::unique_ptr<qmSurface> surface) {
    if (!surface || !surface->Shadeable()) return false;
    // Room first, so that a failure leaves nothing half added.
    if (surfaces.size() == surfaces.capacity()) surfaces.reserve(surfaces.size() * 2 + 16);
    // The kinds are final classes, so the type names the whole object.
    const std::type_info& type = typeid(*surface);
    if (type == typeid(qmSphere)) {
        spheres.push_back(static_cast<const qmSphere&>(*surface));
        surfaces.push_back(&spheres.back());
    } else if (type == typeid(qmBox)) {
        boxes.push_back(static_cast<const qmBox&>(*surface));
        surfaces.push_back(&boxes.back());
    } else if (type == typeid(qmTriangle)) {
        triangles.push_back(static_cast<const qmTriangle&>(*surface));
        surfaces.push_back(&triangles.back());
    } else {
        owned.push_back(std::move(surface));
        surfaces.push_back(owned.back().get());
    }
    return true;
}

void qmScene::BuildBVH(bool sort) {
    if (surfaces.empty()) return;
    surfaces.shrink_to_fit();  // kept as long as the tree
    if (surfaces.size() == 1) {
        bvh = surfaces[0];  // a tree of one is the surface itself
        return;
    }
    built = qmBVH::BuildOver(surfaces.data(), static_cast<int>(surfaces.size()), sort, splitAxes);
    bvh = built.get();
}

void qmScene::BuildGrid() {
    if (surfaces.empty()) return;
    surfaces.shrink_to_fit();  // kept as long as the grid
    built = qmGrid::Build(surfaces.data(), static_cast<int>(surfaces.size()));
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
    for (const qmSurface* surface : surfaces) {
        if (surface->Intersect(ray, range, hit)) {
            range.tmax = hit.t;
            found = true;
        }
    }
    return found;
}

// The accelerator's answer is passed on without a frame of this function's
// own: the flat list's loops are functions apart.
qmPassage qmScene::Pass(const qmRay& ray, const qmRange& range, qmPassTest passes, qmCrossings& out) const {
    if (const qmSurface* accel = bvh ? bvh : grid) return accel->Pass(ray, range, passes, out);
    return PassEach(ray, range, passes, out);
}

qmPassage qmScene::PassEach(const qmRay& ray, const qmRange& range, qmPassTest passes, qmCrossings& out) const {
    for (size_t i = 0; i < surfaces.size(); ++i) {
        const int from = out.Count();
        const qmPassage answer = surfaces[i]->Pass(ray, range, passes, out);
        out.RankUnder(from, static_cast<uint32_t>(i));
        if (answer != qmPassage::Open) return answer;
    }
    return qmPassage::Open;
}

// A surface that hits in a narrowed range hits in the wider one too, so the
// flat search finds a hit exactly when some surface hits in the whole range.
bool qmScene::Occluded(const qmRay& ray, const qmRange& range) const {
    if (const qmSurface* accel = bvh ? bvh : grid) return accel->Occluded(ray, range);
    return OccludedEach(ray, range);
}

bool qmScene::OccludedEach(const qmRay& ray, const qmRange& range) const {
    for (const qmSurface* surface : surfaces) {
        if (surface->Occluded(ray, range)) return true;
    }
    return false;
}
