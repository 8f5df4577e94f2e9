// The grid, both hierarchy rules and the flat list answer every ray alike:
// same hit t, same surface, on randomized scenes of all four primitives and
// on rays with zero direction components.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "geometry/box.h"
#include "geometry/bvh.h"
#include "geometry/mesh.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "geometry/test_random.h"
#include "scene/material.h"
#include "scene/scene.h"
#include "tests/capture.h"

namespace {

enum class Mode { List, Grid, BVH, SortedBVH };

// One scene with its surfaces numbered in the order they were made, mesh
// triangles included, so that hits can be compared across scenes.
struct NumberedScene {
    std::vector<std::unique_ptr<qmTriangle>> fans;  // the hand-made meshes' triangles
    qmScene scene;
    std::map<const qmSurface*, int> id;
};

// Surfaces need a material to be kept by a scene; its colours do not matter here.
const qmMaterial kMaterial;

qmVector RandomPoint(Random& r, float extent) {
    return qmVector(r.Uniform(-extent, extent), r.Uniform(-extent, extent), r.Uniform(-extent, extent));
}

std::unique_ptr<NumberedScene> MakeScene(uint32_t seed, int count, Mode mode) {
    auto s = std::make_unique<NumberedScene>();
    Random r(seed);
    int next = 0;
    auto corner = [](qmVector p) {
        qmVertex v;
        v.position = p;
        return v;
    };
    // A mesh without triangles first: its empty box must widen no union.
    s->scene.AddSurface(std::make_unique<qmMesh>());
    s->id[s->scene.Surface(0)] = next++;
    for (int i = 0; i < count; ++i) {
        const qmVector c = RandomPoint(r, 10);
        qmSurface* surface = nullptr;
        switch (r.Below(4)) {
        case 0:
            surface = new qmSphere(c, r.Uniform(0.05f, 1.5f), &kMaterial);
            break;
        case 1:
            surface = new qmTriangle(corner(c), corner(c.Add(RandomPoint(r, 2))), corner(c.Add(RandomPoint(r, 2))),
                                     &kMaterial);
            break;
        case 2:
            surface = new qmBox(c, c.Add(RandomPoint(r, 1.5f)), &kMaterial);
            break;
        default: {
            // A small fan of triangles under its own hierarchy.
            qmMesh* mesh = new qmMesh();
            std::vector<const qmSurface*> triangles;
            const int n = 1 + r.Below(12);
            qmVector previous = c.Add(RandomPoint(r, 1.5f));
            for (int k = 0; k < n; ++k) {
                qmVector p = c.Add(RandomPoint(r, 1.5f));
                s->fans.push_back(std::make_unique<qmTriangle>(corner(c), corner(previous), corner(p), &kMaterial));
                s->id[s->fans.back().get()] = next++;
                triangles.push_back(s->fans.back().get());
                previous = p;
            }
            mesh->count = n;
            qmSplitAxes axes;
            if (n == 1) {
                // The root of one is the triangle itself, which the mesh
                // would free: a copy of it.
                mesh->root = std::make_unique<qmTriangle>(*s->fans.back());
                s->id[mesh->root.get()] = s->id[s->fans.back().get()];
            } else {
                mesh->root = qmBVH::Build(triangles.data(), n, false, axes);
            }
            surface = mesh;
        }
        }
        s->id[surface] = next++;
        s->scene.AddSurface(std::unique_ptr<qmSurface>(surface));
    }
    // Two coincident-free axis-aligned slabs, as floors and walls are.
    s->scene.AddSurface(std::make_unique<qmBox>(qmVector(-12, -11, -12), qmVector(12, -10.5f, 12), &kMaterial));
    s->id[s->scene.Surface(s->scene.SurfaceCount() - 1)] = next++;

    CaptureStderr([&] {
        switch (mode) {
        case Mode::List:
            break;
        case Mode::Grid:
            s->scene.BuildGrid();
            break;
        case Mode::BVH:
            s->scene.BuildBVH(false);
            break;
        case Mode::SortedBVH:
            s->scene.BuildBVH(true);
            break;
        }
    });
    return s;
}

struct Answer {
    bool found = false;
    float t = 0;
    int id = -1;
    bool operator==(const Answer& o) const { return found == o.found && t == o.t && id == o.id; }
};

Answer Ask(const NumberedScene& s, const qmRay& ray, float tmin, float tmax) {
    qmRange range = {tmin, tmax};
    qmHit hit;
    Answer a;
    a.found = s.scene.NearestHit(ray, range, hit);
    if (a.found) {
        a.t = hit.t;
        auto it = s.id.find(hit.surface);
        a.id = it == s.id.end() ? -2 : it->second;  // -2: not a primitive of the scene
    }
    const qmSurface* accel = s.scene.bvh ? s.scene.bvh : s.scene.grid;
    if (accel) {
        EXPECT_EQ(accel->Occluded(ray, qmRange{tmin, tmax}), a.found);
    }
    return a;
}

// Rays of three kinds: arbitrary, axis-aligned (zero components of both
// signs) and shadow-like (range 0.0001 to 1).
struct Probe {
    qmRay ray;
    float tmin, tmax;
};

std::vector<Probe> Probes(uint32_t seed, int count) {
    Random r(seed);
    std::vector<Probe> probes;
    for (int i = 0; i < count; ++i) {
        Probe p;
        p.ray.origin = RandomPoint(r, i % 2 ? 12 : 30);
        p.tmin = 0;
        p.tmax = 2e30f;
        switch (i % 3) {
        case 0:
            p.ray.direction = RandomPoint(r, 1);
            break;
        case 1: {
            float d[3] = {r.Below(2) ? 0.0f : -0.0f, r.Below(2) ? 0.0f : -0.0f, r.Below(2) ? 0.0f : -0.0f};
            int axis = r.Below(3);
            d[axis] = r.Below(2) ? r.Uniform(0.5f, 3) : -r.Uniform(0.5f, 3);
            if (r.Below(3) == 0) d[(axis + 1) % 3] = r.Uniform(-1, 1);  // two zero components or one
            p.ray.direction = qmVector(d[0], d[1], d[2]);
            break;
        }
        default:
            p.ray.direction = RandomPoint(r, 15);
            p.tmin = 0.0001f;
            p.tmax = 1.0f;
            break;
        }
        probes.push_back(p);
    }
    return probes;
}

TEST(Accelerators, SameNearestHitAsTheFlatList) {
    const struct {
        uint32_t seed;
        int count;
    } scenes[] = {{1, 20}, {2, 60}, {3, 400}, {4, 2000}};
    for (const auto& [seed, count] : scenes) {
        auto list = MakeScene(seed, count, Mode::List);
        std::unique_ptr<NumberedScene> accelerated[] = {MakeScene(seed, count, Mode::Grid),
                                                       MakeScene(seed, count, Mode::BVH),
                                                       MakeScene(seed, count, Mode::SortedBVH)};
        const char* names[] = {"grid", "bvh", "sorted bvh"};
        int hits = 0;
        for (const Probe& p : Probes(seed * 7919u, 3000)) {
            Answer expected = Ask(*list, p.ray, p.tmin, p.tmax);
            hits += expected.found;
            for (int m = 0; m < 3; ++m) {
                Answer got = Ask(*accelerated[m], p.ray, p.tmin, p.tmax);
                EXPECT_TRUE(got == expected)
                    << names[m] << " seed " << seed << ": origin " << p.ray.origin.x << " " << p.ray.origin.y << " "
                    << p.ray.origin.z << " direction " << p.ray.direction.x << " " << p.ray.direction.y << " "
                    << p.ray.direction.z << ": " << got.found << " " << got.t << " " << got.id << " instead of "
                    << expected.found << " " << expected.t << " " << expected.id;
            }
        }
        EXPECT_GT(hits, 300) << "seed " << seed;  // the probes do meet the scene
    }
}

TEST(Accelerators, GridAsksEachMeshOncePerRayAsEveryCellWould) {
    // Rough sheets of triangles, each a mesh spanning many cells, stacked
    // and tilted so that rays cross several of them (more than the grid
    // keeps answers for), with spheres between them: the grid must answer
    // as the flat list, for the nearest hit and for any hit.
    qmScene scene;
    Random r(97);
    const int side = 12;
    for (int sheet = 0; sheet < 7; ++sheet) {
        std::vector<qmVector> vertices;
        for (int i = 0; i <= side; ++i)
            for (int j = 0; j <= side; ++j)
                vertices.push_back(qmVector(i * 2.0f - 12, j * 2.0f - 12 + r.Uniform(0, 0.4f),
                                            sheet * 3.0f - 9 + i * 0.3f + r.Uniform(0, 0.5f)));
        std::vector<qmBVH::MeshTriangle> triangles;
        auto at = [&](int i, int j) { return i * (side + 1) + j; };
        for (int i = 0; i < side; ++i) {
            for (int j = 0; j < side; ++j) {
                triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), &kMaterial});
                if ((i + j + sheet) % 5) triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1), &kMaterial});
            }
        }
        qmSplitAxes axes;
        scene.AddSurface(qmMesh::Build(vertices.data(), triangles.data(), static_cast<int>(triangles.size()), axes));
        for (int k = 0; k < 40; ++k)
            scene.AddSurface(std::make_unique<qmSphere>(RandomPoint(r, 12), r.Uniform(0.1f, 0.8f), &kMaterial));
    }
    std::vector<Probe> probes = Probes(19, 4000);
    struct Seen {
        bool found, occluded;
        float t;
        const qmSurface* surface;
    };
    std::vector<Seen> flat;
    for (const Probe& p : probes) {
        qmRange range = {p.tmin, p.tmax};
        qmHit hit;
        const bool found = scene.NearestHit(p.ray, range, hit);
        flat.push_back({found, scene.Occluded(p.ray, qmRange{p.tmin, p.tmax}), hit.t, hit.surface});
    }
    CaptureStderr([&] { scene.BuildGrid(); });
    int hits = 0;
    for (size_t i = 0; i < probes.size(); ++i) {
        const Probe& p = probes[i];
        qmRange range = {p.tmin, p.tmax};
        qmHit hit;
        const bool found = scene.NearestHit(p.ray, range, hit);
        hits += found;
        ASSERT_EQ(found, flat[i].found) << "probe " << i;
        if (found) {
            EXPECT_EQ(hit.t, flat[i].t) << "probe " << i;
            EXPECT_EQ(hit.surface, flat[i].surface) << "probe " << i;
        }
        EXPECT_EQ(scene.Occluded(p.ray, qmRange{p.tmin, p.tmax}), flat[i].occluded) << "probe " << i;
    }
    EXPECT_GT(hits, 1000);
}

}  // namespace
