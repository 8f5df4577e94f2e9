// A grid cell tests its spheres, boxes and triangles in place and other
// surfaces through the interface; whatever the kinds, the earlier surface
// of the cell wins at equal t, as asking them in cell order does.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "geometry/box.h"
#include "geometry/bvh.h"
#include "geometry/grid.h"
#include "geometry/mesh.h"
#include "geometry/sphere.h"
#include "geometry/test_random.h"
#include "geometry/triangle.h"
#include "tests/capture.h"

namespace {

qmVertex Corner(float x, float y, float z) {
    qmVertex v;
    v.position = qmVector(x, y, z);
    return v;
}

TEST(GridCell, EarlierSurfaceWinsTiesAcrossKinds) {
    // All four meet the ray straight down at z = 0, t = 5: a triangle, a
    // box with its top there, a mesh of two triangles, and a sphere
    // touching from below (hit at its top).
    auto make = [](int kind) -> qmSurface* {
        switch (kind) {
        case 0:
            return new qmTriangle(Corner(-1, -1, 0), Corner(2, -1, 0), Corner(-1, 2, 0), nullptr);
        case 1:
            return new qmBox(qmVector(-1, -1, -1), qmVector(1, 1, 0), nullptr);
        case 2: {
            const qmVector v[] = {{-1, -1, 0}, {2, -1, 0}, {-1, 2, 0}, {3, 3, 0}, {4, 3, 0}, {3, 4, 0}};
            // Never shaded here; a mesh only needs its triangles to have one.
            static const int unused = 0;
            const qmMaterial* material = reinterpret_cast<const qmMaterial*>(&unused);
            const qmBVH::MeshTriangle t[] = {{0, 1, 2, material}, {3, 4, 5, material}};
            qmSplitAxes axes;
            return qmMesh::Build(v, t, 2, axes).release();
        }
        default:
            return new qmSphere(qmVector(0.25f, 0.25f, -1), 1, nullptr);
        }
    };
    qmRay ray;
    ray.origin = qmVector(0.25f, 0.25f, 5);
    ray.direction = qmVector(0, 0, -1);

    std::vector<int> order = {0, 1, 2, 3};
    int orders = 0;
    do {
        std::vector<qmSurface*> surfaces;
        for (int kind : order) surfaces.push_back(make(kind));
        std::unique_ptr<qmGrid> grid;
        CaptureStderr([&] { grid = qmGrid::Build(surfaces.data(), static_cast<int>(surfaces.size())); });
        ASSERT_TRUE(grid);

        // Each surface alone reports t = 5.
        for (size_t i = 0; i < surfaces.size(); ++i) {
            qmRange range = {0.0f, 2e30f};
            qmHit hit;
            ASSERT_TRUE(surfaces[i]->Intersect(ray, range, hit));
            ASSERT_EQ(hit.t, 5.0f);
        }
        qmRange range = {0.0f, 2e30f};
        qmHit hit;
        ASSERT_TRUE(grid->Intersect(ray, range, hit));
        EXPECT_EQ(hit.t, 5.0f);
        const qmSurface* first = surfaces[0];
        if (order[0] == 2) first = static_cast<const qmBVH*>(static_cast<const qmMesh*>(first)->root.get())->Leaf(0);
        EXPECT_EQ(hit.surface, first) << "first kind " << order[0];
        EXPECT_EQ(range.tmax, 5.0f);
        EXPECT_TRUE(grid->Occluded(ray, qmRange{0.0f, 6.0f}));
        EXPECT_FALSE(grid->Occluded(ray, qmRange{0.0f, 5.0f}));

        for (qmSurface* s : surfaces) delete s;
        ++orders;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(orders, 24);
}

TEST(GridCell, SphereBlocksAnswerAsTheSpheresDo) {
    // 40 small spheres in one cell (a far box makes the cells large), so
    // the cell tests them in blocks of 16, 16 and 8; rays aimed at each one
    // in turn reach every place in a block alone. Spheres 16 and 32 are
    // twins of the ones before them, across the blocks' edges.
    std::vector<std::unique_ptr<qmSurface>> owned;
    for (int i = 0; i < 40; ++i) {
        if (i == 16 || i == 32) {
            const qmSphere& before = static_cast<const qmSphere&>(*owned.back());
            owned.push_back(std::make_unique<qmSphere>(before.center, before.radius, nullptr));
        } else {
            const qmVector c(static_cast<float>(i % 4), static_cast<float>(i / 4 % 4), static_cast<float>(i / 16));
            owned.push_back(std::make_unique<qmSphere>(c.Scale(0.5f), 0.15f, nullptr));
        }
    }
    owned.push_back(std::make_unique<qmBox>(qmVector(1000, 1000, 1000), qmVector(1001, 1001, 1001), nullptr));
    std::vector<const qmSurface*> list;
    for (const auto& s : owned) list.push_back(s.get());
    std::unique_ptr<qmGrid> grid;
    CaptureStderr([&] { grid = qmGrid::Build(list.data(), static_cast<int>(list.size())); });
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->CellCount(0, 0, 0), 40);

    Random r(17);
    int hits = 0;
    for (int i = 0; i < 4000; ++i) {
        const qmVector target = static_cast<const qmSphere&>(*list[static_cast<size_t>(i % 40)]).center;
        qmRay ray;
        // From afar, and from the sphere's centre, where only far sides
        // are hit.
        const qmVector jitter(r.Uniform(-0.1f, 0.1f), r.Uniform(-0.1f, 0.1f), r.Uniform(-0.1f, 0.1f));
        if (i % 4 == 3) {
            ray.origin = target;
            ray.direction = jitter;
        } else {
            ray.origin = qmVector(r.Uniform(-6, 6), r.Uniform(-6, 6), r.Uniform(-6, 6));
            ray.direction = Sub(target.Add(jitter), ray.origin);
        }
        const qmRange asked = i % 3 ? qmRange{0.0f, 2e30f} : qmRange{0.0001f, r.Uniform(0.9f, 1.1f)};

        // The surfaces asked one by one, the earlier winning at equal t.
        qmHit expected;
        bool found = false;
        for (const qmSurface* s : list) {
            qmRange range = asked;
            qmHit h;
            if (s->Intersect(ray, range, h) && (!found || h.t < expected.t)) {
                expected = h;
                found = true;
            }
        }
        hits += found;
        qmRange range = asked;
        qmHit hit;
        ASSERT_EQ(grid->Intersect(ray, range, hit), found) << "ray " << i;
        if (found) {
            EXPECT_EQ(hit.t, expected.t) << "ray " << i;
            EXPECT_EQ(hit.surface, expected.surface) << "ray " << i;
        }
        EXPECT_EQ(grid->Occluded(ray, asked), found) << "ray " << i;
    }
    EXPECT_GT(hits, 3000);
}

TEST(GridCell, SphereClustersAnswerAsTheFlatList) {
    // Clusters of hundreds of small spheres, a few large ones through them
    // and a wide floor that makes the cells large, so that cells hold up
    // to a few hundred spheres in blocks; one cluster lies on a plane, so
    // that blocks are flat there. Rays of every kind: from afar, along the
    // axes (zero components of both signs), and shadow rays from points
    // on the spheres. The grid answers as the spheres asked one by one, in
    // eight lanes where the processor has them and in four.
    std::vector<std::unique_ptr<qmSurface>> owned;
    Random r(23);
    const qmVector centres[] = {{0, 0, 0}, {2.5f, 0.5f, -1}, {-2, 1, 2}};
    for (int cluster = 0; cluster < 3; ++cluster) {
        for (int i = 0; i < 300; ++i) {
            qmVector c = centres[cluster].Add(
                qmVector(r.Uniform(-0.8f, 0.8f), r.Uniform(-0.8f, 0.8f), r.Uniform(-0.8f, 0.8f)));
            if (cluster == 2) c.y = 1;
            owned.push_back(std::make_unique<qmSphere>(c, r.Uniform(0.01f, 0.08f), nullptr));
        }
        owned.push_back(std::make_unique<qmSphere>(centres[cluster], 0.5f, nullptr));
    }
    owned.push_back(std::make_unique<qmBox>(qmVector(-20, -3, -20), qmVector(20, -2.5f, 20), nullptr));
    std::vector<const qmSurface*> list;
    for (const auto& s : owned) list.push_back(s.get());
    std::unique_ptr<qmGrid> wide, narrow;
    CaptureStderr([&] {
        wide = qmGrid::Build(list.data(), static_cast<int>(list.size()));
        narrow = qmGrid::Build(list.data(), static_cast<int>(list.size()));
    });
    ASSERT_TRUE(wide && narrow);
    narrow->UseNarrowLanes();
    int crowded = 0;
    for (int z = 0; z < wide->nz; ++z)
        for (int y = 0; y < wide->ny; ++y)
            for (int x = 0; x < wide->nx; ++x) crowded += wide->CellCount(x, y, z) > 64;
    ASSERT_GT(crowded, 3);

    int hits = 0;
    for (int i = 0; i < 6000; ++i) {
        const qmSphere& aim = static_cast<const qmSphere&>(*list[static_cast<size_t>(r.Below(903))]);
        qmRay ray;
        qmRange asked = {0.0f, 2e30f};
        switch (i % 3) {
        case 0:
            ray.origin = qmVector(r.Uniform(-9, 9), r.Uniform(-2, 9), r.Uniform(-9, 9));
            ray.direction = Sub(aim.center.Add(qmVector(r.Uniform(-0.1f, 0.1f), 0, r.Uniform(-0.1f, 0.1f))),
                                ray.origin);
            break;
        case 1: {
            float d[3] = {r.Below(2) ? 0.0f : -0.0f, r.Below(2) ? 0.0f : -0.0f, r.Below(2) ? 0.0f : -0.0f};
            const int axis = r.Below(3);
            d[axis] = r.Below(2) ? 1.0f : -1.0f;
            ray.direction = qmVector(d[0], d[1], d[2]);
            ray.origin = aim.center.Add(qmVector(r.Uniform(-0.05f, 0.05f), r.Uniform(-0.05f, 0.05f),
                                                 r.Uniform(-0.05f, 0.05f)))
                             .Add(ray.direction.Scale(-5.0f));
            break;
        }
        default: {
            // From a point on the sphere towards a light.
            const qmVector out = qmVector(r.Uniform(-1, 1), r.Uniform(-1, 1), r.Uniform(-1, 1)).Normalized();
            ray.origin = aim.center.Add(out.Scale(aim.radius));
            ray.direction = Sub(qmVector(r.Uniform(-6, 6), 6, r.Uniform(-6, 6)), ray.origin);
            asked = qmRange{0.0001f, 1.0f};
            break;
        }
        }
        qmHit expected;
        bool found = false;
        for (const qmSurface* s : list) {
            qmRange range = asked;
            qmHit h;
            if (s->Intersect(ray, range, h) && (!found || h.t < expected.t)) {
                expected = h;
                found = true;
            }
        }
        hits += found;
        for (const qmGrid* grid : {wide.get(), narrow.get()}) {
            qmRange range = asked;
            qmHit hit;
            ASSERT_EQ(grid->Intersect(ray, range, hit), found) << "ray " << i;
            if (found) {
                EXPECT_EQ(hit.t, expected.t) << "ray " << i;
                EXPECT_EQ(hit.surface, expected.surface) << "ray " << i;
            }
            EXPECT_EQ(grid->Occluded(ray, asked), found) << "ray " << i;
        }
    }
    EXPECT_GT(hits, 3000);
}

}  // namespace
