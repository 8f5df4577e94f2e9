// qmScene: what one scene file describes, owned here (surfaces, lights,
// materials, the camera, ambient and background colours), and the
// acceleration structure built over the surfaces, which only refers to
// them.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "core/vector.h"
#include "geometry/box.h"
#include "geometry/bvh.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "geometry/surface.h"
#include "scene/camera.h"
#include "scene/light.h"
#include "scene/material.h"

class qmScene {
public:
    qmScene();
    ~qmScene();
    qmScene(const qmScene&) = delete;
    qmScene& operator=(const qmScene&) = delete;

    // Reads a scene file into this empty scene; false after any error
    // (every message printed on the way).
    bool Load(const char* path);
    void SetCull(bool c) { cull = c; }
    void BuildBVH(bool sort);
    void BuildGrid();
    bool NearestHit(const qmRay& ray, qmRange& range, qmHit& hit) const;
    // Whether NearestHit would find a hit in the range; stops at the first
    // one. The range is not changed.
    bool Occluded(const qmRay& ray, const qmRange& range) const;
    // A shadow ray's way through the range in one walk (qmSurface::Pass);
    // the flat list ranks its surfaces by their order, as NearestHit does.
    qmPassage Pass(const qmRay& ray, const qmRange& range, qmPassTest passes, qmCrossings& out) const;
    const qmVector& GetAmbient() const { return ambient; }
    const qmVector& GetBackground() const { return background; }

    // Keeps a surface; refuses (false) one that shading could not take, a
    // primitive without a material.
    bool AddSurface(std::unique_ptr<qmSurface> surface);
    int SurfaceCount() const { return static_cast<int>(surfaces.size()); }
    const qmSurface* Surface(int i) const { return surfaces[static_cast<size_t>(i)]; }

    // Declared before the surfaces that refer to them.
    qmMaterialTable materials;
    std::vector<std::unique_ptr<qmLight>> lights;
    std::unique_ptr<qmCamera> camera;
    qmVector ambient;
    qmVector background;
    bool cull = true;
    // The split axes of this scene's hierarchy builds, its meshes' first.
    qmSplitAxes splitAxes;

private:
    // Spheres, boxes and triangles are kept by value, many to a block of
    // memory that never moves (a hit names its surface by address), rather
    // than one allocation each: at millions of them the allocations' own
    // overhead was a third of the scene. Every other surface has its own.
    std::deque<qmSphere> spheres;
    std::deque<qmBox> boxes;
    std::deque<qmTriangle> triangles;
    std::vector<std::unique_ptr<qmSurface>> owned;
    // Every surface in the order added, until the hierarchy is built: that
    // reorders it into the order of its leaves and refers to it. The grid
    // keeps indices into it. Either way it does not change once one is
    // built, and only one is.
    std::vector<const qmSurface*> surfaces;
    // Occluded and Pass over the flat list.
    [[gnu::noinline]] bool OccludedEach(const qmRay& ray, const qmRange& range) const;
    [[gnu::noinline]] qmPassage PassEach(const qmRay& ray, const qmRange& range, qmPassTest passes,
                                         qmCrossings& out) const;

public:
    // What NearestHit asks instead of the flat list, once built: a
    // structure owned here, or the only surface itself.
    const qmSurface* bvh = nullptr;
    const qmSurface* grid = nullptr;

private:
    std::unique_ptr<qmSurface> built;
};
