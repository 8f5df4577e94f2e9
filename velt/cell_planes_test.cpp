// Surfaces lying exactly on the grid's cell planes: boxes filling cells,
// spheres tangent to the planes and triangles in them or with edges on
// them, seen straight down an axis and at angles, at picture sizes that
// put pixel rays on the planes. Every query mode must hit every pixel the
// flat list hits, with the flat list's bytes wherever no tie between
// surfaces decides the pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/grid.h"
#include "image/image.h"
#include "scene/scene.h"
#include "tests/capture.h"
#include "tests/test_util.h"
#include "velt/render.h"

namespace {

// One surface per unit cell of an ex x 1 x ez lattice: with as many
// surfaces as unit cells the cube-root rule gives a cell edge of exactly
// 1, so the grid's planes are the lattice's integer planes.
std::vector<std::string> PlaneSurfaces(int ex, int ez, unsigned seed) {
    std::vector<std::string> out;
    for (int j = 0; j < ez; ++j) {
        for (int i = 0; i < ex; ++i) {
            unsigned h = (static_cast<unsigned>(i) * 73856093u) ^ (static_cast<unsigned>(j) * 19349663u) ^
                         (seed * 83492791u);
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            int kind = static_cast<int>(h % 5);
            // The corner boxes fix the union box to the lattice.
            if ((i == 0 && j == 0) || (i == ex - 1 && j == ez - 1)) kind = 0;
            if (kind == 3 && i == 0) kind = 1;
            if (kind == 4 && j == 0) kind = 2;
            const std::string x0 = std::to_string(i), x1 = std::to_string(i + 1);
            const std::string z0 = std::to_string(j), z1 = std::to_string(j + 1);
            const std::string color = " color < " + std::to_string(0.3 + 0.15 * kind) + " 0.6 " +
                                      std::to_string(0.9 - 0.1 * kind) + " > }\n";
            switch (kind) {
                case 0:  // fills the cell: every face on a cell plane
                    out.push_back("box { p0 < " + x0 + " 0 " + z0 + " > p1 < " + x1 + " 1 " + z1 + " >" + color);
                    break;
                case 1:  // tangent to all six planes of its cell
                    out.push_back("sphere { center < " + std::to_string(i + 0.5) + " 0.5 " + std::to_string(j + 0.5) +
                                  " > radius 0.5" + color);
                    break;
                case 2:  // level, two edges on cell planes
                    out.push_back("triangle { a { p < " + x0 + " 0.5 " + z0 + " > } b { p < " + x1 + " 0.5 " + z0 +
                                  " > } c { p < " + x0 + " 0.5 " + z1 + " > }" + color);
                    break;
                case 3:  // lying in the plane x = i
                    out.push_back("triangle { a { p < " + x0 + " 0 " + z0 + " > } b { p < " + x0 + " 1 " + z0 +
                                  " > } c { p < " + x0 + " 0 " + z1 + " > }" + color);
                    break;
                default:  // lying in the plane z = j
                    out.push_back("triangle { a { p < " + x0 + " 0 " + z0 + " > } b { p < " + x1 + " 0 " + z0 +
                                  " > } c { p < " + x1 + " 1 " + z0 + " > }" + color);
                    break;
            }
        }
    }
    return out;
}

enum class Mode { List, Grid, BVH, SortedBVH };

std::string Render(const std::string& path, Mode mode, int size, int ex, int ez) {
    qmScene scene;
    bool loaded = false;
    scene.SetCull(false);  // as velt runs by default
    CaptureStderr([&] {
        loaded = scene.Load(path.c_str());
        if (mode == Mode::Grid) scene.BuildGrid();
        if (mode == Mode::BVH || mode == Mode::SortedBVH) scene.BuildBVH(mode == Mode::SortedBVH);
    });
    EXPECT_TRUE(loaded);
    if (mode == Mode::Grid) {
        // The lattice the scene was made for.
        const qmGrid* grid = static_cast<const qmGrid*>(scene.grid);
        EXPECT_EQ(grid->nx, ex);
        EXPECT_EQ(grid->ny, 1);
        EXPECT_EQ(grid->nz, ez);
    }
    qmImage image;
    EXPECT_TRUE(image.CreateBlank(size, size, 3));
    qmRenderOptions options;
    options.threads = 1;
    CaptureStderr([&] { RenderImage(scene, image, options); });
    return std::string(reinterpret_cast<const char*>(image.GetData()), static_cast<size_t>(size) * size * 3);
}

TEST(GridCellPlanes, EveryModeHitsWhatTheListHits) {
    struct Lattice {
        int ex, ez;
        unsigned seed;
    } lattices[] = {{2, 2, 1}, {5, 3, 2}, {8, 8, 3}, {8, 8, 4}};
    for (const Lattice& l : lattices) {
        const std::string cx = std::to_string(l.ex / 2.0), cz = std::to_string(l.ez / 2.0);
        // Straight down from a height that spreads the rays over the
        // lattice in steps of a half or a whole cell; along the z axis at
        // mid height; and two oblique views.
        const std::string views[] = {
            "view { eye < " + cx + " 9 " + cz + " > lookat < " + cx + " 0 " + cz + " > up < 0 0 1 > }\n",
            "view { eye < " + cx + " 17 " + cz + " > lookat < " + cx + " 0 " + cz + " > up < 0 0 1 > }\n",
            "view { eye < " + cx + " 0.5 -8 > lookat < " + cx + " 0.5 0 > up < 0 1 0 > }\n",
            "view { eye < -3 7 -5 > lookat < " + cx + " 0 " + cz + " > up < 0 1 0 > }\n",
            "view { eye < " + cx + " 6 -2 > lookat < " + cx + " 0 " + cz + " > up < 0 1 0 > }\n",
        };
        const std::vector<std::string> surfaces = PlaneSurfaces(l.ex, l.ez, l.seed);
        for (const std::string& view : views) {
            const std::string head = "background < 0 0 0 >\nambient < 0.2 0.2 0.2 >\n" + view +
                                     "light { position < " + cx + " 20 " + cz + " > }\n";
            std::string forward = head, backward = head;
            for (const std::string& s : surfaces) forward += s;
            for (auto it = surfaces.rbegin(); it != surfaces.rend(); ++it) backward += *it;
            TempDir dir;
            WriteFile(dir.File("forward.scn"), forward);
            WriteFile(dir.File("backward.scn"), backward);
            for (int size : {16, 17, 33}) {
                SCOPED_TRACE(std::to_string(l.ex) + " x " + std::to_string(l.ez) + ", size " + std::to_string(size) +
                             ", " + view);
                const std::string list = Render(dir.File("forward.scn"), Mode::List, size, l.ex, l.ez);
                // Pixels where the surfaces' order changes the flat list's
                // answer are decided by a tie.
                const std::string reversed = Render(dir.File("backward.scn"), Mode::List, size, l.ex, l.ez);
                for (Mode mode : {Mode::Grid, Mode::BVH, Mode::SortedBVH}) {
                    const std::string got = Render(dir.File("forward.scn"), mode, size, l.ex, l.ez);
                    int lost = 0, differ = 0;
                    for (size_t p = 0; p < list.size(); p += 3) {
                        const bool hit = list.compare(p, 3, std::string(3, '\0')) != 0;
                        const bool gotHit = got.compare(p, 3, std::string(3, '\0')) != 0;
                        if (hit && !gotHit) ++lost;
                        if (list.compare(p, 3, reversed, p, 3) == 0 && list.compare(p, 3, got, p, 3) != 0) ++differ;
                    }
                    EXPECT_EQ(lost, 0) << "mode " << static_cast<int>(mode);
                    EXPECT_EQ(differ, 0) << "mode " << static_cast<int>(mode);
                }
            }
        }
    }
}

}  // namespace
