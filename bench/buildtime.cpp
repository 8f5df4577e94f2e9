// buildtime: times the acceleration structures' builds over one scene,
// loaded once, so that a change to a builder can be judged without the
// scene's loading around it. Prints, per build, the median wall and
// processor seconds (all threads) of the runs.
//
//   buildtime SCENE.scn [-n RUNS] [-t SLICES] [-k KIND]
//     -n RUNS    builds of each kind (default 3)
//     -t SLICES  threads the builders may use (default 0: one per hardware thread)
//     -k KIND    only one kind: grid, hierarchy, sort (the hierarchy's sort
//                rule) or over (the scene's own hierarchy, over its array)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "geometry/bvh.h"
#include "geometry/grid.h"
#include "scene/scene.h"
#include "processor_seconds.h"

namespace {

template <typename Build>
void Time(const char* what, int runs, Build&& build) {
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        const double c0 = ProcessorSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        build();
        wall.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        cpu.push_back(ProcessorSeconds() - c0);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-16s wall %8.3f s  processor %8.3f s  (median of %d)\n", what, wall[(wall.size() - 1) / 2],
                cpu[(cpu.size() - 1) / 2], runs);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const char* path = nullptr;
    const char* kind = nullptr;
    int runs = 3, slices = 0;
    const char* usage = "usage: buildtime SCENE.scn [-n RUNS] [-t SLICES] [-k grid|hierarchy|sort|over]\n";
    for (int i = 1; i < argc; ++i) {
        if ((std::strcmp(argv[i], "-n") == 0 || std::strcmp(argv[i], "-t") == 0) && i + 1 < argc) {
            (argv[i][1] == 'n' ? runs : slices) = std::atoi(argv[i + 1]);
            ++i;
        } else if (std::strcmp(argv[i], "-k") == 0 && i + 1 < argc) {
            kind = argv[++i];
        } else if (!path && argv[i][0] != '-') {
            path = argv[i];
        } else {
            std::fputs(usage, stderr);
            return 1;
        }
    }
    const char* kinds[] = {"grid", "hierarchy", "sort", "over"};
    auto wanted = [kind](const char* k) { return !kind || std::strcmp(kind, k) == 0; };
    if (!path || runs < 1 || slices < 0 || std::none_of(kinds, kinds + 4, wanted)) {
        std::fputs(usage, stderr);
        return 1;
    }
    qmScene scene;
    scene.SetCull(false);
    const double c0 = ProcessorSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    if (!scene.Load(path)) return 1;
    std::printf("%-16s wall %8.3f s  processor %8.3f s\n", "load",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), ProcessorSeconds() - c0);
    std::vector<const qmSurface*> list;
    for (int i = 0; i < scene.SurfaceCount(); ++i) list.push_back(scene.Surface(i));
    const int n = static_cast<int>(list.size());
    if (n < 2) return 0;
    if (wanted("grid")) Time("grid", runs, [&] { qmGrid::Build(list.data(), n, slices); });
    for (bool sort : {false, true}) {
        if (!wanted(sort ? "sort" : "hierarchy")) continue;
        Time(sort ? "hierarchy sort" : "hierarchy", runs, [&] {
            qmSplitAxes axes;
            qmBVH::Build(list.data(), n, sort, axes, slices);
        });
    }
    // The scene's own build: over its array, which it reorders (a copy).
    std::vector<const qmSurface*> array;
    if (wanted("over")) Time("hierarchy over", runs, [&] {
        array = list;
        qmSplitAxes axes;
        qmBVH::BuildOver(array.data(), n, false, axes, slices);
    });
    return 0;
}
