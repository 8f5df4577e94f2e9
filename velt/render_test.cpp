// Rendering on several threads gives the picture and the console text of
// rendering on one, for every example scene and every benchmark scene, in
// all four query modes.
#include "velt/render.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geometry/bvh.h"
#include "image/image.h"
#include "scene/scene.h"
#include "tests/capture.h"
#include "tests/test_util.h"

namespace {

enum class Mode { Grid, BVH, SortedBVH, List };
const char* const kModeNames[] = {"grid", "bvh", "sorted bvh", "list"};

struct Rendered {
    std::string pixels;
    std::string console;
};

Rendered Render(const qmScene& scene, int size, int threads) {
    Rendered r;
    qmImage image;
    EXPECT_TRUE(image.CreateBlank(size, size, 3));
    qmRenderOptions options;
    options.threads = threads;
    r.console = CaptureStderr([&] { RenderImage(scene, image, options); });
    r.pixels.assign(reinterpret_cast<const char*>(image.GetData()), static_cast<size_t>(size) * size * 3);
    return r;
}

// Loads the scene once per mode and compares one thread with three (more
// than the rows some workers get, so they finish out of order).
void CheckScene(const std::string& path, int size) {
    for (Mode mode : {Mode::Grid, Mode::BVH, Mode::SortedBVH, Mode::List}) {
        SCOPED_TRACE(path + " " + kModeNames[static_cast<int>(mode)]);
        qmScene scene;
        bool loaded = false;
        CaptureStderr([&] {
            loaded = scene.Load(path.c_str());
            if (mode == Mode::Grid) scene.BuildGrid();
            if (mode == Mode::BVH || mode == Mode::SortedBVH) scene.BuildBVH(mode == Mode::SortedBVH);
        });
        ASSERT_TRUE(loaded);
        Rendered one = Render(scene, size, 1);
        Rendered three = Render(scene, size, 3);
        EXPECT_TRUE(one.pixels == three.pixels);
        EXPECT_EQ(one.console, three.console);
        EXPECT_NE(one.pixels.find_first_not_of(one.pixels[0]), std::string::npos);  // not one flat colour
    }
}

TEST(RenderThreads, ExampleScenes) {
    const std::string examples = std::string(VELT_SOURCE_DIR) + "/examples/";
    for (const char* name : {"spheres.scn", "marble.scn", "textured.scn", "torus.scn"}) {
        if (FileExists(examples + name)) CheckScene(examples + name, 61);
    }
}

TEST(RenderThreads, BenchmarkScenes) {
    TempDir dir;
    RunResult made = RunProgram(SCENEGEN_BIN, {"-o", dir.Path()});
    ASSERT_EQ(made.status, 0) << made.err;
    for (const char* name : {"flake", "terrain", "city", "marble", "mix"}) {
        CheckScene(dir.File(std::string(name) + ".scn"), 47);
    }
}

}  // namespace
