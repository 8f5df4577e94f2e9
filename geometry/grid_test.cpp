// The regular grid: the cube-root cell rule and its bound for flat, wide
// scenes, which cells list a surface, and the walk along the ray.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "geometry/box.h"
#include "geometry/grid.h"
#include "geometry/mesh.h"
#include "geometry/sphere.h"
#include "geometry/triangle.h"
#include "geometry/test_random.h"
#include "geometry/test_ray.h"
#include "tests/capture.h"

namespace {

class GridTest : public ::testing::Test {
protected:
    ~GridTest() override { Clear(); }
    void Clear() {
        grid.reset();
        for (qmSurface* s : surfaces) delete s;
        surfaces.clear();
    }
    template <typename T>
    T* Add(T* s) {
        surfaces.push_back(s);
        return s;
    }
    qmSphere* Sphere(float x, float y, float z, float r) { return Add(new qmSphere(qmVector(x, y, z), r, nullptr)); }
    qmTriangle* Triangle(qmVector a, qmVector b, qmVector c) {
        qmVertex v[3];
        v[0].position = a;
        v[1].position = b;
        v[2].position = c;
        return Add(new qmTriangle(v[0], v[1], v[2], nullptr));
    }
    // Builds with the progress lines kept off the test's output.
    void Build() {
        CaptureStderr([&] { grid = qmGrid::Build(surfaces.data(), static_cast<int>(surfaces.size())); });
        ASSERT_TRUE(grid);
    }
    long long Cells() const { return static_cast<long long>(grid->nx) * grid->ny * grid->nz; }
    long long Entries() const {
        long long sum = 0;
        for (int z = 0; z < grid->nz; ++z)
            for (int y = 0; y < grid->ny; ++y)
                for (int x = 0; x < grid->nx; ++x) sum += grid->CellCount(x, y, z);
        return sum;
    }
    // The grid's answer; NULL surface for none.
    qmHit Hit(const qmRay& ray, float tmin = 0.0f, float tmax = 2e30f) {
        qmRange range = {tmin, tmax};
        qmHit hit;
        bool found = grid->Intersect(ray, range, hit);
        EXPECT_EQ(grid->Occluded(ray, qmRange{tmin, tmax}), found);
        if (found) {
            EXPECT_EQ(range.tmax, hit.t);
        }
        return found ? hit : qmHit();
    }

    std::vector<qmSurface*> surfaces;
    std::unique_ptr<qmGrid> grid;
};

TEST_F(GridTest, CubeRootCellRule) {
    struct Case {
        const char* what;
        std::vector<qmVector> spheres;  // centre x, y, z; the radius is the last field of each row below
        std::vector<float> radii;
        int nx, ny, nz;
    } cases[] = {
        {"radius 1", {{0, 0, 0}}, {1}, 1, 1, 1},
        // The exponent is a hair above a third, so the edge comes out a
        // hair below 0.2.
        {"radius 0.1", {{5, 5, 5}}, {0.1f}, 2, 2, 2},
        {"cube corners",
         {{-2, -2, -2}, {2, -2, -2}, {-2, 2, -2}, {2, 2, -2}, {-2, -2, 2}, {2, -2, 2}, {-2, 2, 2}, {2, 2, 2}},
         {1, 1, 1, 1, 1, 1, 1, 1},
         2, 2, 2},
        {"a row along x",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}, {8, 0, 0}, {9, 0, 0}},
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f},
         10, 1, 1},
    };
    for (const Case& c : cases) {
        Clear();
        for (size_t i = 0; i < c.spheres.size(); ++i)
            Sphere(c.spheres[i].x, c.spheres[i].y, c.spheres[i].z, c.radii[i]);
        Build();
        EXPECT_EQ(grid->nx, c.nx) << c.what;
        EXPECT_EQ(grid->ny, c.ny) << c.what;
        EXPECT_EQ(grid->nz, c.nz) << c.what;
    }
}

TEST_F(GridTest, AffordableScenesKeepTheCubeRootLattice) {
    // One large flat triangle: the rule asks for 59 x 59 x 1 cells, far more
    // than a few per surface but cheap, so the lattice (and with it every
    // cell plane) is the rule's.
    Triangle({-10, -10, 0}, {10, -10, 0}, {0, 10, 0});
    Build();
    EXPECT_EQ(grid->nx, 59);
    EXPECT_EQ(grid->ny, 59);
    EXPECT_EQ(grid->nz, 1);
}

TEST_F(GridTest, FlatWideScenesGetBoundedCells) {
    // A ground of two triangles 10000 wide with 1000 small triangles just
    // above it: the cube-root rule alone would ask for billions of cells.
    Triangle({-5000, 0, -5000}, {5000, 0, -5000}, {5000, 0, 5000});
    Triangle({-5000, 0, -5000}, {5000, 0, 5000}, {-5000, 0, 5000});
    for (int i = 0; i < 1000; ++i) {
        float x = static_cast<float>((i * 37) % 1000) * 9 - 4500, z = static_cast<float>((i * 91) % 1000) * 9 - 4500;
        Triangle({x, 0.01f, z}, {x + 1, 0.01f, z}, {x, 0.01f, z + 1});
    }
    Build();
    const long long n = static_cast<long long>(surfaces.size());
    EXPECT_LE(Cells(), 4 * n + (1LL << 22));
    EXPECT_GT(Cells(), 1);
    EXPECT_LE(Entries(), 16 * n + (1LL << 24));

    // The walk still finds the small ones, from above and skimming the
    // ground between the two layers.
    qmHit hit = Hit(MakeRay({-4500 + 0.25f, 10, -4500 + 0.25f}, {0, -1, 0}));
    EXPECT_EQ(hit.surface, surfaces[2]);
    EXPECT_FLOAT_EQ(hit.t, 9.99f);
    hit = Hit(MakeRay({-4600, 0.005f, -4500 + 0.25f}, {1, 0, 0}));
    EXPECT_EQ(hit.surface, nullptr);
    // Descending so as to meet the first small one's plane at x = -4499.5.
    hit = Hit(MakeRay({-4600, 0.015f, -4500 + 0.25f}, {1, -0.005f / 100.5f, 0}));
    EXPECT_EQ(hit.surface, surfaces[2]);
}

TEST_F(GridTest, TinySurfaceBesideAFarThinOneStaysWithinTheBound) {
    // A union box 4e7 long and 0.002 thick over two surfaces: the rule's
    // cell edge of about 4 would give some ten million cells, so the build
    // coarsens them instead.
    Sphere(0, 0, 0, 0.001f);
    Add(new qmBox(qmVector(4e7f, -0.001f, -0.001f), qmVector(4e7f + 4, 0.001f, 0.001f), nullptr));
    Build();
    const long long n = static_cast<long long>(surfaces.size());
    EXPECT_LE(Cells(), 4 * n + (1LL << 22));
    EXPECT_GT(Cells(), 1);
    EXPECT_LE(Entries(), 16 * n + (1LL << 24));
    EXPECT_EQ(Hit(MakeRay({4e7f + 2, 0, -5}, {0, 0, 1})).surface, surfaces[1]);
}

TEST_F(GridTest, NoAxisGetsMoreThanAFewCellsPerSurface) {
    // One box 1e38 tall: the rule alone lists it in millions of cells along
    // y, and every ray along y walked them all (a fuzzer's find: seconds per
    // ray).
    Add(new qmBox(qmVector(0, 0, 0), qmVector(1, 1e38f, 1), nullptr));
    Build();
    EXPECT_LE(grid->ny, 4 * 1 + 64);
    EXPECT_EQ(Hit(MakeRay({0.5f, -5, 0.5f}, {0, 1, 0})).surface, surfaces[0]);
    EXPECT_EQ(Hit(MakeRay({0.5f, 1e37f, -5}, {0, 0, 1})).surface, surfaces[0]);
    // Across it at a slant: still the box, whatever cells the ray crosses.
    EXPECT_EQ(Hit(MakeRay({-5, 3, 0.5f}, {1, 1e30f, 0})).surface, surfaces[0]);
}

TEST_F(GridTest, CrowdedScenesGetBoundedEntries) {
    // 2000 large spheres over the same region, each in every cell the
    // 2000 small ones call for.
    for (int i = 0; i < 2000; ++i) Sphere(0, 0, 0, 10 + 0.001f * i);
    for (int i = 0; i < 2000; ++i) Sphere((i % 13) - 6.0f, ((i / 13) % 13) - 6.0f, (i / 169) - 6.0f, 0.1f);
    Build();
    EXPECT_LE(Entries(), 16 * 4000 + (1LL << 24));
    // The largest sphere is hit first from outside.
    qmHit hit = Hit(MakeRay({0, 0, -50}, {0, 0, 1}));
    EXPECT_EQ(hit.surface, surfaces[1999]);
}

TEST_F(GridTest, SurfacesAreListedInTheCellsTheirBoxesOverlap) {
    // Union [0, 4] x [0, 1] x [0, 1] over two surfaces: four cells along x.
    qmBox* a = Add(new qmBox(qmVector(0, 0, 0), qmVector(2, 1, 1), nullptr));
    qmBox* b = Add(new qmBox(qmVector(2, 0, 0), qmVector(4, 1, 1), nullptr));
    Build();
    ASSERT_EQ(grid->nx, 4);
    ASSERT_EQ(grid->ny, 1);
    ASSERT_EQ(grid->nz, 1);
    // A box ending exactly on the plane x = 2 is listed beyond it too, for
    // rays running in that plane; one starting there is not listed before
    // it.
    const std::vector<const qmSurface*> expected[4] = {{a}, {a}, {a, b}, {b}};
    for (int x = 0; x < 4; ++x) {
        ASSERT_EQ(grid->CellCount(x, 0, 0), static_cast<int>(expected[x].size())) << x;
        for (int i = 0; i < grid->CellCount(x, 0, 0); ++i) EXPECT_EQ(grid->CellItem(x, 0, 0, i), expected[x][i]) << x;
    }
    // A ray in the plane x = 2, walked in the cell beyond it, meets the
    // first box's face.
    EXPECT_EQ(Hit(MakeRay({2, 0.5f, -5}, {0, 0, 1})).surface, a);
}

TEST_F(GridTest, WalkFindsTheNearestInEitherDirection) {
    for (int i = 0; i < 10; ++i) Sphere(static_cast<float>(i), 0, 0, 0.4f);
    Build();
    ASSERT_GT(grid->nx, 5);
    const float nz = -0.0f;
    struct Case {
        const char* what;
        qmVector o, d;
        int sphere;  // -1 for none
        float tmin, tmax;
    } cases[] = {
        {"along +x", {-5, 0, 0}, {1, 0, 0}, 0, 0, 2e30f},
        {"along -x", {15, 0, 0}, {-1, 0, 0}, 9, 0, 2e30f},
        {"along -x, negative zeros", {15, nz, nz}, {-2, nz, nz}, 9, 0, 2e30f},
        {"from inside the lattice", {4.5f, 0, 0}, {1, 0, 0}, 5, 0, 2e30f},
        {"from inside, backwards", {4.5f, 0, 0}, {-1, 0, 0}, 4, 0, 2e30f},
        {"down onto the seventh", {6, 5, 0}, {0, -1, 0}, 6, 0, 2e30f},
        {"rising through the row", {-1, -1, 0}, {1, 0.125f, 0}, 4, 0, 2e30f},
        {"beside the row", {-5, 1, 0}, {1, 0, 0}, -1, 0, 2e30f},
        {"pointing away", {-5, 0, 0}, {-1, 0, 0}, -1, 0, 2e30f},
        // A shadow ray whose light stands before the first sphere.
        {"shadow range", {-5, 0, 0}, {4, 0, 0}, -1, 0.0001f, 1.0f},
        {"shadow range reaching it", {-5, 0, 0}, {5, 0, 0}, 0, 0.0001f, 1.0f},
        {"tmin past four spheres", {-5, 0, 0}, {1, 0, 0}, 4, 8.7f, 2e30f},
    };
    for (const Case& c : cases) {
        qmHit hit = Hit(MakeRay(c.o, c.d), c.tmin, c.tmax);
        EXPECT_EQ(hit.surface, c.sphere < 0 ? nullptr : surfaces[c.sphere]) << c.what;
    }

    // A miss of the whole box leaves record and range alone.
    qmRange range = {0.0f, 2e30f};
    qmHit hit;
    hit.t = -1;
    EXPECT_FALSE(grid->Intersect(MakeRay({-5, 3, 0}, {1, 0, 0}), range, hit));
    EXPECT_EQ(hit.t, -1.0f);
    EXPECT_EQ(range.tmin, 0.0f);
    EXPECT_EQ(range.tmax, 2e30f);
}

TEST_F(GridTest, EarlierSurfaceInACellWinsTies) {
    qmSphere* first = Sphere(0, 0, 0, 1);
    qmSphere* second = Sphere(0, 0, 0, 1);
    Build();
    qmHit hit = Hit(MakeRay({0, 0, 5}, {0, 0, -1}));
    EXPECT_EQ(hit.surface, first);
    EXPECT_NE(hit.surface, second);
    EXPECT_EQ(hit.t, 4.0f);
}

// Large scenes are counted and filled in slices on threads, and above a few
// million entries the cells keep indices only; neither may change a cell's
// list or an answer. Spheres, boxes, triangles and a mesh (asked through the
// interface), some covering many cells, and enough of them to be sliced.
TEST(GridBuild, SlicesAndIndexedCellsGiveTheSameGrid) {
    Random r(5);
    std::vector<std::unique_ptr<qmSurface>> owned;
    const qmVector v[4] = {{-3, -3, -3}, {3, -3, -3}, {0, 3, -3}, {0, 0, 3}};
    // Never shaded here; a mesh only needs its triangles to have one.
    static const int unused = 0;
    const qmMaterial* material = reinterpret_cast<const qmMaterial*>(&unused);
    const qmBVH::MeshTriangle t[] = {{0, 1, 2, material}, {0, 1, 3, material}};
    qmSplitAxes axes;
    owned.push_back(qmMesh::Build(v, t, 2, axes));
    for (int i = 0; owned.size() < 70000; ++i) {
        const qmVector c(r.Uniform(-50, 50), r.Uniform(-50, 50), r.Uniform(-50, 50));
        const float size = i % 997 == 0 ? 20.0f : r.Uniform(0.05f, 0.6f);
        if (i % 3 == 0) {
            owned.push_back(std::make_unique<qmSphere>(c, size, nullptr));
        } else if (i % 3 == 1) {
            owned.push_back(std::make_unique<qmBox>(c, c.Add(qmVector(size, size * 0.5f, size)), nullptr));
        } else {
            qmVertex a, b, d;
            a.position = c;
            b.position = c.Add(qmVector(size, 0, 0));
            d.position = c.Add(qmVector(0, size, size));
            owned.push_back(std::make_unique<qmTriangle>(a, b, d, nullptr));
        }
    }
    std::vector<const qmSurface*> list;
    for (const auto& s : owned) list.push_back(s.get());
    const int n = static_cast<int>(list.size());

    std::unique_ptr<qmGrid> one, sliced;
    const std::string oneLines = CaptureStderr([&] { one = qmGrid::Build(list.data(), n, 1); });
    const std::string slicedLines = CaptureStderr([&] { sliced = qmGrid::Build(list.data(), n, 3, 0); });
    ASSERT_TRUE(one && sliced);
    EXPECT_EQ(slicedLines, oneLines);  // the progress lines
    ASSERT_EQ(sliced->nx, one->nx);
    ASSERT_EQ(sliced->ny, one->ny);
    ASSERT_EQ(sliced->nz, one->nz);
    long long entries = 0;
    for (int z = 0; z < one->nz; ++z)
        for (int y = 0; y < one->ny; ++y)
            for (int x = 0; x < one->nx; ++x) {
                const int count = one->CellCount(x, y, z);
                ASSERT_EQ(sliced->CellCount(x, y, z), count) << x << " " << y << " " << z;
                for (int i = 0; i < count; ++i) ASSERT_EQ(sliced->CellItem(x, y, z, i), one->CellItem(x, y, z, i));
                entries += count;
            }
    EXPECT_GT(entries, n);

    for (int i = 0; i < 3000; ++i) {
        const qmVector o(r.Uniform(-70, 70), r.Uniform(-70, 70), r.Uniform(-70, 70));
        const qmVector d(r.Uniform(-1, 1), r.Uniform(-1, 1), r.Uniform(-1, 1));
        const qmRange asked = i % 2 ? qmRange{0.0f, 2e30f} : qmRange{0.0001f, r.Uniform(1, 60)};
        qmRange a = asked, b = asked;
        qmHit ha, hb;
        const bool found = one->Intersect(MakeRay(o, d), a, ha);
        ASSERT_EQ(sliced->Intersect(MakeRay(o, d), b, hb), found) << "ray " << i;
        if (found) {
            EXPECT_EQ(hb.t, ha.t) << "ray " << i;
            EXPECT_EQ(hb.surface, ha.surface) << "ray " << i;
        }
        EXPECT_EQ(sliced->Occluded(MakeRay(o, d), asked), one->Occluded(MakeRay(o, d), asked)) << "ray " << i;
    }
}

}  // namespace
