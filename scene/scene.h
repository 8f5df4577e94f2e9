// qmScene: lights, the flat surface list, the camera, ambient and
// background colours, and the acceleration structure built over them.
#pragma once

#include "core/array.h"
#include "core/vector.h"

class qmSurface;
class qmLight;
struct qmCamera;

class qmScene {
public:
    qmScene();
    ~qmScene();
    qmScene(const qmScene&) = delete;
    qmScene& operator=(const qmScene&) = delete;

    bool Load(const char* path);
    void SetCull(bool c) { cull = c; }
    void BuildBVH(bool sort);
    void BuildGrid();
    bool NearestHit(const qmRay& ray, qmRange& range, qmHit& hit) const;
    // Whether NearestHit would find a hit in the range; stops at the first
    // one. The range is not changed.
    bool Occluded(const qmRay& ray, const qmRange& range) const;
    const qmVector& GetAmbient() const { return ambient; }
    const qmVector& GetBackground() const { return background; }

    qmArray<qmLight> lights;
    qmArray<qmSurface> surfaces;
    qmCamera* camera = nullptr;
    qmSurface* bvh = nullptr;
    qmSurface* grid = nullptr;
    qmVector ambient;
    qmVector background;
    bool cull = true;
};
